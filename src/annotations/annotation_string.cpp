/*
 * Writes and reads the bracketed items of an annotation string. The writer appends to its own
 * string. The reader walks a borrowed view, and each read moves the position past what it
 * consumed. Integers pass through StrToInt, so a bad number inside the brackets raises
 * EConvertError rather than EVadareduError.
 */
#include "annotations/annotation_string.h"
#include "image/errors.h"

#include <charconv>

namespace tessarin {

void TAnnotationWriter::WriteInteger(int32_t Value) {
    FStr += '(';
    FStr += std::to_string(Value);
    FStr += ')';
}

void TAnnotationWriter::WriteText(std::string_view Text) {
    // The length is the byte count: "abc" is written as (3)abc.
    WriteInteger(int32_t(Text.size()));
    FStr.append(Text);
}

void TAnnotationWriter::WriteRect(const TRect& Rect) {
    WriteInteger(Rect.Left);
    WriteInteger(Rect.Top);
    WriteInteger(Rect.Right);
    WriteInteger(Rect.Bottom);
}

int32_t StrToInt(std::string_view Text) {
    auto fail = [&]() {
        std::string message(1, '\'');
        message.append(Text).append("' is not a valid integer value");
        return EConvertError(message);
    };
    std::string_view digits = Text;
    // from_chars takes no leading '+', so the sign is dropped here. "+-5" is refused explicitly,
    // because after the drop from_chars would read it as -5.
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        if (!digits.empty() && digits.front() == '-') throw fail();
    }
    int32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 10);
    // Empty text, a value outside int32 and trailing characters all fail; "12a", for example,
    // stops before the 'a'.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) throw fail();
    return value;
}

int32_t TAnnotationReader::ReadInteger() {
    if (FPos >= FStr.size()) throw EVadareduError("Invalid position in ReadInteger");
    if (FStr[FPos] != '(') throw EVadareduError("( expected in ReadInteger");
    // For "(42)(7)" at position 0, close is 3, the digits are "42", and the position moves to 4,
    // the next '('.
    size_t close = FStr.find(')', FPos + 1);
    if (close == std::string_view::npos) throw EVadareduError("Invalid position in ReadInteger");
    int32_t value = StrToInt(FStr.substr(FPos + 1, close - FPos - 1));
    FPos = close + 1;
    return value;
}

std::string TAnnotationReader::ReadText() {
    int32_t length = ReadInteger();
    // A length beyond the end would silently cut the text and shift every later item.
    if (length < 0 || size_t(length) > FStr.size() - FPos) throw EVadareduError("Invalid position in ReadString");
    // The bytes are copied out, since the view only borrows the caller's string.
    std::string text(FStr.substr(FPos, size_t(length)));
    FPos += size_t(length);
    return text;
}

TRect TAnnotationReader::ReadRect() {
    TRect r;
    r.Left = ReadInteger();
    r.Top = ReadInteger();
    r.Right = ReadInteger();
    r.Bottom = ReadInteger();
    return r;
}

}  // namespace tessarin

// The items of the annotation string: an integer is "(" + decimal digits + ")", a Boolean the
// integer 1 or 0, a text its length as an integer followed directly by its bytes, a rectangle
// four integers left, top, right, bottom.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "image/geometry.h"

namespace tessarin {

class TAnnotationWriter {
public:
    void WriteInteger(int32_t Value);
    void WriteBoolean(bool Value) { WriteInteger(Value ? 1 : 0); }
    // The length decides where a text ends, so brackets inside it need no escaping.
    void WriteText(std::string_view Text);
    void WriteRect(const TRect& Rect);

    const std::string& Str() const { return FStr; }

private:
    std::string FStr;
};

// Reads the items back; every read raises EVadareduError on a string that ends early or lacks
// an item, so a broken string never yields made-up marks.
class TAnnotationReader {
public:
    explicit TAnnotationReader(std::string_view Str) : FStr(Str) {}

    int32_t ReadInteger();
    bool ReadBoolean() { return ReadInteger() != 0; }
    std::string ReadText();
    TRect ReadRect();

    bool AtEnd() const { return FPos >= FStr.size(); }
    size_t Position() const { return FPos; }

private:
    std::string_view FStr;
    size_t FPos = 0;
};

// Decimal integer in the 32-bit range with an optional sign; anything else raises
// EConvertError "'Text' is not a valid integer value".
int32_t StrToInt(std::string_view Text);

// The conversion error of numbers typed or stored as text.
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tessarin

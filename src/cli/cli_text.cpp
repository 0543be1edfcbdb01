/*
 * Escapes text for the terminal one byte at a time. Printable ASCII passes unchanged and a
 * backslash is doubled. A byte of 0x80 or more passes, together with its continuation bytes, only
 * when Utf8Length accepts the whole sequence. Every other byte becomes \xNN. Because backslashes
 * are doubled, every unescaped \x in the output comes from this function.
 */
#include "cli/cli_text.h"

#include <cstdio>

namespace tessarin::cli {

namespace {

// The length of the UTF-8 sequence at Text[At] when it is valid and no control, else 0.
size_t Utf8Length(const std::string& Text, size_t At) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(Text[i]); };
    const unsigned char b = byte(At);
    size_t n;
    unsigned long code;
    if (b >= 0xC2 && b <= 0xDF) n = 2, code = b & 0x1F;
    else if (b >= 0xE0 && b <= 0xEF) n = 3, code = b & 0x0F;
    else if (b >= 0xF0 && b <= 0xF4) n = 4, code = b & 0x07;
    else return 0;
    if (At + n > Text.size()) return 0;
    for (size_t i = 1; i < n; ++i) {
        if ((byte(At + i) & 0xC0) != 0x80) return 0;
        code = code << 6 | (byte(At + i) & 0x3F);
    }
    // The smallest code point each length may carry. For example, E0 80 80 decodes to 0, which is
    // below 0x800, so this overlong form is refused.
    const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    if (code >= 0x80 && code <= 0x9F) return 0;  // C1 controls
    return n;
}

}  // namespace

std::string Printable(const std::string& Text) {
    std::string out;
    out.reserve(Text.size());
    for (size_t i = 0; i < Text.size();) {
        const unsigned char c = static_cast<unsigned char>(Text[i]);
        if (c == '\\') {
            out += "\\\\";
            ++i;
        } else if (c >= 0x20 && c < 0x7F) {
            out += char(c);
            ++i;
        } else if (size_t n = c >= 0x80 ? Utf8Length(Text, i) : 0) {
            out.append(Text, i, n);
            i += n;
        } else {
            char code[5];
            std::snprintf(code, sizeof code, "\\x%02x", c);
            out += code;
            ++i;
        }
    }
    return out;
}

}  // namespace tessarin::cli

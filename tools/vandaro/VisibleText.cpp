// Well-formed UTF-8 is the table of RFC 3629 section 4: lead bytes C2..F4, the second byte's
// range narrowed after E0, ED, F0 and F4 (no overlong forms, no surrogates, nothing above
// U+10FFFF). A byte that does not start such a sequence is escaped alone and decoding resumes
// at the next byte, so one bad byte never swallows the characters behind it.
#include "tools/vandaro/VisibleText.h"

#include <cstdint>
#include <cstdio>

namespace vandaro::cli {

namespace {

// Length of the well-formed sequence at text[i] and its code point, or 0.
size_t DecodeAt(std::string_view text, size_t i, uint32_t* code) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t lead = byte(i);
    size_t length;
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        *code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        *code = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        *code = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (text.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const uint8_t b = byte(i + k);
        if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
        *code = (*code << 6) | (b & 0x3F);
    }
    return length;
}

bool ShownAsCode(uint32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

}  // namespace

std::string JsonVisible(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    char escape[12];
    for (size_t i = 0; i < json.size();) {
        const uint8_t b = static_cast<uint8_t>(json[i]);
        uint32_t code = b;
        const size_t length = b < 0x80 ? 1 : DecodeAt(json, i, &code);
        if (length == 0) {  // not UTF-8: a JSON writer never gives it; kept as it is
            out.push_back(json[i++]);
            continue;
        }
        if (code == 0x7F || ShownAsCode(code)) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
            out += escape;
        } else {
            out.append(json.substr(i, length));
        }
        i += length;
    }
    return out;
}

std::string Visible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escape[12];
    for (size_t i = 0; i < text.size();) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        if (b < 0x80) {
            if (b == '\\')
                out += "\\\\";
            else if (b == '\t')
                out += "\\t";
            else if (b == '\n')
                out += "\\n";
            else if (b == '\r')
                out += "\\r";
            else if (b < 0x20 || b == 0x7F) {
                std::snprintf(escape, sizeof escape, "\\x%02x", b);
                out += escape;
            } else {
                out.push_back(static_cast<char>(b));
            }
            ++i;
            continue;
        }
        uint32_t code = 0;
        const size_t length = DecodeAt(text, i, &code);
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02x", b);
            out += escape;
            ++i;
        } else if (ShownAsCode(code)) {
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code));
            out += escape;
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    return out;
}

}  // namespace vandaro::cli

/*
 * UTF-8 decoding and encoding, ASCII case folding and the escaping of text for terminals and CSV:
 * printable() uses decodeUtf8 to decide, character by character, what to keep and what to show as
 * an escape, and csvField uses printable() for terminal output.
 */
#include "engine/core/text.h"

#include <cstdio>
#include <stdexcept>

namespace engine {

std::optional<char32_t> decodeUtf8(std::string_view text, size_t& pos) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    if (pos >= text.size())
        return std::nullopt;
    const unsigned char lead = byte(pos);
    // The lead byte's high bits give the length: 0xxxxxxx one, 110xxxxx two, 1110xxxx three,
    // 11110xxx four; a continuation byte or 0xF8 to 0xFF gives 0 and fails.
    const size_t length = lead < 0x80         ? 1
                          : (lead >> 5) == 6  ? 2
                          : (lead >> 4) == 14 ? 3
                          : (lead >> 3) == 30 ? 4
                                              : 0;
    if (length == 0 || length > text.size() - pos)
        return std::nullopt;
    // 0x7F >> length keeps the payload bits of the lead: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 A9, 0xC3 & 0x1F is 3, and (3 << 6) | 0x29 gives U+00E9.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    // The least value each length may encode, indexed by length; C0 80 decodes to 0, below 0x80,
    // and is rejected as overlong.
    static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMinimum[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    // pos moves only here, on success, so every failure above leaves it where it was.
    pos += length;
    return c;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowerAscii(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isUtf8(std::string_view text) {
    for (size_t pos = 0; pos < text.size();) {
        if (static_cast<unsigned char>(text[pos]) < 0x80)
            ++pos;  // the common case, checked without decoding
        else if (!decodeUtf8(text, pos))
            return false;
    }
    return true;
}

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

bool isC1Control(char32_t c) {
    return c >= 0x80 && c < 0xA0;
}

bool isBidiControl(char32_t c) {
    return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
           c == 0x200F || c == 0x061C;
}

std::string printable(std::string_view text, Backslash backslash) {
    std::string out;
    out.reserve(text.size());
    char escaped[8];
    for (size_t pos = 0; pos < text.size();) {
        const size_t start = pos;
        const auto lead = static_cast<unsigned char>(text[start]);
        const auto c = decodeUtf8(text, pos);
        // Controls are tested on the raw lead byte, so ASCII controls, though valid UTF-8, are
        // escaped too: "a\nb" becomes "a\x0Ab".
        if (!c || lead < 0x20 || lead == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", lead);
            out += escaped;
            // A sequence that does not decode is escaped one byte at a time and decoding resumes
            // at the next byte, so one bad byte does not hide the valid text after it.
            pos = start + 1;
        } else if (*c == '\\' && backslash == Backslash::Escaped) {
            out += "\\\\";
        } else if (isC1Control(*c) || isBidiControl(*c)) {
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned>(*c));
            out += escaped;
        } else {
            out.append(text.substr(start, pos - start));
        }
    }
    return out;
}

std::string csvField(std::string_view text, CsvOutput output, std::string_view what) {
    if (text.find('\0') != std::string_view::npos)
        throw std::invalid_argument("the " + std::string(what) +
                                    " holds a NUL character, which a CSV table cannot carry");
    std::string field =
        output == CsvOutput::Terminal ? printable(text, Backslash::Escaped) : std::string(text);
    // A spreadsheet takes a cell that starts so for a formula; a leading ' keeps it text, and
    // set --csv takes it off again (so a text that starts with ' gets one too).
    if (!field.empty() && std::string_view("=+-@\t\r'").find(field[0]) != std::string_view::npos)
        field.insert(0, 1, '\'');
    // For a terminal, printable() has already turned CR and LF into \x0D and \x0A, so there only a
    // comma or a quote makes the field quoted.
    if (field.find_first_of(",\"\r\n") == std::string::npos)
        return field;
    std::string out = "\"";
    for (char c : field)
        out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

}  // namespace engine

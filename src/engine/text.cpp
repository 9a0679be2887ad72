/*
 * Checks and converts byte strings that may not be UTF-8. utf8SequenceLength decodes one sequence
 * and is the base for isUtf8, which walks a whole string, and for printable, which escapes control
 * characters and stray bytes for display. textToJson keeps valid UTF-8 as a JSON string and
 * anything else as lowercase hex digits in an object; textFromJson reads both forms back and
 * throws std::invalid_argument on any other shape.
 */
#include "engine/text.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace engine {

size_t utf8SequenceLength(std::string_view text) {
    if (text.empty())
        return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    size_t length = 0;
    unsigned min = 0;
    unsigned code = 0;
    // The lead byte's high bits give the length and the smallest code point that length may carry;
    // its low bits start the code point.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // A sequence cut short by the end of the input counts as ill-formed.
    if (text.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(i) & 0x3F);
    }
    // Overlong and surrogate forms fail here: C0 80 decodes to 0, below min 0x80, and ED A0 80
    // decodes to 0xD800.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool isUtf8(std::string_view text) {
    while (!text.empty()) {
        const size_t n = utf8SequenceLength(text);
        if (n == 0)
            return false;
        text.remove_prefix(n);
    }
    return true;
}

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    char escaped[8];
    while (!text.empty()) {
        const auto lead = static_cast<unsigned char>(text[0]);
        const size_t n = utf8SequenceLength(text);
        // A byte that starts no valid sequence is escaped alone, so decoding resumes at the next
        // byte.
        if (n == 0 || lead < 0x20 || lead == 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", lead);
            out += escaped;
            text.remove_prefix(1);
            continue;
        }
        if (n == 2 && lead == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0) {
            std::snprintf(escaped, sizeof escaped, "\\u%04X", static_cast<unsigned char>(text[1]));
            out += escaped;
        } else {
            out.append(text.substr(0, n));
        }
        text.remove_prefix(n);
    }
    return out;
}

nlohmann::ordered_json textToJson(std::string_view text) {
    if (isUtf8(text))
        return std::string(text);
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return nlohmann::ordered_json{{"hex", hex}};
}

std::string textFromJson(const nlohmann::ordered_json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (!value.is_object() || value.size() != 1 || !value.contains("hex") ||
        !value["hex"].is_string())
        throw std::invalid_argument("a text is neither a string nor {\"hex\": \"...\"}");
    const std::string& hex = value["hex"].get_ref<const std::string&>();
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("a \"hex\" text has an odd number of digits");
    std::string out;
    // Each pair of digits makes one byte; isxdigit accepts either case, so "FF" and "ff" both give
    // 0xFF.
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = std::isxdigit(static_cast<unsigned char>(hex[i]));
        int low = std::isxdigit(static_cast<unsigned char>(hex[i + 1]));
        if (!high || !low)
            throw std::invalid_argument("a \"hex\" text holds a character that is not a digit");
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

}  // namespace engine

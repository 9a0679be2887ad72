/*
 * Moves text through JSON without losing bytes that are not UTF-8, and prints JSON so that control
 * characters in it cannot act on a terminal. textToJson and textFromJson are inverses: UTF-8 stays
 * a plain string, and anything else becomes a one-key object of hex digits. dumpJson relies on
 * that, because with every string already UTF-8 it can decode the dumped text character by
 * character.
 */
#include "engine/core/json_text.h"

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/core/text.h"

namespace engine {

nlohmann::ordered_json textToJson(std::string_view text) {
    if (isUtf8(text))
        return std::string(text);
    // Lower-case digits, two per byte, high nibble first: byte 0xC3 becomes "c3".
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char byte : text) {
        const auto c = static_cast<unsigned char>(byte);
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return nlohmann::ordered_json{{"hex", hex}};
}

std::string textFromJson(const nlohmann::ordered_json& value) {
    if (value.is_string())
        return value.get<std::string>();
    // The object must hold exactly the key "hex" with a string value; extra keys are refused
    // rather than ignored.
    if (!value.is_object() || value.size() != 1 || !value.contains("hex") ||
        !value["hex"].is_string())
        throw std::invalid_argument("a text is neither a string nor {\"hex\": \"...\"}");
    const std::string& hex = value["hex"].get_ref<const std::string&>();
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("a \"hex\" text has an odd number of digits");
    std::string out;
    for (size_t i = 0; i < hex.size(); i += 2) {
        // isxdigit accepts upper case too, so "C3" reads back the same as "c3"; an empty "hex"
        // gives an empty text.
        int high = std::isxdigit(static_cast<unsigned char>(hex[i]));
        int low = std::isxdigit(static_cast<unsigned char>(hex[i + 1]));
        if (!high || !low)
            throw std::invalid_argument("a \"hex\" text holds a character that is not a digit");
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return out;
}

std::string dumpJson(const nlohmann::ordered_json& value, int indent) {
    // Every text in the dump is UTF-8 (textToJson made the rest hex), and these characters can
    // only stand inside strings, where an escape means the same.
    const std::string dumped = value.dump(indent);
    std::string out;
    out.reserve(dumped.size());
    char escaped[8];
    for (size_t pos = 0; pos < dumped.size();) {
        const size_t start = pos;
        const auto c = decodeUtf8(dumped, pos);
        if (c && (isC1Control(*c) || isBidiControl(*c))) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(*c));
            out += escaped;
        } else {
            // A byte that does not decode is copied on its own, and decoding resumes at the next
            // byte.
            pos = c ? pos : start + 1;
            out.append(dumped, start, pos - start);
        }
    }
    return out;
}

}  // namespace engine

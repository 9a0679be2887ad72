#include "engine/core/json_text.h"

#include <cctype>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "engine/core/text.h"

namespace engine {

nlohmann::ordered_json textToJson(std::string_view text) {
    if (isUtf8(text))
        return std::string(text);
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
    if (!value.is_object() || value.size() != 1 || !value.contains("hex") ||
        !value["hex"].is_string())
        throw std::invalid_argument("a text is neither a string nor {\"hex\": \"...\"}");
    const std::string& hex = value["hex"].get_ref<const std::string&>();
    if (hex.size() % 2 != 0)
        throw std::invalid_argument("a \"hex\" text has an odd number of digits");
    std::string out;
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

#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace engine {

// The length of the well-formed UTF-8 sequence at the start of `text` (shortest form, no
// surrogates, at most U+10FFFF); 0 when it does not start with one.
size_t utf8SequenceLength(std::string_view text);
bool isUtf8(std::string_view text);

// `text` as it may reach a terminal: control characters (C0, DEL, C1) and bytes that are not
// UTF-8 are shown as \xNN (\u0085 for C1), so that a value or a file name can neither start a
// new line nor send the terminal a command.
std::string printable(std::string_view text);

// Text in JSON, without loss: a JSON string when it is UTF-8, otherwise an object
// {"hex": "<its bytes in hexadecimal>"}. textFromJson reads either form back and throws
// std::invalid_argument on anything else.
nlohmann::ordered_json textToJson(std::string_view text);
std::string textFromJson(const nlohmann::ordered_json& value);

}  // namespace engine

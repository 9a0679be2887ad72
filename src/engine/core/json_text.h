#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace engine {

// Text in JSON, without loss: a JSON string when it is UTF-8, otherwise an object
// {"hex": "<its bytes in hexadecimal>"}. textFromJson reads either form back and throws
// std::invalid_argument on anything else.
nlohmann::ordered_json textToJson(std::string_view text);
std::string textFromJson(const nlohmann::ordered_json& value);

// `value` as JSON text indented by `indent`, with C1 and bidirectional control characters
// escaped (\u009b, \u202e): the same JSON, but nothing in it can command a terminal or reorder
// what is shown.
std::string dumpJson(const nlohmann::ordered_json& value, int indent);

}  // namespace engine

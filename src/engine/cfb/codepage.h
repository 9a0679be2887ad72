#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine::cfb {

// Text in a property set's code page (the CodePage property, read unsigned).
// Encoding fails, rather than approximating, when a character has no exact form.
std::optional<std::string> encode(std::string_view utf8, unsigned codePage);
// Never fails: bytes that the code page does not define are read as Latin-1.
std::string decode(std::string_view bytes, unsigned codePage);

std::optional<std::string> utf8ToUtf16le(std::string_view utf8);
// UTF-16 text up to its first null character, as readers take it; an unpaired surrogate
// becomes U+FFFD and an odd last byte is left out.
std::string utf16leToUtf8(std::string_view bytes);

inline constexpr unsigned kCodePageUtf16 = 1200;
inline constexpr unsigned kCodePageUtf8 = 65001;

}  // namespace engine::cfb

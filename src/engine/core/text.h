#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// Decodes the well-formed UTF-8 sequence at `pos` (shortest form, no surrogates, at most
// U+10FFFF) and moves `pos` past it; nullopt, with `pos` unmoved, when none starts there.
std::optional<char32_t> decodeUtf8(std::string_view text, size_t& pos);
bool isUtf8(std::string_view text);
// The value of a hexadecimal digit, either case; -1 for any other character.
int hexDigitValue(char c);
// Appends the UTF-8 form of a code point (at most U+10FFFF).
void appendUtf8(std::string& out, char32_t c);

// ASCII letters lower-cased and every other byte kept, whatever the user's locale: for names
// that a format compares without ASCII case.
char lowerAscii(char c);
std::string lowerAscii(std::string_view text);

// Whether `c` is a C1 control character (U+0080 to U+009F).
bool isC1Control(char32_t c);
// Whether `c` is a bidirectional formatting character (the embeddings, overrides and isolates,
// the marks LRM, RLM and ALM): one that reorders the text around it on a screen, so that a
// name or value could pass for another.
bool isBidiControl(char32_t c);

// How printable() shows a backslash: as it is, in messages; or doubled, in values, so that a
// typed "\x1B" cannot pass for an escaped ESC.
enum class Backslash { Kept, Escaped };

// `text` as it may reach a terminal: control characters (C0, DEL, C1) and bytes that are not
// UTF-8 are shown as \xNN (\u0085 for C1), and bidirectional controls as \u202E, so that a
// value or a file name can neither start a new line, send the terminal a command nor show
// itself reordered.
std::string printable(std::string_view text, Backslash backslash = Backslash::Kept);

// Where a CSV table goes: a file or pipe gets every value exactly; a terminal gets control
// characters and backslashes escaped as printable() escapes them.
enum class CsvOutput { Exact, Terminal };

// One field of a CSV table as RFC 4180 writes it: quoted when it holds a comma, a quote or a
// line break. Throws std::invalid_argument naming `what` when the text holds a NUL, which
// readers of CSV take for the end of the text or of the file.
std::string csvField(std::string_view text, CsvOutput output, std::string_view what = "value");

}  // namespace engine

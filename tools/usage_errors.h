#pragma once

// What CLI11 finds wrong with a command line, told in the tool's own words.

#include <string>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace props {

// The sentence for `error`, in the user's language, naming the option, value or command
// concerned; `app` is the parsed (or half-parsed) command line.
std::string usageErrorInWords(const CLI::ParseError& error, const CLI::App& app);

}  // namespace props

#pragma once

// Where the files of a show or set come from: the command line, a list file, and folders
// walked with --recursive.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace CLI {
class App;
}

namespace props {

struct InputOptions {
    std::vector<std::string> operands;  // files and, with `recursive`, folders
    std::string filesFrom;              // a list of names, "-" for standard input; "" for none
    bool nullSeparated = false;         // the list's names end with NUL, not a line feed
    bool recursive = false;
    std::vector<std::string> extensions;  // what a walk takes; empty for every known one
    bool crossFileSystems = false;

    bool namesFiles() const { return !operands.empty() || !filesFrom.empty(); }
};

// Adds the FILE operands and the options that find files to a show or set.
void addInputOptions(CLI::App& command, InputOptions& inputs);

// What is wrong with `options` as a command line gave them (an option that needs another),
// for a usage error; nothing when they fit together.
std::optional<std::string> misuseOf(const InputOptions& options);

// The files to work on, in order: the operands, then the list file's names; with
// `recursive`, each folder among them is replaced by the files found under it. Problems with a
// folder are reported as they are met and set `failed`; a list that cannot be read throws
// InputError.
std::vector<std::string> gatherFiles(const InputOptions& options, bool& failed);

struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

}  // namespace props

#pragma once

// The commands of quorvane-props. Each adds itself and its own options to the command line,
// and once the line is parsed checks them and runs, returning the program's exit status.

#include <functional>

namespace CLI {
class App;
}

namespace props {

struct Command {
    CLI::App* parsedFrom;  // the subcommand: run() only when it was given
    std::function<int()> run;
};

// Prints the eight properties of each file.
Command addShow(CLI::App& app);

// Writes the chosen values, or each table row's own, into the files.
Command addSet(CLI::App& app);

// Takes personal data out of the files' properties.
Command addClean(CLI::App& app);

// Lists the runs of the journal, newest first.
Command addHistory(CLI::App& app);

// Puts back what a run (the newest by default) replaced.
Command addUndo(CLI::App& app);

}  // namespace props

#pragma once

// The commands of quorvane-props, each returning the program's exit status.

#include <string>
#include <vector>

#include "engine/document/document.h"
#include "tables.h"

namespace props {

enum class Format { Text, Json, Csv };

// Prints the eight properties of each file.
int show(const std::vector<std::string>& files, Format format);

struct SetOptions {
    engine::Staged values;  // for every file
    bool titleFromFileName = false;
    bool emptyClears = false;
    bool dryRun = false;
    bool noJournal = false;
    size_t jobs = 1;  // files saved at the same time
};

// Writes `options.values`, and each row's own cells, into the files that the rows name.
int set(const std::vector<Row>& rows, const SetOptions& options);

// Lists the runs of the journal, newest first.
int history(bool asJson);

// Puts back what run `runId` (the newest when "") replaced.
int undo(const std::string& runId, bool dryRun, size_t jobs);

}  // namespace props

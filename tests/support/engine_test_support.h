#pragma once

// What the engine's tests and benchmarks share: files read whole, shell commands run, the
// independent readers (tests/support/*.py) asked, and scratch folders with fixture copies.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path);
// `text` as one word for the shell.
std::string quoted(const std::string& text);

struct Outcome {
    int status;  // the exit status; -1 when the command did not exit
    std::string out;
};
// Runs a shell command and collects its standard output.
Outcome run(const std::string& command);
// Runs a shell command that must succeed (the test fails if not) and returns its output.
std::string output(const std::string& command);

// Writes a zip of stored entries, in order, at `path` with the engine's own zip writer; then
// lets `spoil` change its bytes, for packages that no office program would make.
using ZipEntries = std::vector<std::pair<std::string, std::string>>;
void writeStoredZip(const fs::path& path, const ZipEntries& entries,
                    const std::function<void(std::string&)>& spoil = {});

// `ascii` as UTF-16LE with its byte-order mark, for parts in the other encoding XML allows.
std::string utf16le(std::string_view ascii);
// `depth` elements nested in each other.
std::string nested(size_t depth);

// A file of tests/data, such as "cfb/deck.ppt"; the fixtures of each family.
fs::path dataFile(const std::string& name);
inline fs::path cfbFile(const std::string& name) {
    return dataFile("cfb/" + name);
}
inline fs::path ooxmlFile(const std::string& name) {
    return dataFile("ooxml/" + name);
}

// The zip-package reader's "key=HEX" lines for `args`, decoded.
std::map<std::string, std::string> ooxmlReader(const std::string& args);
// What olefile reads: one field of its JSON report, as a string (strings bare, everything
// else as JSON).
std::string oleField(const fs::path& file, const std::string& field);
// Names of the streams whose bytes or directory fields differ between two files.
std::string oleChangedStreams(const fs::path& a, const fs::path& b);

// A fresh folder for the running test under the test run's temporary folder, one per process
// (other runs may share the temporary folder), removed with everything in it at the end.
class ScratchFolder {
  public:
    explicit ScratchFolder(const std::string& prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return path_; }
    // Copies `source` into the folder (as `name`, if given) as the user's own file to change,
    // whatever the source's permissions.
    fs::path copy(const fs::path& source, const std::string& name = {}) const;
    // How many entries the folder holds.
    size_t entries() const;

  private:
    fs::path root_;  // the process's folder
    fs::path path_;
};

// A test with its own scratch folder (folder_) and copies of zip-package fixtures in it.
class OoxmlFolderTest : public ::testing::Test {
  protected:
    fs::path copy(const fs::path& source, const std::string& name = {}) const {
        return scratch_.copy(source, name);
    }
    fs::path fixture(const std::string& name) const { return copy(ooxmlFile(name)); }
    size_t entries() const { return scratch_.entries(); }

    ScratchFolder scratch_{"ooxml"};
    const fs::path& folder_ = scratch_.path();
};

}  // namespace testsupport

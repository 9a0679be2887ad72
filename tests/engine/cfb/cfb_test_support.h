#pragma once

#include <filesystem>
#include <string>

namespace cfbtest {

// A fresh temporary folder per test, removed at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::filesystem::path& path() const { return path_; }
    // Copies a fixture from tests/data/cfb into the folder.
    std::filesystem::path copy(const std::string& fixture) const;
    std::filesystem::path copyFrom(const std::filesystem::path& source) const;

  private:
    std::filesystem::path path_;
};

std::string fixture(const std::string& name);
std::string readBytes(const std::filesystem::path& file);
// Runs a shell command and returns its standard output; fails the test on a non-zero exit.
std::string run(const std::string& command);
std::string quote(const std::string& text);

// What olefile reads, through tests/support/ole_props.py: one field of its JSON report, as
// a string (strings bare, everything else as JSON).
std::string oleField(const std::filesystem::path& file, const std::string& field);
// Names of the streams whose bytes or directory fields differ between two files.
std::string oleChangedStreams(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace cfbtest

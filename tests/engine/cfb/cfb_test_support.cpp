/*
 * Helpers for the compound-file tests. TempDir makes a unique folder under the system temp path
 * and deletes it, with its contents, when destroyed; fixture copies land in it by file name. run
 * reads a shell command's whole output through popen and records a test failure on a non-zero exit
 * status; oleField and oleChangedStreams build such commands for ole_props.py and trim one
 * trailing newline.
 */
#include "cfb_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace cfbtest {

TempDir::TempDir() {
    // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "cfb-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing if removal fails.
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::copy(const std::string& name) const {
    return copyFrom(fixture(name));
}

std::filesystem::path TempDir::copyFrom(const std::filesystem::path& source) const {
    // The copy keeps the source's file name, so two sources with the same name land on one target.
    auto target = path_ / source.filename();
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
    // A copy is the user's own file to change, whatever the source's permissions.
    std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    return target;
}

std::string fixture(const std::string& name) {
    return std::string(QUORVANE_CFB_DATA) + "/" + name;
}

std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string run(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "cannot run " << command;
        return output;
    }
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        output.append(buffer.data(), n);
    int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

static std::string tool() {
    return quote(QUORVANE_PYTHON) + " " + quote(std::string(QUORVANE_TEST_TOOLS) + "/ole_props.py");
}

std::string oleField(const std::filesystem::path& file, const std::string& field) {
    std::string out = run(tool() + " " + quote(file.string()) + " --field " + quote(field));
    // Only one newline is dropped, the one the tool's print adds.
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

std::string oleChangedStreams(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::string out = run(tool() + " --diff " + quote(a.string()) + " " + quote(b.string()));
    if (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

}  // namespace cfbtest

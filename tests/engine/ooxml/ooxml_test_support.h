#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace ooxml_test {

namespace fs = std::filesystem;

inline std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string quoted(const std::string& arg) {
    std::string out = "'";
    for (char c : arg)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

struct Outcome {
    int status;
    std::string out;
};

// Runs a shell command and collects its standard output.
inline Outcome run(const std::string& command) {
    Outcome result{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer;
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), n);
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The independent reader's "key=HEX" lines, decoded.
inline std::map<std::string, std::string> reader(const std::string& args) {
    Outcome r = run(std::string(QUORVANE_PYTHON) + " " + QUORVANE_OOXML_READER + " --flat " + args);
    EXPECT_EQ(r.status, 0) << "the reader failed on " << args;
    std::map<std::string, std::string> values;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        std::string text;
        for (size_t i = eq + 1; i + 1 < line.size(); i += 2)
            text += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        values[line.substr(0, eq)] = text;
    }
    return values;
}

// A fresh folder per test, with copies of fixtures in it.
class TempFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // One folder per process: other test runs may share the temporary folder.
        folder_ = fs::path(::testing::TempDir()) / ("ooxml-" + std::to_string(::getpid())) /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    ~TempFolder() override {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
        fs::remove(folder_.parent_path(), ignored);  // once the process's last test is done
    }
    fs::path copy(const fs::path& source, const std::string& name = {}) {
        fs::path target = folder_ / (name.empty() ? source.filename().string() : name);
        fs::copy_file(source, target, fs::copy_options::overwrite_existing);
        // A copy is the user's own file to change, whatever the source's permissions.
        fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
        return target;
    }
    fs::path fixture(const std::string& name) { return copy(fs::path(QUORVANE_OOXML_DATA) / name); }
    size_t entries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), {}));
    }

    fs::path folder_;
};

}  // namespace ooxml_test

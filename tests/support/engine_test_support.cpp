/*
 * Helpers for engine tests: reading files whole, quoting and running shell commands through popen,
 * writing stored zips with the engine's own writer and optionally spoiling their bytes, and asking
 * the Python support scripts what they read in a file. The script helpers build command lines with
 * quoted(), run them through run() or output(), then decode or trim what comes back. ScratchFolder
 * gives each test a folder under a per-process root, and its destructor removes both again.
 */
#include "engine_test_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/save/safe_save.h"
#include "engine/zip/archive.h"

namespace testsupport {

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string quoted(const std::string& text) {
    std::string out = "'";
    // Each single quote becomes '\'' (close the word, an escaped quote, reopen it), so it's
    // becomes 'it'\''s'.
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Outcome run(const std::string& command) {
    Outcome result{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer{};
    size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // A command ended by a signal gives -1, as does a failed popen, so -1 never stands for an exit
    // code.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string output(const std::string& command) {
    Outcome r = run(command);
    // EXPECT rather than ASSERT: the test is marked failed, with the command and whatever it
    // printed, but goes on with the output as read.
    EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
    return r.out;
}

void writeStoredZip(const fs::path& path, const ZipEntries& entries,
                    const std::function<void(std::string&)>& spoil) {
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // On failure ASSERT returns from this function, so no zip is written and spoil never runs.
        ASSERT_GE(fd, 0);
        engine::OutputFile out(fd);
        engine::zip::Writer writer(out);
        for (const auto& [name, bytes] : entries)
            writer.addStored(name, bytes, 0x00210000, nullptr);
        writer.finish(engine::zip::Directory{});
        out.flush();
        ::close(fd);
    }
    // spoil edits the whole file as one string in memory, which is then written back over the
    // truncated file.
    if (spoil) {
        std::string bytes = readAll(path);
        spoil(bytes);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
}

std::string utf16le(std::string_view ascii) {
    // Each ASCII character is followed by a zero byte: "ab" becomes FF FE 61 00 62 00.
    std::string out = "\xFF\xFE";
    for (char c : ascii)
        out += std::string{c, '\0'};
    return out;
}

std::string nested(size_t depth) {
    std::string text;
    // Depth 2 gives "<a><a></a></a>"; depth 0 gives an empty string.
    for (size_t i = 0; i < depth; ++i)
        text += "<a>";
    for (size_t i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}

fs::path dataFile(const std::string& name) {
    return fs::path(QUORVANE_TEST_DATA) / name;
}

namespace {

std::string supportTool(const char* script) {
    return quoted(QUORVANE_PYTHON) + " " +
           quoted(std::string(QUORVANE_TEST_SUPPORT) + "/" + script);
}

std::string withoutLastNewline(std::string text) {
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

}  // namespace

std::map<std::string, std::string> ooxmlReader(const std::string& args) {
    // Each output line is parsed as key=HEX, every pair of hex digits after '=' being one byte of
    // the value.
    Outcome r = run(supportTool("ooxml_props.py") + " --flat " + args);
    EXPECT_EQ(r.status, 0) << "the reader failed on " << args;
    std::map<std::string, std::string> values;
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        auto eq = line.find('=');
        std::string text;
        // Trace: "title=4869" gives key "title" and value "Hi"; a trailing odd digit is dropped,
        // since the loop needs two characters.
        for (size_t i = eq + 1; i + 1 < line.size(); i += 2)
            text += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        values[line.substr(0, eq)] = text;
    }
    return values;
}

std::string oleField(const fs::path& file, const std::string& field) {
    // Only one trailing newline is stripped, so a value keeps any newlines of its own.
    return withoutLastNewline(output(supportTool("ole_props.py") + " " + quoted(file.string()) +
                                     " --field " + quoted(field)));
}

std::string oleChangedStreams(const fs::path& a, const fs::path& b) {
    return withoutLastNewline(output(supportTool("ole_props.py") + " --diff " + quoted(a.string()) +
                                     " " + quoted(b.string())));
}

ScratchFolder::ScratchFolder(const std::string& prefix) {
    // Kept short: a test may bind a socket in it, whose path is bounded.
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // The root is named by prefix and process id, such as "ooxml-4321", so processes sharing the
    // temporary folder never collide.
    root_ = fs::path(::testing::TempDir()) / (prefix + "-" + std::to_string(::getpid()));
    // Outside a running test the folder is named "main".
    path_ = root_ / (test ? test->name() : "main");
    // Clears whatever an earlier test of the same name left in this process before creating the
    // folder afresh.
    fs::remove_all(path_);
    fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
    std::error_code ignored;
    // The error_code overloads keep the destructor from throwing.
    fs::remove_all(path_, ignored);
    // Up to the process's own folder, once its last test is done.
    for (fs::path p = path_.parent_path(); p != root_.parent_path(); p = p.parent_path())
        fs::remove(p, ignored);
}

fs::path ScratchFolder::copy(const fs::path& source, const std::string& name) const {
    const fs::path target = path_ / (name.empty() ? source.filename().string() : name);
    fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    // Owner write permission is added so a copy of a read-only fixture can still be changed.
    fs::permissions(target, fs::perms::owner_write, fs::perm_options::add);
    return target;
}

size_t ScratchFolder::entries() const {
    // Counts only the folder's direct entries, without descending; directory_iterator skips "."
    // and "..".
    return static_cast<size_t>(std::distance(fs::directory_iterator(path_), {}));
}

}  // namespace testsupport

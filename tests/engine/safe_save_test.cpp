#include "engine/save/safe_save.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <grp.h>
#include <pwd.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "engine/core/errors.h"
#include "engine/core/test_hooks.h"
#include "engine/formats/formats.h"
#include "engine/save/office_lock.h"
#include "engine_test_support.h"

namespace fs = std::filesystem;
using engine::Error;
using engine::Property;
using namespace testsupport;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::set<std::string> listing(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename());
    return names;
}

// Everything a save must keep of a file it refuses, or carry over when it saves.
struct Kept {
    std::string bytes;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::string acl;

    static Kept of(const fs::path& path, bool withBytes = true) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return {withBytes ? readAll(path) : std::string(), st.st_mode, st.st_uid, st.st_gid,
                run("getfacl -cn '" + path.string() + "' 2>/dev/null").out};
    }
    bool operator==(const Kept&) const = default;
};

struct Outcome {
    int code = 0;  // 0: saved
    std::string message;
};

// Runs `work` in a child process as `uid` under a watchdog and returns its report: a number,
// a newline and a text. A child that does not finish in ten seconds is killed and reported as
// hung.
Outcome runAs(uid_t uid, gid_t gid, const std::function<std::string()>& work) {
    int channel[2];
    if (::pipe(channel) != 0)
        return {-1, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string report;
        // Only root may change who it is; a run as the user themself stays as it is.
        const bool another = uid != ::geteuid() || gid != ::getegid();
        if (another && (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0))
            report = "-1\nsetuid failed";
        else
            report = work();
        (void)!::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    pollfd waiting{channel[0], POLLIN, 0};
    std::string report;
    if (::poll(&waiting, 1, 10000) == 1) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(channel[0], buffer, sizeof buffer)) > 0)
            report.append(buffer, static_cast<size_t>(n));
    } else {
        ::kill(child, SIGKILL);
        report = "-1\nhung";
    }
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    const auto newline = report.find('\n');
    return {std::atoi(report.substr(0, newline).c_str()),
            newline == std::string::npos ? report : report.substr(newline + 1)};
}

// Opens `path`, changes its title and saves it as `uid`.
Outcome saveAs(uid_t uid, gid_t gid, const fs::path& path) {
    return runAs(uid, gid, [&]() -> std::string {
        try {
            auto doc = engine::openDocument(path);
            doc->setProperty(Property::Title, "changed");
            doc->save(std::chrono::system_clock::now());
        } catch (const engine::RuntimeError& e) {
            return std::to_string(e.number()) + "\n" + e.description();
        }
        return "0\n";
    });
}

// A fresh private folder under `base`, with a name no other run shares.
fs::path makeScratch(const fs::path& base) {
    std::string pattern = (base / "safe_save-XXXXXX").string();
    return ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

class SafeSave : public ::testing::Test {
  protected:
    void SetUp() override {
        scratch_ = makeScratch(::testing::TempDir());
        ASSERT_FALSE(scratch_.empty()) << "no scratch folder in " << ::testing::TempDir();
        folder_ = scratch_;
    }
    void TearDown() override {
        engine::testing::clearSaveFaults();
        removeScratch();
    }
    void removeScratch() {
        // rm reaches the depth of the long-path test, beyond what a path may name.
        if (!scratch_.empty())
            std::system(("rm -rf '" + scratch_.string() + "'").c_str());
    }

    // Another user must reach the test's folder, and the build tree may sit in a private home:
    // the test moves to a private folder under the system's temporary folder. Gives the reason
    // when there is no folder another user can enter.
    std::optional<std::string> moveWhereAnotherUserReaches() {
        std::error_code ignored;
        for (const fs::path& base :
             {fs::temp_directory_path(ignored), fs::path("/tmp"), fs::path("/var/tmp")}) {
            if (base.empty())
                continue;
            const Outcome entered = runAs(kNobody, kNogroup, [&] {
                return std::string(::access(base.c_str(), X_OK) == 0 ? "0\n" : "-1\n");
            });
            const fs::path made = entered.code == 0 ? makeScratch(base) : fs::path();
            if (made.empty())
                continue;
            removeScratch();
            scratch_ = folder_ = made;
            return std::nullopt;
        }
        return "no temporary folder that another user may enter";
    }

    fs::path deck(const char* name = "deck.pptx", const char* from = "ooxml/deck.pptx") {
        const fs::path file = folder_ / name;
        fs::copy_file(dataFile(from), file);
        return file;
    }

    fs::path scratch_;  // removed after the test
    fs::path folder_;
};

// A file that the user may not or should not change, or that is no file, is refused with a
// reason and left exactly as it was; nothing is added to its folder.
struct Refusal {
    const char* name;
    bool asNobody;
    std::function<fs::path(const fs::path& folder)> make;
    int code;
    const char* message;
};

void PrintTo(const Refusal& c, std::ostream* out) {
    *out << c.name;
}

class Refusals : public SafeSave, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refusals, LeaveTheFileAndItsFolderAsTheyWere) {
    const Refusal& c = GetParam();
    if (c.asNobody) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "running a save as another user needs root";
        if (const auto reason = moveWhereAnotherUserReaches())
            GTEST_SKIP() << *reason;
    }
    ::chown(folder_.c_str(), c.asNobody ? kNobody : 0, c.asNobody ? kNogroup : 0);
    const fs::path path = c.make(folder_);
    const auto before = listing(folder_);
    const Kept kept = Kept::of(path, fs::is_regular_file(path));

    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome =
        c.asNobody ? saveAs(kNobody, kNogroup, path) : saveAs(::geteuid(), ::getegid(), path);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "not at once";

    EXPECT_EQ(outcome.code, c.code) << outcome.message;
    EXPECT_NE(outcome.message.find(c.message), std::string::npos) << outcome.message;
    EXPECT_EQ(Kept::of(path, fs::is_regular_file(path)), kept);
    EXPECT_EQ(listing(folder_), before);
}

fs::path chmodded(const fs::path& folder, mode_t mode, uid_t owner) {
    fs::path file = folder / "deck.pptx";
    fs::copy_file(dataFile("ooxml/deck.pptx"), file);
    ::chown(file.c_str(), owner, owner == 0 ? 0 : kNogroup);
    ::chmod(file.c_str(), mode);
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    FileSystemCases, Refusals,
    ::testing::Values(
        Refusal{"ReadOnlyOwnFile", true,
                [](const fs::path& folder) { return chmodded(folder, 0444, kNobody); }, 70,
                "the file is read-only"},
        Refusal{"ReadOnlyAlsoForRoot", false,
                [](const fs::path& folder) { return chmodded(folder, 0444, 0); }, 70,
                "the file is read-only"},
        Refusal{"AnotherUsersReadOnlyFile", true,
                [](const fs::path& folder) { return chmodded(folder, 0444, 0); }, 70,
                "the file is read-only"},
        Refusal{"AnotherUsersFileTheUserMayNotWrite", true,
                [](const fs::path& folder) { return chmodded(folder, 0644, 0); }, 70,
                "not yours to write"},
        Refusal{"AnotherUsersFileTheUserMayWrite", true,
                [](const fs::path& folder) { return chmodded(folder, 0666, 0); }, 70,
                "not yours to write"},
        Refusal{"AnotherUsersWritableFileInASharedStickyFolder", true,
                [](const fs::path& folder) {
                    // Like /tmp: all may add files, each may replace only their own.
                    ::chown(folder.c_str(), 0, 0);
                    ::chmod(folder.c_str(), 01777);
                    return chmodded(folder, 0666, 0);
                },
                70, "it belongs to another user"},
        Refusal{"NamedPipe", false,
                [](const fs::path& folder) {
                    ::mkfifo((folder / "pipe.pptx").c_str(), 0644);
                    return folder / "pipe.pptx";
                },
                31001, "it is not a regular file"},
        Refusal{"Socket", false,
                [](const fs::path& folder) {
                    // sun_path takes 108 bytes, fewer than a build folder's path
                    // may: the socket is bound by its name within the folder.
                    const int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                    EXPECT_EQ(::chdir(folder.c_str()), 0);
                    sockaddr_un address{};
                    address.sun_family = AF_UNIX;
                    std::strcpy(address.sun_path, "socket.pptx");
                    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
                    EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
                        << std::strerror(errno);
                    ::close(s);
                    EXPECT_EQ(::fchdir(home), 0);
                    ::close(home);
                    return folder / "socket.pptx";
                },
                31001, "it is not a regular file"},
        Refusal{"Folder", false,
                [](const fs::path& folder) {
                    fs::create_directory(folder / "folder.pptx");
                    return folder / "folder.pptx";
                },
                31001, "it is not a regular file"},
        Refusal{"SymbolicLinkToAPipe", false,
                [](const fs::path& folder) {
                    ::mkfifo((folder / "pipe").c_str(), 0644);
                    fs::create_symlink("pipe", folder / "link.pptx");
                    return folder / "link.pptx";
                },
                31001, "it is not a regular file"},
        Refusal{"HardLinkedFile", false,
                [](const fs::path& folder) {
                    fs::path file = chmodded(folder, 0644, 0);
                    fs::create_hard_link(file, folder / "other name.pptx");
                    return file;
                },
                31020, "hard links"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// In a folder where all may add files but each may replace only their own, the user's own
// file saves and stays theirs.
TEST_F(SafeSave, OwnFileInSharedStickyFolderSaves) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "running a save as another user needs root";
    if (const auto reason = moveWhereAnotherUserReaches())
        GTEST_SKIP() << *reason;
    ASSERT_EQ(::chmod(folder_.c_str(), 01777), 0);
    const fs::path file = chmodded(folder_, 0640, kNobody);

    const Outcome outcome = saveAs(kNobody, kNogroup, file);
    EXPECT_EQ(outcome.code, 0) << outcome.message;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(listing(folder_), std::set<std::string>{"deck.pptx"});
}

// File attributes (chattr): an unchangeable or append-only file is refused as it stands, and
// the attributes a user may set come back on the saved file, as lsattr reads them.
TEST_F(SafeSave, FileAttributes) {
    const fs::path file = deck();
    const auto flags = [&](std::optional<unsigned> set = std::nullopt) -> std::optional<unsigned> {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        unsigned value = set.value_or(0);
        const bool done =
            fd >= 0 && ::ioctl(fd, set ? FS_IOC_SETFLAGS : FS_IOC_GETFLAGS, &value) == 0;
        if (fd >= 0)
            ::close(fd);
        return done ? std::optional<unsigned>(value) : std::nullopt;
    };
    const std::optional<unsigned> plain = flags();
    if (!plain)
        GTEST_SKIP() << "the test folder's file system keeps no file attributes";

    struct Case {
        unsigned flag;
        const char* message;
    };
    for (const Case c : {Case{FS_IMMUTABLE_FL, "immutable"}, Case{FS_APPEND_FL, "append-only"}}) {
        SCOPED_TRACE(c.message);
        if (!flags(*plain | c.flag))
            GTEST_SKIP() << "setting " << c.message << " needs the right to (CAP_LINUX_IMMUTABLE)";
        const Kept kept = Kept::of(file);
        const Outcome outcome = saveAs(::geteuid(), ::getegid(), file);
        flags(*plain);
        EXPECT_EQ(outcome.code, 70) << outcome.message;
        EXPECT_NE(outcome.message.find(c.message), std::string::npos) << outcome.message;
        EXPECT_EQ(Kept::of(file), kept);
        EXPECT_EQ(listing(folder_), std::set<std::string>{"deck.pptx"});
    }

    ASSERT_TRUE(flags(*plain | FS_NODUMP_FL | FS_NOATIME_FL));
    struct stat before {};
    ::stat(file.c_str(), &before);
    const Outcome outcome = saveAs(::geteuid(), ::getegid(), file);
    ASSERT_EQ(outcome.code, 0) << outcome.message;
    struct stat after {};
    ::stat(file.c_str(), &after);
    EXPECT_NE(after.st_ino, before.st_ino) << "not saved as a new file";
    std::istringstream lsattr(run("lsattr '" + file.string() + "'").out);
    std::string letters;
    lsattr >> letters;
    EXPECT_NE(letters.find('d'), std::string::npos) << letters;  // no dump
    EXPECT_NE(letters.find('A'), std::string::npos) << letters;  // no access times
}

// What the file carries comes back after a successful save: owner, mode, the ACL with its
// named-user entry, and a user attribute.
TEST_F(SafeSave, KeepsAclAndExtendedAttributes) {
    const fs::path file = deck();
    ::chown(file.c_str(), kNobody, kNogroup);
    ::chmod(file.c_str(), 0640);
    ASSERT_EQ(std::system(("setfacl -m u:daemon:rw '" + file.string() + "'").c_str()), 0);
    ASSERT_EQ(::setxattr(file.c_str(), "user.origin", "scanner", 7, 0), 0)
        << "the test folder keeps no user attributes";
    // A default ACL on the folder must not leak into the saved file.
    ASSERT_EQ(std::system(("setfacl -d -m u:bin:rwx '" + folder_.string() + "'").c_str()), 0);
    const Kept before = Kept::of(file, false);
    ASSERT_NE(before.acl.find("user:1:rw-"), std::string::npos) << before.acl;

    const Outcome outcome = saveAs(::geteuid(), ::getegid(), file);
    ASSERT_EQ(outcome.code, 0) << outcome.message;
    EXPECT_EQ(engine::openDocument(file)->property(Property::Title), "changed");
    EXPECT_EQ(Kept::of(file, false), before);
    char value[16] = {};
    EXPECT_EQ(::getxattr(file.c_str(), "user.origin", value, sizeof value), 7);
    EXPECT_STREQ(value, "scanner");
    EXPECT_EQ(listing(folder_), std::set<std::string>{"deck.pptx"});
}

// A name as long as a folder allows saves, and so does a file whose absolute path is longer
// than any path the system takes, reached relative to the current folder.
TEST_F(SafeSave, LongestNameAndLongPathSave) {
    std::string name;
    while (name.size() + 3 + 5 <= 255)
        name += "名";
    name += std::string(255 - name.size() - 5, 'x') + ".pptx";
    ASSERT_EQ(name.size(), 255u);
    deck(name.c_str());
    ASSERT_EQ(saveAs(::geteuid(), ::getegid(), folder_ / name).code, 0);
    EXPECT_EQ(listing(folder_), std::set<std::string>{name});

    const int home = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::chdir(folder_.c_str()), 0);
    size_t depth = folder_.string().size();
    for (int i = 0; depth <= 4200; ++i, depth += 201) {
        const std::string step(200, static_cast<char>('a' + i % 26));
        ASSERT_EQ(::mkdir(step.c_str(), 0755), 0);
        ASSERT_EQ(::chdir(step.c_str()), 0);
    }
    fs::copy_file(dataFile("cfb/deck.ppt"), "deck.ppt");
    const Outcome outcome = saveAs(::geteuid(), ::getegid(), "deck.ppt");
    const auto left = listing(".");
    const std::string title = engine::openDocument("deck.ppt")->property(Property::Title);
    ASSERT_EQ(::fchdir(home), 0);
    ::close(home);
    EXPECT_EQ(outcome.code, 0) << outcome.message;
    EXPECT_EQ(title, "changed");
    EXPECT_EQ(left, std::set<std::string>{"deck.ppt"});
}

// A symbolic link flipped between two files while saves run through it never makes one
// file's content land in the other.
TEST_F(SafeSave, LinkSwappedDuringSavesNeverMixesFiles) {
    for (const char* from : {"cfb/deck.ppt", "ooxml/deck.pptx"}) {
        SCOPED_TRACE(from);
        const std::string extension = fs::path(from).extension();
        const fs::path a = folder_ / ("a" + extension), b = folder_ / ("b" + extension);
        for (const fs::path& file : {a, b}) {
            fs::copy_file(dataFile(from), file, fs::copy_options::overwrite_existing);
            auto doc = engine::openDocument(file);
            doc->setProperty(Property::Company, file.stem().string());
            doc->save(std::chrono::system_clock::now());
        }
        const fs::path link = folder_ / ("link" + extension);
        const fs::path flipped = folder_ / ("flip" + extension);
        fs::create_symlink(a.filename(), link);
        std::atomic<bool> stop = false;
        std::thread flipper([&] {
            for (bool toB = true; !stop; toB = !toB) {
                ::symlink((toB ? b : a).filename().c_str(), flipped.c_str());
                ::rename(flipped.c_str(), link.c_str());
            }
        });
        int saved = 0;
        for (int i = 0; i < 300; ++i) {
            try {
                auto doc = engine::openDocument(link);
                doc->setProperty(Property::Title, "save " + std::to_string(i));
                doc->save(std::chrono::system_clock::now());
                ++saved;
            } catch (const engine::FormatError&) {
                // refused because the link moved under it: nothing was written
            }
        }
        stop = true;
        flipper.join();
        EXPECT_GT(saved, 0);
        EXPECT_EQ(engine::openDocument(a)->property(Property::Company), "a");
        EXPECT_EQ(engine::openDocument(b)->property(Property::Company), "b");
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(listing(folder_).size(), 3u + (fs::exists(flipped) ? 1 : 0));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
}

// A save killed while it writes leaves the original as it was and nothing beside it, also
// where the new file needs a name of its own while it is written.
TEST_F(SafeSave, KilledSaveLeavesNothingBehind) {
    struct Kill {
        int signal;
        bool named;
    };
    for (const Kill k : {Kill{SIGTERM, false}, Kill{SIGKILL, false}, Kill{SIGTERM, true},
                         Kill{SIGINT, true}, Kill{SIGHUP, true}}) {
        SCOPED_TRACE(::testing::Message() << strsignal(k.signal) << (k.named ? ", named" : ""));
        const fs::path file = deck();
        const std::string original = readAll(file);
        int paused[2];
        ASSERT_EQ(::pipe(paused), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            engine::testing::SaveFaults faults;
            faults.namedTemporary = k.named;
            faults.duringWrite = [&] {
                (void)!::write(paused[1], "w", 1);
                for (;;)
                    ::pause();
            };
            engine::testing::setSaveFaults(faults);
            try {
                auto doc = engine::openDocument(file);
                doc->setProperty(Property::Title, "never saved");
                doc->save(std::chrono::system_clock::now());
            } catch (...) {
            }
            ::_exit(3);
        }
        char byte = 0;
        pollfd waiting{paused[0], POLLIN, 0};
        ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
        ASSERT_EQ(::read(paused[0], &byte, 1), 1);
        if (k.named) {
            EXPECT_EQ(listing(folder_).size(), 2u) << "the new file has a name while written";
        }
        ::kill(child, k.signal);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(paused[0]);
        ::close(paused[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == k.signal);
        EXPECT_EQ(listing(folder_), std::set<std::string>{"deck.pptx"});
        EXPECT_EQ(readAll(file), original);
        fs::remove(file);
    }
}

// The Title as a reader that shares no code with the engine sees it.
std::string independentTitle(const fs::path& file) {
    const std::string reader = file.extension() == ".ppt" ? "ole_props.py" : "ooxml_props.py";
    return run(std::string(QUORVANE_PYTHON) + " '" + QUORVANE_TEST_SUPPORT + "/" + reader + "' '" +
               file.string() + "' | " + QUORVANE_PYTHON +
               " -c 'import json,sys; print(json.load(sys.stdin)[\"properties\"][\"Title\"])'")
        .out;
}

// Under nohup a hang-up must not end a save, not even on the named path, whose own handler
// would otherwise replace the ignoring.
TEST_F(SafeSave, AnIgnoredHangUpStaysIgnoredOnTheNamedPath) {
    const fs::path file = deck();
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGHUP, SIG_IGN);
        engine::testing::SaveFaults faults;
        faults.namedTemporary = true;
        faults.duringWrite = [] { ::kill(::getpid(), SIGHUP); };
        engine::testing::setSaveFaults(faults);
        int status = 3;
        try {
            auto doc = engine::openDocument(file);
            doc->setProperty(Property::Title, "hung up");
            status = doc->save(std::chrono::system_clock::now()) ? 0 : 2;
        } catch (...) {
        }
        ::_exit(status);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(listing(folder_), std::set<std::string>{"deck.pptx"});
}

// A named temporary file left by a killed save is removed by a later save in its folder, but
// not one that a save in progress holds, nor one too new to tell, nor another user's name.
TEST_F(SafeSave, ALaterSaveRemovesTheLeftoversOfAKilledOne) {
    const fs::path file = deck();
    const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (const char* name : {".qv-aaaaaaaa", ".qv-bbbbbbbb", ".qv-cccccccc", ".qv-notours!"}) {
        std::ofstream(folder_ / name) << "left";
        if (std::string_view(name) != ".qv-cccccccc")
            fs::last_write_time(folder_ / name, old);
    }
    const int held = ::open((folder_ / ".qv-bbbbbbbb").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(engine::tryLockWhole(held), 0);
    engine::testing::SaveFaults faults;
    faults.namedTemporary = true;
    engine::testing::setSaveFaults(faults);
    auto doc = engine::openDocument(file);
    doc->setProperty(Property::Title, "t");
    EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
    ::close(held);
    EXPECT_EQ(listing(folder_),
              (std::set<std::string>{"deck.pptx", ".qv-bbbbbbbb", ".qv-cccccccc", ".qv-notours!"}));
}

// Runs take turns on a file: a save waits while another holds the file, and then finds that
// the other replaced it instead of undoing its change.
TEST_F(SafeSave, ASaveThatMeetsAnotherWaitsAndThenNoticesItsChange) {
    const fs::path file = deck();
    auto first = engine::openDocument(file);
    auto second = engine::openDocument(file);
    first->setProperty(Property::Title, "first");
    second->setProperty(Property::Author, "second");
    std::atomic<bool> holding = false;
    std::thread other;
    engine::testing::SaveFaults faults;
    faults.beforeRename = [&] {
        if (holding.exchange(true))
            return;  // the second save, had it got this far
        other = std::thread([&] {
            try {
                second->save(std::chrono::system_clock::now());
                ADD_FAILURE() << "the second save replaced the first one's file";
            } catch (const engine::FormatError& e) {
                EXPECT_EQ(e.code(), Error::ChangedWhileSaving) << e.description();
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // it is waiting now
    };
    engine::testing::setSaveFaults(faults);
    EXPECT_NO_THROW(EXPECT_TRUE(first->save(std::chrono::system_clock::now())));
    ASSERT_TRUE(other.joinable());
    other.join();
    EXPECT_EQ(independentTitle(file), "first\n");
}

// A file that LibreOffice has open is refused, naming who has it open. A lock that names this
// computer and a user here none of whose LibreOffice processes runs is left over: still
// refused, but the message says so and where the lock is.
TEST_F(SafeSave, AFileOpenInLibreOfficeIsRefused) {
    if (engine::officeRunsAs(::geteuid()))
        GTEST_SKIP() << "a LibreOffice of this user runs here, so no lock of theirs is left over";
    const fs::path file = deck();
    const std::string original = readAll(file);
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    const passwd* me = ::getpwuid(::geteuid());
    ASSERT_NE(me, nullptr);
    const std::string user = me->pw_name;
    const std::string lockPath = (fs::canonical(folder_) / ".~lock.deck.pptx#").string();
    const std::string leftOver = "the file's lock file " + lockPath +
                                 " is left over from a LibreOffice that ended (none runs for " +
                                 user +
                                 " on this computer): the file is not changed while it is "
                                 "there, and it can be deleted";
    const auto openBy = [](const std::string& who, const std::string& where) {
        return "the file is open in LibreOffice by " + who + " on " + where +
               " (its lock file .~lock.deck.pptx# is beside it)";
    };
    struct Case {
        std::string user, host;
        bool officeRuns;
        std::string expected;
    } cases[] = {
        {"ada", "workstation7", false, openBy("ada", "workstation7")},
        {user, host, false, leftOver},
        {user, host, true, openBy(user, host)},
        {"no-such-user-qv", host, false, openBy("no-such-user-qv", host)},
    };
    // A process of this user that the kernel names soffice.bin: a copy of sleep under that name.
    const fs::path office = folder_ / "soffice.bin";
    fs::copy_file("/bin/sleep", office);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user + "@" + c.host);
        std::ofstream(folder_ / ".~lock.deck.pptx#", std::ios::trunc)
            << "Ada Lovelace," << c.user << "," << c.host
            << ",13.12.2026 09:00,file:///home/ada/.config/x/4;";
        pid_t running = -1;
        if (c.officeRuns) {
            running = ::fork();
            if (running == 0) {
                ::execl(office.c_str(), "soffice.bin", "30", static_cast<char*>(nullptr));
                ::_exit(127);
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!engine::officeRunsAs(::geteuid()) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_TRUE(engine::officeRunsAs(::geteuid()));
        }
        auto doc = engine::openDocument(file);
        doc->setProperty(Property::Title, "t");
        try {
            doc->save(std::chrono::system_clock::now());
            ADD_FAILURE() << "saved";
        } catch (const engine::FormatError& e) {
            EXPECT_EQ(e.description(), c.expected);
        }
        if (running > 0) {
            ::kill(running, SIGKILL);
            ::waitpid(running, nullptr, 0);
        }
        EXPECT_EQ(readAll(file), original);
    }
}

// On a real file system that has no unnamed files (a FUSE mount), both families save through
// a short named temporary file, and nothing of it is left.
TEST_F(SafeSave, FileSystemWithoutUnnamedFilesSavesThroughANamedOne) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting a FUSE file system needs root here";
    if (std::system("command -v bindfs >/dev/null") != 0)
        GTEST_SKIP() << "bindfs is not installed";
    const fs::path store = folder_ / "store", mount = folder_ / "mount";
    fs::create_directories(store);
    fs::create_directories(mount);
    fs::copy_file(dataFile("ooxml/deck.pptx"), store / "deck.pptx");
    fs::copy_file(dataFile("cfb/deck.ppt"), store / "deck.ppt");
    if (std::system(
            ("bindfs '" + store.string() + "' '" + mount.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "no FUSE here: bindfs could not mount";
    struct Unmount {
        fs::path at;
        ~Unmount() { std::system(("umount -l '" + at.string() + "'").c_str()); }
    } unmount{mount};
    const int unnamed = ::open(mount.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        ::close(unnamed);
        GTEST_SKIP() << "this FUSE mount has unnamed files, so it shows nothing new";
    }

    for (const char* name : {"deck.pptx", "deck.ppt"}) {
        SCOPED_TRACE(name);
        const Outcome outcome = saveAs(::geteuid(), ::getegid(), mount / name);
        ASSERT_EQ(outcome.code, 0) << outcome.message;
        EXPECT_EQ(independentTitle(store / name), "changed\n");
    }
    EXPECT_EQ(listing(store), (std::set<std::string>{"deck.ppt", "deck.pptx"}));
}

TEST_F(SafeSave, InjectedFailuresLeaveOriginalAndNoTemporaryFile) {
    struct Case {
        const char* name;
        std::function<void(engine::testing::SaveFaults&, const fs::path& file)> inject;
        Error error;
        bool changedMeanwhile;
    };
    const Case cases[] = {
        {"disk full", [](auto& f, auto&) { f.failWriteAfterBytes = 3; }, Error::SaveFailed, false},
        {"disk full, named",
         [](auto& f, auto&) {
             f.failWriteAfterBytes = 3;
             f.namedTemporary = true;
         },
         Error::SaveFailed, false},
        {"rename refused", [](auto& f, auto&) { f.renameErrno = EACCES; }, Error::PermissionDenied,
         false},
        {"rename refused, named",
         [](auto& f, auto&) {
             f.renameErrno = EACCES;
             f.namedTemporary = true;
         },
         Error::PermissionDenied, false},
        {"changed by another program meanwhile: that change is kept",
         [](auto& f, const fs::path& file) {
             f.beforeRename = [file] { std::ofstream(file, std::ios::app) << "!"; };
         },
         Error::ChangedWhileSaving, true},
        {"refused by the caller's last look", [](auto&, auto&) {}, Error::ServerGone, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = deck();
        const std::string original = readAll(file);
        engine::testing::SaveFaults faults;
        c.inject(faults, file);
        engine::testing::setSaveFaults(faults);
        auto doc = engine::openDocument(file);
        doc->setProperty(Property::Title, "not written");
        try {
            doc->save(std::chrono::system_clock::now(), [&](const engine::FileIdentity& written) {
                struct stat st {};
                ::stat(file.c_str(), &st);
                EXPECT_NE(written.inode, st.st_ino) << "called before the replace";
                if (c.error == Error::ServerGone)
                    engine::fail(Error::ServerGone, "refused");
            });
            ADD_FAILURE() << "expected an error";
        } catch (const engine::FormatError& e) {
            EXPECT_EQ(e.code(), c.error) << e.description();
        }
        engine::testing::clearSaveFaults();
        EXPECT_EQ(readAll(file), c.changedMeanwhile ? original + "!" : original);
        EXPECT_EQ(listing(folder_), std::set<std::string>{"deck.pptx"});
        fs::remove(file);
    }
}

TEST_F(SafeSave, VanishedFileIsNotResurrected) {
    const fs::path file = deck();
    engine::testing::SaveFaults faults;
    faults.beforeRename = [file] { fs::remove(file); };
    engine::testing::setSaveFaults(faults);
    auto doc = engine::openDocument(file);
    doc->setProperty(Property::Title, "t");
    EXPECT_THROW(doc->save(std::chrono::system_clock::now()), engine::FormatError);
    EXPECT_TRUE(listing(folder_).empty());
}

// The hook sees the finished file before it takes the original's place, with the identity it
// keeps afterwards; a hook that throws leaves the original as it was.
TEST_F(SafeSave, DocumentSaveHookRunsBeforeTheReplace) {
    for (const char* fixture : {"ooxml/deck.pptx", "cfb/deck.ppt"}) {
        SCOPED_TRACE(fixture);
        const fs::path deck = folder_ / ("hooked" + fs::path(fixture).extension().string());
        fs::copy_file(fs::path(QUORVANE_TEST_DATA) / fixture, deck,
                      fs::copy_options::overwrite_existing);
        const std::string before = readAll(deck);
        const auto savedAt = std::chrono::system_clock::now();

        auto doc = engine::openDocument(deck);
        doc->setProperty(engine::Property::Title, "Refused");
        EXPECT_THROW(doc->save(savedAt,
                               [](const engine::FileIdentity&) {
                                   engine::fail(engine::Error::SaveFailed, "no journal");
                               }),
                     engine::FormatError);
        EXPECT_EQ(readAll(deck), before);
        EXPECT_EQ(listing(folder_).size(), 1u) << "no temporary file is left";

        int calls = 0;
        engine::FileIdentity written;
        doc = engine::openDocument(deck);
        doc->setProperty(engine::Property::Title, "Kept");
        doc->save(savedAt, [&](const engine::FileIdentity& identity) {
            ++calls;
            written = identity;
            EXPECT_EQ(readAll(deck), before) << "the original is still in place";
        });
        EXPECT_EQ(calls, 1);
        struct stat st {};
        ASSERT_EQ(::stat(deck.c_str(), &st), 0);
        EXPECT_TRUE(engine::FileIdentity::of(st) == written);
        EXPECT_EQ(engine::openDocument(deck)->property(engine::Property::Title), "Kept");
        fs::remove(deck);
    }
}

}  // namespace

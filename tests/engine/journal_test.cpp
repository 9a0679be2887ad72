#include "engine/journal/journal.h"

#include "engine/core/errors.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::system_clock;

class Journal : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::path(::testing::TempDir()) / "journal" /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    // A run file named as a run that started `daysAgo` days before `now_`, `size` bytes long.
    std::string makeRun(int daysAgo, int n, uintmax_t size = 10) {
        const std::time_t t = Clock::to_time_t(now_ - std::chrono::hours(24 * daysAgo));
        std::tm utc{};
        ::gmtime_r(&t, &utc);
        char id[40];
        std::strftime(id, sizeof id, "%Y%m%d-%H%M%S", &utc);
        const std::string name = std::string(id) + "-" + std::to_string(100000 + n);
        std::ofstream(folder_ / (name + ".journal")) << "x";
        fs::resize_file(folder_ / (name + ".journal"), size);
        return name;
    }
    // The same with a head as the writer gives it: the run's sequence is n + 1, `undoOf` the run
    // it undoes, and an undo ends with the mark of a finished run unless `finished` is false.
    std::string makeHeadedRun(int daysAgo, int n, uintmax_t size = 0,
                              const std::string& undoOf = "", bool finished = true) {
        const std::string name = makeRun(daysAgo, n);
        const fs::path file = folder_ / (name + ".journal");
        const auto started = std::chrono::duration_cast<std::chrono::microseconds>(
            (now_ - std::chrono::hours(24 * daysAgo)).time_since_epoch());
        std::ofstream(file) << R"({"run":")" << name
                            << R"(","program":"test","format":3,"sequence":)" << n + 1
                            << R"(,"started":)" << started.count()
                            << (undoOf.empty() ? "" : R"(,"undoOf":")" + undoOf + "\"") << "}\n";
        if (size)  // entries that only pruning sees: a hole
            fs::resize_file(file, fs::file_size(file) + size);
        std::ofstream(file, std::ios::app)
            << (size ? "\n" : "") << (finished ? "{\"finished\":true}\n" : "");
        return name;
    }
    bool exists(const std::string& run) const { return fs::exists(folder_ / (run + ".journal")); }
    size_t count() const {
        return static_cast<size_t>(
            std::ranges::count_if(fs::directory_iterator(folder_),
                                  [](const fs::path& p) { return p.extension() == ".journal"; }));
    }

    fs::path folder_;
    Clock::time_point now_ = Clock::now();
};

TEST_F(Journal, KeepsTheLastHundredRunsAndTheLastNinetyDays) {
    for (int i = 0; i < 120; ++i)
        makeRun(300 - i, i);  // all older than 90 days
    const std::string oldestKept = makeRun(100, 500);
    engine::journal::prune(folder_, "", now_);
    EXPECT_EQ(count(), 100u);
    EXPECT_TRUE(fs::exists(folder_ / (oldestKept + ".journal")));

    for (int i = 0; i < 150; ++i)
        makeRun(89, 1000 + i);  // recent runs all stay, the old ones beyond them go
    engine::journal::prune(folder_, "", now_);
    EXPECT_EQ(count(), 150u);
}

TEST_F(Journal, PastFiftyMegabytesTheOldestBeyondTheFloorGoFirstButNeverTheCurrentRun) {
    constexpr uintmax_t kTwo = 2u << 20;
    // 60 runs of 40 days, 120 MB: the last 50 stay whatever their size, and of the 10 before
    // them, all but the run in progress go.
    std::vector<std::string> old;
    for (int i = 0; i < 60; ++i)
        old.push_back(makeRun(40, i, kTwo));
    engine::journal::prune(folder_, old[3], now_);
    EXPECT_EQ(count(), 51u);
    EXPECT_TRUE(exists(old[3]));
    EXPECT_FALSE(exists(old[9]));
    EXPECT_TRUE(exists(old[10]));
}

// A journal larger than the limit on its own, the last of 30 days, or among the last 50 runs:
// neither its own run nor the next one removes it.
TEST_F(Journal, ALargeJournalStaysWhileItIsRecent) {
    std::string large;
    for (int daysAgo : {20, 40}) {
        SCOPED_TRACE(daysAgo);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        large = makeHeadedRun(daysAgo, 0, 60u << 20);
        for (int i = 1; i < 20; ++i)
            makeHeadedRun(daysAgo, i);
        engine::journal::prune(folder_, "", now_);
        EXPECT_TRUE(exists(large));
        EXPECT_EQ(count(), 20u);
    }
    // Past the floor, the size rule takes it, and no more.
    for (int i = 20; i < 70; ++i)
        makeHeadedRun(35, i);
    engine::journal::prune(folder_, "", now_);
    EXPECT_FALSE(exists(large));
    EXPECT_EQ(count(), 69u);
}

// An undo that did not finish keeps its own journal and the one of the run it undoes, however
// old; a finished undo keeps nothing.
TEST_F(Journal, PruningKeepsWhatAnUnfinishedUndoNeeds) {
    const std::string undone = makeHeadedRun(400, 0);
    const std::string undoing = makeHeadedRun(399, 1, 0, undone, false);
    const std::string finishedUndone = makeHeadedRun(398, 2);
    const std::string finishedUndo = makeHeadedRun(397, 3, 0, finishedUndone, true);
    for (int i = 4; i < 110; ++i)
        makeHeadedRun(300, i, 1u << 20);  // 106 MB: the size rule goes as far as it can too
    engine::journal::prune(folder_, "", now_);
    EXPECT_TRUE(exists(undone));
    EXPECT_TRUE(exists(undoing));
    EXPECT_FALSE(exists(finishedUndone));
    EXPECT_FALSE(exists(finishedUndo));
    EXPECT_EQ(count(), 52u);
}

// A stored form is any bytes: a code page, a type, nulls, bytes that are no text.
const std::string kForm("\xb0\x04\0\0\x1e\0\0\0A\0B\xff", 12);

TEST_F(Journal, EntriesReadBackAndTheFileIsPrivate) {
    engine::journal::Writer writer(folder_, "test");
    engine::FileIdentity written{1, 2, 3, {4, 5}};
    writer.markDone(writer.record(
        {.path = "/a\nb\xff",
         .before = {},
         .written = written,
         .old = {{engine::Property::Title, "Old"}, {engine::Property::Company, std::nullopt}},
         .stored = {{engine::Property::Title, kForm}}}));
    const auto runs = engine::journal::runs(folder_);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, writer.id());
    EXPECT_EQ(runs[0].program, "test");
    ASSERT_EQ(runs[0].entries.size(), 1u);
    EXPECT_EQ(runs[0].entries[0].path, "/a\nb\xff");
    EXPECT_TRUE(runs[0].entries[0].done);
    EXPECT_TRUE(runs[0].entries[0].written == written);
    EXPECT_EQ(runs[0].entries[0].old, (engine::Staged{{engine::Property::Title, "Old"},
                                                      {engine::Property::Company, std::nullopt}}));
    EXPECT_EQ(runs[0].entries[0].stored, (engine::StoredForms{{engine::Property::Title, kForm}}));
    struct stat st {};
    ASSERT_EQ(::stat((folder_ / (writer.id() + ".journal")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// An entry line as a journal holds it, with the stored forms written by hand: journals from
// before stored forms undo by value, and a stored form that is not whole base64 damages only
// its entry.
TEST_F(Journal, StoredFormsAreReadWhereWholeAndJournalsWithoutThemStillRead) {
    const std::string head = R"({"run":"r","program":"test","format":2,"sequence":1,"started":1})";
    const std::string entry =
        R"({"path":"/d/a.odt","written":{"device":1,"inode":2,"size":3,"modified":[4,5]},)"
        R"("old":{"Title":"Old","Company":null})";
    struct Case {
        std::string stored;  // what follows the entry's "old", before its closing brace
        size_t damaged;
        engine::StoredForms read;
    };
    const std::vector<Case> cases = {
        {"", 0, {}},
        {R"(,"stored":{"Title":"QQBC"})", 0, {{engine::Property::Title, std::string("A\0B", 3)}}},
        {R"(,"stored":{"Title":"QUI="})", 0, {{engine::Property::Title, "AB"}}},
        // A form for a property that was absent, or that no entry of old names, is no form.
        {R"(,"stored":{"Company":"QUI=","Author":"QUI="})", 0, {}},
        {R"(,"stored":{"Title":"QUI"})", 1, {}},
        {R"(,"stored":{"Title":"Q=I="})", 1, {}},
        {R"(,"stored":{"Title":"Q!I="})", 1, {}},
        {R"(,"stored":{"Title":7})", 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        ::chmod(folder_.c_str(), 0700);
        std::ofstream(folder_ / "20260101-000000-000001.journal") << head << "\n"
                                                                  << entry << c.stored << "}\n";
        const auto runs = engine::journal::runs(folder_);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].damaged, c.damaged);
        if (c.damaged == 0) {
            ASSERT_EQ(runs[0].entries.size(), 1u);
            EXPECT_EQ(runs[0].entries[0].stored, c.read);
        }
    }
}

TEST_F(Journal, PruningNeverRemovesTheJournalOfARunStillGoing) {
    engine::journal::Writer going(folder_, "test");
    going.record({.path = "/d/a.pptx",
                  .before = {},
                  .written = {},
                  .old = {{engine::Property::Title, "Old"}}});
    // Sixty later runs of 1 MB each; pruned a hundred days on, past 50 MB the oldest beyond
    // the last 50 runs would go first.
    for (int i = 0; i < 60; ++i) {
        const std::string name = "later" + std::to_string(i) + ".journal";
        std::ofstream(folder_ / name) << R"({"run":"later","program":"test","format":2,)"
                                      << R"("sequence":)" << 10 + i << R"(,"started":1})"
                                      << "\n";
        fs::resize_file(folder_ / name, 1u << 20);
    }
    engine::journal::prune(folder_, "", now_ + std::chrono::hours(24 * 100));
    EXPECT_TRUE(fs::exists(folder_ / (going.id() + ".journal")));
    EXPECT_FALSE(fs::exists(folder_ / "later0.journal")) << "the oldest that is not locked";
    EXPECT_TRUE(fs::exists(folder_ / "later10.journal"));
}

// An entry line as the writer gives it, of the file `name` in /d, with identities of its own.
std::string entryText(const std::string& name, int inode) {
    const std::string identity =
        R"({"device":1,"inode":)" + std::to_string(inode) + R"(,"size":1,"modified":[1,0]})";
    return R"({"path":"/d/)" + name + R"(","before":)" + identity + R"(,"written":)" +
           identity.substr(0, identity.size() - 6) + R"([2,0]},"old":{"Title":"T"}})" + "\n";
}

// A line that cannot be read still takes its place, so that the done marks after it land on
// their own entries; a mark that points at no readable entry is no damage of its own.
TEST_F(Journal, ADamagedLineTakesItsPlaceAmongTheEntries) {
    std::ofstream(folder_ / "20260101-000000-000001.journal")
        << R"({"run":"r","program":"test","format":3,"sequence":1,"started":1})"
        << "\n"
        << entryText("zero.pptx", 10) << "{not json\n"
        << entryText("two.pptx", 12) << entryText("three.pptx", 13) << R"({"done":0})"
        << "\n"
        << R"({"done":2})"
        << "\n"
        << R"({"done":1})"
        << "\n"
        << R"({"done":99})"
        << "\n";
    const auto runs = engine::journal::runs(folder_);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].damaged, 1u);
    ASSERT_EQ(runs[0].entries.size(), 3u);
    std::vector<std::pair<std::string, bool>> done;
    for (const auto& e : runs[0].entries)
        done.emplace_back(e.path, e.done);
    EXPECT_EQ(done, (std::vector<std::pair<std::string, bool>>{
                        {"/d/zero.pptx", true}, {"/d/two.pptx", true}, {"/d/three.pptx", false}}));
}

// An undo killed half way is continued in its own journal: a line the crash cut short is cut
// off, the next entries and their marks follow the ones there, and the run ends finished.
TEST_F(Journal, AnUnfinishedUndoIsResumedInItsOwnJournal) {
    const engine::journal::Entry entry{.path = "/d/a.pptx",
                                       .before = {1, 20, 1, {1, 0}},
                                       .written = {1, 21, 1, {2, 0}},
                                       .old = {{engine::Property::Title, "Old"}},
                                       .wrote = {{engine::Property::Title, "New"}}};
    std::string file;
    {
        engine::journal::Writer killed(folder_, "test", "20260101-000000-000001");
        killed.markDone(killed.record(entry));
        killed.record(entry);  // its save never finished
        file = (folder_ / (killed.id() + ".journal")).string();
    }
    std::ofstream(file, std::ios::app) << R"({"path":"/d/cut)";
    auto runs = engine::journal::runs(folder_);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs[0].unfinishedUndo());
    EXPECT_EQ(runs[0].entries[0].wrote, entry.wrote);
    {
        engine::journal::Writer resumed(runs[0]);
        EXPECT_THROW(engine::journal::Writer{runs[0]}, engine::FormatError)
            << "one run goes on in one process only";
        resumed.markDone(resumed.record(entry));
        resumed.finish();
    }
    const auto after = engine::journal::runs(folder_);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_FALSE(after[0].unfinishedUndo());
    EXPECT_EQ(after[0].damaged, 0u);
    ASSERT_EQ(after[0].entries.size(), 3u);
    EXPECT_EQ((std::vector<bool>{after[0].entries[0].done, after[0].entries[1].done,
                                 after[0].entries[2].done}),
              (std::vector<bool>{true, false, true}));
}

// A .sequence or a head holding a number that no run can have is damage to step past: the next
// run follows the highest valid one.
TEST_F(Journal, AbsurdSequenceNumbersAreRecoveredFrom) {
    const std::vector<std::pair<std::string, uint64_t>> cases = {
        {"18446744073709551613\n", 8}, {"-1\n", 8}, {"7x\n", 8}, {"", 8}, {"12\n", 13}};
    for (const auto& [sequence, expected] : cases) {
        SCOPED_TRACE(sequence);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        std::ofstream(folder_ / ".sequence") << sequence;
        std::ofstream(folder_ / "20260101-000000-000001.journal")
            << R"({"run":"a","program":"test","format":3,"sequence":7,"started":1})"
            << "\n";
        std::ofstream(folder_ / "20260101-000000-000002.journal")
            << R"({"run":"b","program":"test","format":3,"sequence":18446744073709551613,)"
            << R"("started":2})"
            << "\n";
        engine::journal::Writer writer(folder_, "test");
        writer.markDone(writer.record({.path = "/d/a.pptx",
                                       .before = {},
                                       .written = {},
                                       .old = {{engine::Property::Title, "Old"}}}));
        const auto runs = engine::journal::runs(folder_);
        const auto run = std::ranges::find(runs, writer.id(), &engine::journal::RunInfo::id);
        ASSERT_NE(run, runs.end());
        EXPECT_EQ(run->sequence, expected);
    }
}

// The journals are trusted only where no other user could move them away or plant others, in
// their own folder and in every folder on the way to it: sticky shared folders as /tmp are
// fine, and so are root's.
TEST_F(Journal, EveryFolderOnTheWayIsClosedToOtherUsers) {
    const fs::path parent = folder_ / "parent", journals = parent / "quorvane";
    struct Case {
        mode_t mode;
        uid_t owner;
        std::string refusal;  // "" when trusted
    };
    std::vector<Case> cases = {{0777, ::geteuid(), "which other users can write"},
                               {0775, ::geteuid(), "which other users can write"},
                               {01777, ::geteuid(), ""},
                               {0755, ::geteuid(), ""}};
    if (::geteuid() == 0)
        cases.push_back({0755, 65534, "which belongs to another user"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.owner));
        fs::remove_all(parent);
        fs::create_directories(journals);
        ::chmod(journals.c_str(), 0700);
        ASSERT_EQ(::chmod(parent.c_str(), c.mode), 0);
        ASSERT_EQ(::chown(parent.c_str(), c.owner, static_cast<gid_t>(-1)), 0);
        for (bool present : {true, false}) {
            if (!present)
                fs::remove_all(journals);  // moved away: no runs is no answer either
            try {
                engine::journal::runs(journals);
                EXPECT_EQ(c.refusal, "");
            } catch (const engine::FormatError& e) {
                EXPECT_NE(c.refusal, "");
                EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
            }
        }
        engine::journal::Writer writer(journals, "test");
        EXPECT_EQ(c.refusal.empty(), [&] {
            try {
                writer.record({.path = "/d/a.pptx", .before = {}, .written = {}, .old = {}});
                return true;
            } catch (const engine::FormatError&) {
                return false;
            }
        }());
    }
    ::chown(parent.c_str(), ::geteuid(), static_cast<gid_t>(-1));
}

TEST_F(Journal, ARunThatReplacedNoFileLeavesNoJournal) {
    {
        engine::journal::Writer writer(folder_, "test");
        writer.record({.path = "/d/a.pptx",
                       .before = {},
                       .written = {},
                       .old = {{engine::Property::Title, "Old"}}});
    }  // the save failed after its entry
    EXPECT_TRUE(engine::journal::runs(folder_).empty());
}

// Without an absolute HOME the journal goes to the home folder of the user's password entry,
// never to a folder below the root or the current folder.
TEST(DefaultFolder, WithoutAnAbsoluteHomeItIsThePasswordEntrysHome) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    const std::string expected = std::string(entry->pw_dir) + "/.local/state/quorvane";
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto state = saved("XDG_STATE_HOME"), home = saved("HOME");
    ::unsetenv("XDG_STATE_HOME");
    for (const char* value : {static_cast<const char*>(nullptr), "", "relative/home"}) {
        SCOPED_TRACE(value ? value : "(unset)");
        if (value)
            ::setenv("HOME", value, 1);
        else
            ::unsetenv("HOME");
        EXPECT_EQ(engine::journal::defaultFolder(), expected);
    }
    for (const auto& [name, value] : {std::pair{"XDG_STATE_HOME", state}, std::pair{"HOME", home}})
        if (value)
            ::setenv(name, value->c_str(), 1);
}

TEST(UndoPlan, FilesAreFollowedByIdentityAndUnfinishedSavesAreNotUndone) {
    using engine::Property;
    const engine::FileIdentity a0{1, 10, 100, {1, 0}}, a1{1, 11, 101, {2, 0}},
        a2{1, 12, 102, {3, 0}};
    const engine::FileIdentity b0{1, 20, 200, {3, 0}}, b1{1, 21, 201, {4, 0}};
    const engine::FileIdentity c0{1, 30, 300, {5, 0}}, c1{1, 31, 301, {6, 0}};
    engine::journal::RunInfo run;
    run.entries = {
        {"/d/q3.pptx",
         a0,
         a1,
         0,
         {{Property::Title, "Original"}, {Property::Company, std::nullopt}},
         true,
         {{Property::Title, "stored original"}}},
        {"/d/b.pptx", b0, b1, 0, {{Property::Title, "B"}}, true},
        // The same file again, by a link to it: found by its identity, not its name.
        {"/d/latest.pptx",
         a1,
         a2,
         0,
         {{Property::Title, "Set by the run"}, {Property::Author, "Ann"}},
         true,
         {{Property::Title, "stored by the run"}, {Property::Author, "stored Ann"}}},
        // A save that never finished, of a file the run did not otherwise change.
        {"/d/c.pptx", c0, c1, 0, {{Property::Title, "C"}}, false},
        // A save of b that did not finish: b stays as the first save left it.
        {"/d/b.pptx", b1, {1, 22, 202, {7, 0}}, 0, {{Property::Title, "Set by the run"}}, false},
    };
    const auto plan = engine::journal::undoPlan(run);
    ASSERT_EQ(plan.size(), 3u);
    EXPECT_EQ(plan[0].path, "/d/latest.pptx") << "files keep the order of their first change";
    EXPECT_TRUE(plan[0].written == a2);
    EXPECT_EQ(plan[0].old, (engine::Staged{{Property::Title, "Original"},
                                           {Property::Author, "Ann"},
                                           {Property::Company, std::nullopt}}));
    EXPECT_EQ(plan[0].stored, (engine::StoredForms{{Property::Title, "stored original"},
                                                   {Property::Author, "stored Ann"}}))
        << "each form comes with the value it stands for";
    EXPECT_TRUE(plan[1].written == b1);
    EXPECT_EQ(plan[1].old, (engine::Staged{{Property::Title, "B"}}));
    EXPECT_TRUE(plan[1].done);
    EXPECT_EQ(plan[2].path, "/d/c.pptx");
    EXPECT_FALSE(plan[2].done);
    EXPECT_EQ(run.filesDone(), 2u);
}

}  // namespace

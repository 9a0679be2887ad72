#include "engine/journal/journal.h"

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

TEST_F(Journal, PastFiftyMegabytesTheOldestGoFirstButNeverTheCurrentRun) {
    constexpr uintmax_t kTwenty = 20u << 20;
    const std::string current = makeRun(10, 0, kTwenty);  // the oldest, yet the run in progress
    const std::string a = makeRun(3, 1, kTwenty);
    const std::string b = makeRun(2, 2, kTwenty);
    const std::string c = makeRun(1, 3, kTwenty);
    engine::journal::prune(folder_, current, now_);
    EXPECT_TRUE(fs::exists(folder_ / (current + ".journal")));
    EXPECT_FALSE(fs::exists(folder_ / (a + ".journal")));
    EXPECT_FALSE(fs::exists(folder_ / (b + ".journal")));
    EXPECT_TRUE(fs::exists(folder_ / (c + ".journal")));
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
    // Three later runs of 20 MB each: past 50 MB, the oldest would go first.
    for (int i = 0; i < 3; ++i) {
        const std::string name = "later" + std::to_string(i) + ".journal";
        std::ofstream(folder_ / name) << R"({"run":"later","program":"test","format":2,)"
                                      << R"("sequence":)" << 10 + i << R"(,"started":1})"
                                      << "\n";
        fs::resize_file(folder_ / name, 20u << 20);
    }
    engine::journal::prune(folder_, "", now_);
    EXPECT_TRUE(fs::exists(folder_ / (going.id() + ".journal")));
    EXPECT_FALSE(fs::exists(folder_ / "later0.journal")) << "the oldest that is not locked";
    EXPECT_TRUE(fs::exists(folder_ / "later2.journal"));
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

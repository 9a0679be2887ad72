#include "engine/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), {}));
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

TEST_F(Journal, EntriesReadBackAndTheFileIsPrivate) {
    engine::journal::Writer writer(folder_, "test");
    engine::FileIdentity written{1, 2, 3, {4, 5}};
    writer.record({"/a\nb\xff",
                   written,
                   {{engine::Property::Title, "Old"}, {engine::Property::Company, std::nullopt}}});
    const auto runs = engine::journal::runs(folder_);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, writer.id());
    EXPECT_EQ(runs[0].program, "test");
    ASSERT_EQ(runs[0].entries.size(), 1u);
    EXPECT_EQ(runs[0].entries[0].path, "/a\nb\xff");
    EXPECT_TRUE(runs[0].entries[0].written == written);
    EXPECT_EQ(runs[0].entries[0].old, (engine::Staged{{engine::Property::Title, "Old"},
                                                      {engine::Property::Company, std::nullopt}}));
    struct stat st {};
    ASSERT_EQ(::stat((folder_ / (writer.id() + ".journal")).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(UndoPlan, AFileChangedTwiceGoesBackToItsFirstValuesAndMustBeItsLastWrite) {
    using engine::Property;
    const engine::FileIdentity first{1, 10, 100, {1, 0}}, second{1, 11, 101, {2, 0}};
    const engine::FileIdentity other{1, 20, 200, {3, 0}};
    engine::journal::RunInfo run;
    run.entries = {
        {"/d/a.pptx", first, {{Property::Title, "Original"}, {Property::Company, std::nullopt}}},
        {"/d/b.pptx", other, {{Property::Title, "B"}}},
        {"/d/a.pptx", second, {{Property::Title, "Set by the run"}, {Property::Author, "Ann"}}},
    };
    const auto plan = engine::journal::undoPlan(run);
    ASSERT_EQ(plan.size(), 2u);
    EXPECT_EQ(plan[0].path, "/d/a.pptx") << "files keep the order of their first change";
    EXPECT_TRUE(plan[0].written == second);
    EXPECT_EQ(plan[0].old, (engine::Staged{{Property::Title, "Original"},
                                           {Property::Author, "Ann"},
                                           {Property::Company, std::nullopt}}));
    EXPECT_EQ(plan[1].path, "/d/b.pptx");
    EXPECT_TRUE(plan[1].written == other);
}

}  // namespace

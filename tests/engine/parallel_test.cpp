// Saves on several threads at once: the ordered pool, the journal's shared flushes, the
// folders' shared flushes, and a run that uses them all.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/core/test_hooks.h"
#include "engine/formats/formats.h"
#include "engine/journal/journal.h"
#include "engine/ordered_work.h"
#include "engine/run.h"
#include "engine/save/safe_save.h"
#include "engine_test_support.h"

namespace fs = std::filesystem;
using engine::Property;

namespace {

// What a run of runInOrder did, as its jobs and its finish saw it.
struct Observed {
    std::mutex mutex;
    std::vector<size_t> handedBack;
    std::vector<size_t> started;
    std::map<std::string, int> running;  // per key, jobs running now
    std::map<std::string, std::vector<size_t>> keyOrder;
    std::vector<std::string> faults;

    void fault(const std::string& what) {
        const std::lock_guard lock(mutex);
        faults.push_back(what);
    }
};

// Jobs that stay a little while, so that the threads overlap, and that check as they start
// what the pool promises: the window and the keys.
void runObserved(Observed& seen, size_t count, size_t workers, size_t stopAfter,
                 std::optional<size_t> throwAt = std::nullopt) {
    const auto keyOf = [](size_t i) -> std::optional<std::string> {
        if (i % 3 == 0)
            return std::nullopt;
        return "key" + std::to_string(i % 4);
    };
    engine::runInOrder(
        count, workers, keyOf,
        [&](size_t i) {
            const auto key = keyOf(i);
            {
                const std::lock_guard lock(seen.mutex);
                seen.started.push_back(i);
                if (i >= seen.handedBack.size() + workers)
                    seen.faults.push_back("job " + std::to_string(i) + " started before job " +
                                          std::to_string(i - workers) + " was handed back");
                if (key) {
                    if (++seen.running[*key] > 1)
                        seen.faults.push_back("two jobs of " + *key + " at once");
                    seen.keyOrder[*key].push_back(i);
                }
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50 * ((i * 7) % 5)));
            if (key) {
                const std::lock_guard lock(seen.mutex);
                --seen.running[*key];
            }
            if (throwAt && i == *throwAt)
                throw std::runtime_error("job failed");
        },
        [&](size_t i) {
            const std::lock_guard lock(seen.mutex);
            seen.handedBack.push_back(i);
            return i + 1 != stopAfter;
        });
}

std::vector<size_t> upTo(size_t n) {
    std::vector<size_t> all(n);
    for (size_t i = 0; i < n; ++i)
        all[i] = i;
    return all;
}

TEST(RunInOrder, HandsBackInOrderWithinTheWindowAndKeepsEachKeysJobsApartInOrder) {
    for (size_t workers : {1u, 2u, 4u, 8u}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        Observed seen;
        runObserved(seen, 300, workers, 0);
        EXPECT_EQ(seen.faults, std::vector<std::string>{});
        EXPECT_EQ(seen.handedBack, upTo(300));
        for (const auto& [key, order] : seen.keyOrder)
            EXPECT_TRUE(std::is_sorted(order.begin(), order.end())) << key;
    }
}

// The jobs running at once never weigh more than the budget together, one heavier than the
// budget runs alone, and every job still runs and is handed back in order.
TEST(RunInOrder, ABudgetHoldsBackJobsThatWouldWeighTooMuchTogether) {
    const std::vector<uint64_t> weights = {60, 30, 60, 10, 200, 10, 10, 50, 50, 90, 5, 5};
    constexpr uint64_t kLimit = 100;
    std::mutex mutex;
    std::set<size_t> running;
    std::vector<std::string> faults;
    std::vector<size_t> handedBack, weighed;
    engine::runInOrder(
        weights.size(), 8, [](size_t) { return std::nullopt; },
        [&](size_t i) {
            {
                const std::lock_guard lock(mutex);
                running.insert(i);
                uint64_t sum = 0;
                for (size_t r : running)
                    sum += weights[r];
                if (sum > kLimit && running.size() > 1)
                    faults.push_back("job " + std::to_string(i) + " started with " +
                                     std::to_string(sum) + " in flight");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::lock_guard lock(mutex);
            running.erase(i);
        },
        [&](size_t i) {
            handedBack.push_back(i);
            return true;
        },
        {[&](size_t i) {
             weighed.push_back(i);
             return weights[i];
         },
         kLimit});
    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_EQ(handedBack, upTo(weights.size()));
    EXPECT_EQ(weighed, upTo(weights.size())) << "each job is weighed once, in order";
}

TEST(RunInOrder, AfterAStopNoJobStartsAndThoseStartedAreStillHandedBack) {
    for (size_t workers : {1u, 4u}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        Observed seen;
        runObserved(seen, 100, workers, 10);
        EXPECT_EQ(seen.faults, std::vector<std::string>{});
        const size_t started = seen.started.size();
        EXPECT_GE(started, 10u);
        EXPECT_LE(started, 10u + workers - 1) << "none starts once job 9 said stop";
        EXPECT_EQ(seen.handedBack, upTo(started));
    }
}

TEST(RunInOrder, AJobsExceptionComesBackInItsPlace) {
    for (size_t workers : {1u, 4u}) {
        SCOPED_TRACE("workers " + std::to_string(workers));
        Observed seen;
        EXPECT_THROW(runObserved(seen, 100, workers, 0, 7), std::runtime_error);
        EXPECT_EQ(seen.handedBack, upTo(7)) << "nothing after the failed job is handed back";
        EXPECT_LE(seen.started.size(), 7u + workers);
    }
}

class Parallel : public ::testing::Test {
  protected:
    void TearDown() override { engine::testing::clearSaveFaults(); }

    testsupport::ScratchFolder scratch_{"parallel"};
    const fs::path& folder_ = scratch_.path();
};

// Entries recorded from many threads at once: each is on disk when record() returns, and
// every one reads back whole.
TEST_F(Parallel, JournalEntriesFromManyThreadsAreEachOnDiskBeforeRecordReturns) {
    constexpr size_t kThreads = 8, kEach = 40;
    std::atomic<size_t> onDisk = 0;
    std::atomic<size_t> flushes = 0;
    engine::testing::setJournalFlushed([&](size_t entries) {
        size_t seen = onDisk.load();
        while (seen < entries && !onDisk.compare_exchange_weak(seen, entries)) {
        }
        ++flushes;
    });
    std::vector<std::string> late;
    std::mutex lateMutex;
    {
        engine::journal::Writer writer((folder_ / "state").string(), "test");
        std::vector<std::thread> threads;
        for (size_t t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (size_t i = 0; i < kEach; ++i) {
                    const std::string path = "/d/" + std::to_string(t) + "-" + std::to_string(i);
                    const size_t index = writer.record({.path = path,
                                                        .before = {},
                                                        .written = {},
                                                        .old = {{Property::Title, "T"}}});
                    if (onDisk.load() <= index) {
                        const std::lock_guard lock(lateMutex);
                        late.push_back(path);
                    }
                    writer.markDone(index);
                }
            });
        }
        for (auto& t : threads)
            t.join();
    }
    EXPECT_EQ(late, std::vector<std::string>{}) << "returned before its entry was flushed";
    const auto runs = engine::journal::runs((folder_ / "state").string());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].damaged, 0u);
    std::set<std::string> paths;
    for (const auto& entry : runs[0].entries) {
        EXPECT_TRUE(entry.done) << entry.path;
        paths.insert(entry.path);
    }
    EXPECT_EQ(paths.size(), kThreads * kEach);
    std::printf("%zu entries from %zu threads took %zu flushes\n", kThreads * kEach, kThreads,
                flushes.load());
}

// A crash cuts the last entry short: the whole entries before it still read back, and the
// cut one is not taken for an entry.
TEST_F(Parallel, AJournalCutShortReadsBackItsWholeEntries) {
    std::string file;
    {
        engine::journal::Writer writer((folder_ / "state").string(), "test");
        for (int i = 0; i < 3; ++i)
            writer.markDone(writer.record({.path = "/d/" + std::to_string(i),
                                           .before = {},
                                           .written = {},
                                           .old = {{Property::Title, "T"}}}));
        file = (folder_ / "state" / (writer.id() + ".journal")).string();
    }
    const std::string whole = testsupport::readAll(file);
    const size_t lastEntry = whole.rfind("{\"path\"");
    ASSERT_NE(lastEntry, std::string::npos);
    for (size_t cut : {lastEntry + 1, lastEntry + 30, whole.find('\n', lastEntry)}) {
        SCOPED_TRACE(cut);
        fs::resize_file(file, cut);
        const auto runs = engine::journal::runs((folder_ / "state").string());
        ASSERT_EQ(runs.size(), 1u);
        ASSERT_EQ(runs[0].entries.size(), 2u);
        EXPECT_EQ(runs[0].entries[1].path, "/d/1");
        EXPECT_TRUE(runs[0].entries[1].done);
        std::ofstream(file, std::ios::trunc | std::ios::binary) << whole;
    }
}

// Counts the flushes it is asked for, on a clock that the callers share, as a disk would take
// them: each one a little while.
class FlushClock : public engine::FolderFlusher {
  public:
    struct Flush {
        ino_t folder;
        uint64_t started, ended;
    };
    uint64_t tick() { return ++clock_; }
    void flush(int folder) override {
        struct stat st {};
        ::fstat(folder, &st);
        const uint64_t started = tick();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        const uint64_t ended = tick();
        const std::lock_guard lock(mutex_);
        flushes_.push_back({st.st_ino, started, ended});
    }
    // Whether a flush of `folder` started after `from` and ended before `to`.
    bool flushedBetween(ino_t folder, uint64_t from, uint64_t to) {
        const std::lock_guard lock(mutex_);
        return std::ranges::any_of(flushes_, [&](const Flush& f) {
            return f.folder == folder && f.started > from && f.ended < to;
        });
    }
    size_t count() {
        const std::lock_guard lock(mutex_);
        return flushes_.size();
    }

  private:
    std::atomic<uint64_t> clock_ = 0;
    std::mutex mutex_;
    std::vector<Flush> flushes_;
};

// Each caller returns only after a flush of its own folder that began after it called: a flush
// already under way when it came, or one of another folder, does not count for it.
TEST_F(Parallel, SharedFolderFlushesCoverEachCallerWithAFlushBegunAfterIt) {
    fs::create_directories(folder_ / "a");
    fs::create_directories(folder_ / "b");
    FlushClock disk;
    engine::SharedFolderFlushes shared(disk);
    std::vector<std::string> uncovered;
    std::mutex uncoveredMutex;
    std::vector<std::thread> threads;
    constexpr int kThreads = 8, kEach = 30;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each call through a descriptor of its own, as each save opens its folder.
            const fs::path folder = folder_ / (t % 2 ? "a" : "b");
            for (int i = 0; i < kEach; ++i) {
                const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                struct stat st {};
                ::fstat(fd, &st);
                const uint64_t called = disk.tick();
                shared.flush(fd);
                const uint64_t returned = disk.tick();
                ::close(fd);
                if (!disk.flushedBetween(st.st_ino, called, returned)) {
                    const std::lock_guard lock(uncoveredMutex);
                    uncovered.push_back(folder.filename().string() + " " + std::to_string(i));
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(uncovered, std::vector<std::string>{});
    std::printf("%d calls took %zu flushes\n", kThreads * kEach, disk.count());
}

// The file this thread is saving, for the fault hook that runs on it. At namespace scope, so
// that every thread that uses it also destroys it.
thread_local std::string savingOnThisThread;

// A run saving on several threads: every file holds its new values (as an independent reader
// sees them), no file was renamed over before its entry was on disk, and the journal holds
// every file.
TEST_F(Parallel, ARunOnSeveralThreadsReplacesNoFileBeforeItsEntryIsOnDisk) {
    constexpr size_t kFiles = 24, kThreads = 4;
    std::vector<fs::path> files;
    for (size_t i = 0; i < kFiles; ++i)
        files.push_back(
            scratch_.copy(testsupport::ooxmlFile("deck.pptx"), "d" + std::to_string(i) + ".pptx"));
    const fs::path state = folder_ / "state";
    std::atomic<size_t> onDisk = 0;
    engine::testing::setJournalFlushed([&](size_t entries) {
        size_t seen = onDisk.load();
        while (seen < entries && !onDisk.compare_exchange_weak(seen, entries)) {
        }
    });
    std::string journalFile;
    std::mutex mutex;
    std::vector<std::string> early;
    engine::testing::SaveFaults faults;
    faults.beforeRename = [&] {
        // The entries on disk must include this file's: find its place in the journal.
        const std::lock_guard lock(mutex);
        if (journalFile.empty()) {
            for (const auto& e : fs::directory_iterator(state / "quorvane"))
                if (e.path().extension() == ".journal")
                    journalFile = e.path();
        }
        std::istringstream lines(testsupport::readAll(journalFile));
        size_t entry = 0;
        bool found = false;
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("{\"path\"")) {
                if (line.find("\"" + savingOnThisThread + "\"") != std::string::npos) {
                    found = true;
                    break;
                }
                ++entry;
            }
        }
        if (!found || onDisk.load() <= entry)
            early.push_back(savingOnThisThread);
    };
    engine::testing::setSaveFaults(faults);
    std::string runId;
    {
        engine::Run run({"test", (state / "quorvane").string(), {}, true});
        std::atomic<size_t> next = 0;
        std::vector<std::thread> threads;
        for (size_t t = 0; t < kThreads; ++t) {
            threads.emplace_back([&] {
                for (size_t i; (i = next++) < kFiles;) {
                    savingOnThisThread = files[i].string();
                    auto document = engine::openDocument(savingOnThisThread);
                    document->setProperty(Property::Company, "C" + std::to_string(i));
                    EXPECT_TRUE(run.save(*document, savingOnThisThread));
                }
            });
        }
        for (auto& t : threads)
            t.join();
        runId = run.id();
    }
    EXPECT_EQ(early, std::vector<std::string>{});
    for (size_t i = 0; i < kFiles; ++i)
        EXPECT_EQ(testsupport::ooxmlReader(files[i].string())["Company"], "C" + std::to_string(i));
    const auto runs = engine::journal::runs((state / "quorvane").string());
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].id, runId);
    EXPECT_EQ(runs[0].filesDone(), kFiles);
    EXPECT_EQ(scratch_.entries(), kFiles + 1) << "no temporary file is left";
}

}  // namespace

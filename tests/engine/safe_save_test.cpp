#include "engine/safe_save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/document.h"
#include "engine/errors.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class SafeSave : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = fs::path(::testing::TempDir()) /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        target_ = folder_ / "deck.pptx";
        std::ofstream(target_, std::ios::binary) << "original bytes";
        ::chmod(target_.c_str(), 0640);
    }
    void TearDown() override { engine::testing::clearSaveFaults(); }

    void save(const std::string& content, const fs::path& path) {
        engine::replaceFile(
            path, engine::FileIdentity::of(path),
            [&](engine::OutputFile& out) { out.write(content.data(), content.size()); },
            [&](const std::string& newPath) {
                if (readAll(newPath) != content)
                    engine::fail(engine::Error::SaveFailed, "read-back mismatch");
            });
    }
    size_t entries() const {
        return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), {}));
    }

    fs::path folder_, target_;
};

TEST_F(SafeSave, ReplacesContentAndKeepsPermissions) {
    save("new bytes", target_);
    EXPECT_EQ(readAll(target_), "new bytes");
    EXPECT_EQ(fs::status(target_).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(entries(), 1u) << "no temporary file is left";
}

TEST_F(SafeSave, FollowsSymbolicLinkAndKeepsIt) {
    const auto link = folder_ / "link.pptx";
    fs::create_symlink(target_.filename(), link);
    save("through the link", link);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readAll(target_), "through the link");
}

TEST_F(SafeSave, FailuresLeaveOriginalAndNoTemporaryFile) {
    struct Case {
        const char* name;
        engine::testing::SaveFaults faults;
        engine::Error error;
        std::string left;  // what the file holds afterwards
    };
    const Case cases[] = {
        {"disk full",
         {.failWriteAfterBytes = 3, .writeErrno = ENOSPC, .renameErrno = 0, .beforeRename = {}},
         engine::Error::SaveFailed,
         "original bytes"},
        {"rename refused",
         {.failWriteAfterBytes = -1, .writeErrno = 0, .renameErrno = EACCES, .beforeRename = {}},
         engine::Error::PermissionDenied,
         "original bytes"},
        {"changed by another program meanwhile: that change is kept",
         {.failWriteAfterBytes = -1,
          .writeErrno = 0,
          .renameErrno = 0,
          .beforeRename = [this] { std::ofstream(target_, std::ios::app) << "!"; }},
         engine::Error::SaveFailed,
         "original bytes!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::testing::setSaveFaults(c.faults);
        try {
            save("new bytes", target_);
            FAIL() << "expected an error";
        } catch (const engine::FormatError& e) {
            EXPECT_EQ(e.code(), c.error);
        }
        engine::testing::clearSaveFaults();
        EXPECT_EQ(readAll(target_), c.left);
        EXPECT_EQ(entries(), 1u);
    }
}

TEST_F(SafeSave, VanishedFileIsNotResurrected) {
    engine::testing::SaveFaults faults;
    faults.beforeRename = [this] { fs::remove(target_); };
    engine::testing::setSaveFaults(faults);
    EXPECT_THROW(save("new bytes", target_), engine::FormatError);
    EXPECT_EQ(entries(), 0u);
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
        EXPECT_EQ(entries(), 2u) << "no temporary file is left";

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
        EXPECT_TRUE(engine::FileIdentity::of(deck) == written);
        EXPECT_EQ(engine::openDocument(deck)->property(engine::Property::Title), "Kept");
        fs::remove(deck);
    }
}

}  // namespace

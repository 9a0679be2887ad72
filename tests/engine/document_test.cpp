#include "engine/formats/formats.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine_test_support.h"

namespace fs = std::filesystem;
using engine::Property;
using testsupport::readAll;

namespace {

class EveryFamily : public ::testing::TestWithParam<const char*> {
  protected:
    // Each test has a folder of its own: tests of one family may run at the same time.
    testsupport::ScratchFolder scratch_{"document"};
    const fs::path deck_ = scratch_.copy(testsupport::dataFile(GetParam()));
};

// Values equal to the stored ones, or "" where nothing is stored, write nothing at all.
TEST_P(EveryFamily, NothingToChangeNothingSaved) {
    auto doc = engine::openDocument(deck_);
    doc->removeProperty(Property::Manager);
    doc->save(std::chrono::system_clock::now());  // Manager now absent, whatever it was
    const std::string bytes = readAll(deck_);
    const auto modified = fs::last_write_time(deck_);

    doc = engine::openDocument(deck_);
    for (Property p : engine::kMainProperties)
        doc->setProperty(p, doc->property(p));
    doc->removeProperty(Property::Manager);
    bool hooked = false;
    EXPECT_FALSE(doc->save(std::chrono::system_clock::now(),
                           [&](const engine::FileIdentity&) { hooked = true; }));
    EXPECT_FALSE(hooked);
    EXPECT_EQ(readAll(deck_), bytes);
    EXPECT_EQ(fs::last_write_time(deck_), modified);
}

// A removed property is absent when read back, and one set to "" is present and empty.
TEST_P(EveryFamily, RemovedPropertiesAreAbsentAgain) {
    auto doc = engine::openDocument(deck_);
    doc->setProperty(Property::Company, "Acme");
    doc->setProperty(Property::Title, "Kept");
    doc->setProperty(Property::Keywords, "");
    EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
    doc = engine::openDocument(deck_);
    EXPECT_TRUE(doc->hasProperty(Property::Company));
    doc->removeProperty(Property::Company);
    doc->removeProperty(Property::Title);
    EXPECT_FALSE(doc->hasProperty(Property::Title));
    EXPECT_TRUE(doc->save(std::chrono::system_clock::now()));
    doc = engine::openDocument(deck_);
    EXPECT_FALSE(doc->hasProperty(Property::Company));
    EXPECT_FALSE(doc->hasProperty(Property::Title));
    EXPECT_EQ(doc->property(Property::Title), "");
    EXPECT_TRUE(doc->hasProperty(Property::Keywords));
}

INSTANTIATE_TEST_SUITE_P(Decks, EveryFamily, ::testing::Values("ooxml/deck.pptx", "cfb/deck.ppt"),
                         [](const auto& instance) {
                             return fs::path(instance.param).parent_path().string();
                         });

}  // namespace

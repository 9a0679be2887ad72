// Compound files made hostile or odd by patching a copy of the small deck here, in the test:
// each is refused with its reason, or edited and read back right by olefile. A watchdog
// fails a row that hangs.
#include <gtest/gtest.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "../watchdog.h"
#include "engine/core/errors.h"
#include "engine/formats/formats.h"
#include "engine_test_support.h"

using namespace testsupport;
using engine::Property;

namespace {

using Patch = std::function<void(std::string& file)>;

// Where the directory entry with this name starts.
size_t entryAt(const std::string& file, std::u16string_view name) {
    std::string field(64, '\0');
    for (size_t i = 0; i < name.size(); ++i) {
        field[2 * i] = static_cast<char>(name[i] & 0xFF);
        field[2 * i + 1] = static_cast<char>(name[i] >> 8);
    }
    const char length[2] = {static_cast<char>(2 * (name.size() + 1)), 0};
    const size_t at = file.find(field + std::string(length, 2));
    EXPECT_NE(at, std::string::npos);
    return at;
}

void put32(std::string& file, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        file[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

Patch rename(std::u16string from, std::u16string to) {
    return [=](std::string& file) {
        const size_t at = entryAt(file, from);
        file.replace(at, 66, std::string(66, '\0'));
        for (size_t i = 0; i < to.size(); ++i) {
            file[at + 2 * i] = static_cast<char>(to[i] & 0xFF);
            file[at + 2 * i + 1] = static_cast<char>(to[i] >> 8);
        }
        file[at + 64] = static_cast<char>(2 * (to.size() + 1));
    };
}

// The second property of the summary section takes the first one's id.
void doubleAPropertyId(std::string& file) {
    const std::string fmtid = "\xE0\x85\x9F\xF2\xF9\x4F\x68\x10\xAB\x91\x08\x00\x2B\x27\xB3\xD9";
    const size_t stream = file.find(fmtid) - 28;
    const size_t section = stream + static_cast<unsigned char>(file[stream + 44]);
    file.replace(section + 16, 4, file.substr(section + 8, 4));
}

// The root entry states a mini stream of three small sectors, while the document summary
// stream lies in sectors 3 to 8 of it.
void shortMiniStream(std::string& file) {
    put32(file, entryAt(file, u"Root Entry") + 120, 3 * 64);
}

// A million more FAT sectors, listed by DIFAT sectors appended to the file, all lying in the
// hole of a file that claims 64 GiB: what the header claims, nothing reaches.
void hugeSparseFat(std::string& file) {
    constexpr uint32_t kExtra = 1'000'000;
    constexpr uint32_t kHole = 100'000'000;  // far past the real data, inside 64 GiB
    const uint32_t fatCount = static_cast<uint32_t>(static_cast<unsigned char>(file[0x2C]));
    uint32_t next = kHole;
    for (uint32_t slot = fatCount; slot < 109; ++slot)
        put32(file, 0x4C + 4 * slot, next++);
    const uint32_t firstDifat = static_cast<uint32_t>(file.size() / 512 - 1);
    const uint32_t inDifat = fatCount + kExtra - 109;
    const uint32_t difatCount = (inDifat + 126) / 127;
    for (uint32_t d = 0; d < difatCount; ++d) {
        std::string sector(512, '\xFF');
        for (uint32_t j = 0; j < 127 && next < kHole + kExtra; ++j)
            put32(sector, 4 * j, next++);
        put32(sector, 508, d + 1 < difatCount ? firstDifat + d + 1 : 0xFFFFFFFE);
        file += sector;
    }
    put32(file, 0x2C, fatCount + kExtra);
    put32(file, 0x44, firstDifat);
    put32(file, 0x48, difatCount);
}

struct Row {
    const char* label;
    Patch patch;
    std::map<Property, std::string> values;  // none: opened and read only
    const char* refusal;                     // nullptr: no refusal, values read back by olefile
    uint64_t claimedSize = 0;                // the file is extended to it, as a hole
};

TEST(HostileCompoundFiles, AreRefusedWithTheirReasonOrEditedRight) {
    const std::string longCompany(1500, 'C');
    const Patch unchanged = [](std::string&) {};
    const Row rows[] = {
        {"a Title of 65,534 characters: the longest that readers take",
         unchanged,
         {{Property::Title, std::string(65534, 'T')}, {Property::Company, "c"}},
         nullptr},
        {"a Title of 65,535 characters",
         unchanged,
         {{Property::Title, std::string(65535, 'T')}},
         "the Title is too long for a compound file: stored, it takes 65536 bytes with its "
         "closing null, and readers take at most 65535"},
        {"a Company of 17 MB",
         unchanged,
         {{Property::Company, std::string(17 << 20, 'C')}},
         "the Company is too long for a compound file"},
        {"a second summary stream",
         rename(u"\x05"
                u"DocumentSummaryInformation",
                u"\x05SummaryInformation"),
         {{Property::Title, "t"}},
         "the storage \"Root Entry\" holds two entries named \"\\005SummaryInformation\""},
        {"names equal but for case",
         rename(u"Pictures",
                u"\x01"
                u"COMPOBJ"),
         {{Property::Title, "t"}},
         "holds two entries named \"\\001"},
        {"names equal but for Greek case",
         [](std::string& file) {
             rename(u"Pictures", u"σχήμα")(file);
             rename(
                 u"\x01"
                 u"CompObj",
                 u"ΣΧΉΜΑ")(file);
         },
         {{Property::Title, "t"}},
         "the storage \"Root Entry\" holds two entries named \""},
        {"only a header",
         [](std::string& file) { file.resize(512); },
         {{Property::Title, "t"}},
         "the compound file is damaged (it is cut short: it holds only its header)"},
        {"a property id twice in a section",
         doubleAPropertyId,
         {{Property::Title, "t"}},
         "the summary information is damaged (property 1 appears twice in one section)"},
        {"small streams past the stated mini stream",
         shortMiniStream,
         {{Property::Company, longCompany}, {Property::Category, "Категория"}},
         nullptr},
        {"a 64 GiB sparse file with a million FAT sectors claimed",
         hugeSparseFat,
         {},
         nullptr,
         uint64_t{64} << 30},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        ScratchFolder dir{"cfb"};
        const auto file = dir.path() / "hostile.ppt";
        std::string bytes = readAll(cfbFile("deck.ppt"));
        row.patch(bytes);
        std::ofstream(file, std::ios::binary) << bytes;
        if (row.claimedSize)
            std::filesystem::resize_file(file, row.claimedSize);
        // Every row takes well under a second.
        const std::string refusal = watchdog::refusalOf([&] {
            auto doc = engine::openDocument(file.string());
            for (Property p : engine::kMainProperties)
                (void)doc->property(p);
            for (const auto& [p, v] : row.values)
                doc->setProperty(p, v);
            if (!row.values.empty())
                doc->save(std::chrono::system_clock::now());
        });
        if (row.refusal) {
            EXPECT_NE(refusal.find(row.refusal), std::string::npos) << "[" << refusal << "]";
            EXPECT_TRUE(readAll(file) == bytes);
            continue;
        }
        EXPECT_EQ(refusal, "");
        for (const auto& [p, v] : row.values)
            EXPECT_EQ(oleField(file, "properties." + std::string(engine::propertyName(p))), v);
        if (!row.values.empty()) {
            // Nothing staged the last-saved date: the summary changes only with the Title.
            EXPECT_EQ(oleChangedStreams(cfbFile("deck.ppt"), file),
                      row.values.contains(Property::Title)
                          ? "DocumentSummaryInformation SummaryInformation"
                          : "DocumentSummaryInformation");
            EXPECT_EQ(oleField(file, "streams.\x05SummaryInformation.string_problems"), "[]");
        }
    }
}

}  // namespace

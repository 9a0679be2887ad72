/*
 * Tests the engine's ZIP layer against archives written by Python's zipfile: how entry names are
 * folded, how the central directory and entries are read, how damaged archives and bad checksums
 * are refused, how entries are found by folded name, the cap on metadata reads, and how central
 * records are rewritten when an entry moves. Archives are built in a scratch folder by pythonZip,
 * opened as a SourceFile and read with readDirectory. The resulting Directory then goes to
 * readEntry or to an EntryIndex. The last test builds central records by hand with centralEntry
 * and reads fields back with little.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

#include "engine/core/errors.h"
#include "engine/io/file_io.h"
#include "engine/zip/archive.h"
#include "engine/zip/entry_index.h"
#include "engine_test_support.h"

namespace {

namespace zip = engine::zip;
using namespace testsupport;

// Writes an archive with Python's zipfile, an independent writer: `entries` is a Python
// expression for a list of (name, bytes, deflated), `comment` the archive's comment.
fs::path pythonZip(const fs::path& path, const std::string& entries,
                   const std::string& comment = {}) {
    // The script is passed with -c, with the archive path as argv[1] and the comment as argv[2].
    // `entries` is pasted into the script's source, so it must be a valid Python expression. The
    // comment is encoded to bytes before it is stored.
    output(quoted(QUORVANE_PYTHON) + " -c " +
           quoted("import sys, zipfile\n"
                  "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                  "    z.comment = sys.argv[2].encode()\n"
                  "    for name, data, deflated in " +
                  entries +
                  ":\n"
                  "        z.writestr(name, data, zipfile.ZIP_DEFLATED if deflated else "
                  "zipfile.ZIP_STORED)\n") +
           " " + quoted(path.string()) + " " + quoted(comment));
    return path;
}

// Concatenates `times` copies of `text`; zero copies give an empty string.
std::string repeated(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// Each pair is a raw entry name and what lenientName folds it to. Backslashes become slashes,
// leading and repeated slashes and "." steps drop out, valid percent escapes are decoded, and the
// result is lower-cased.
TEST(ZipNames, LenientNamesFoldWhatLenientReadersFold) {
    const std::pair<std::string, std::string> cases[] = {
        {"docProps/core.xml", "docprops/core.xml"},
        {"\\docProps\\.\\core.xml", "docprops/core.xml"},
        {"/a//b/./C%2Exml", "a/b/c.xml"},
        {"a%20b.xml", "a b.xml"},
        {"a%2", "a%2"},          // too short to be an escape
        {"%zz.xml", "%zz.xml"},  // not hex
        {"a/../b", "a/../b"},    // ".." is a name here, not a step up
        {"", ""},
    };
    for (const auto& [name, lenient] : cases)
        EXPECT_EQ(zip::lenientName(name), lenient) << name;
    // percentDecoded on its own decodes %2F into a slash and %41 into "A", and keeps the case of
    // what it decodes.
    EXPECT_EQ(zip::percentDecoded("a%2Fb%41"), "a/bA");
}

// The directory as an independent writer made it: names, methods, sizes, where each entry's
// data lies, the comment, and what stands after the end record.
TEST(ZipDirectory, ReadsWhatAnotherWriterWrote) {
    ScratchFolder scratch("zip");
    // The C++ literal puts two backslashes into the Python source, which Python reads as one. The
    // second entry's name therefore holds a real backslash and a literal %20.
    const fs::path path = pythonZip(scratch.path() / "a.zip",
                                    "[('docProps/core.xml', '<core/>' * 40, True), "
                                    "('Docs\\\\A%20b.xml', 'stored', False), ('empty', '', True)]",
                                    "a comment");
    // Appends four bytes after the end record; readDirectory must keep them as `trailing` rather
    // than refuse the archive.
    std::ofstream(path, std::ios::binary | std::ios::app) << "tail";
    const auto file = engine::SourceFile::open(path);
    const zip::Directory dir = zip::readDirectory(*file);
    ASSERT_EQ(dir.entries.size(), 3u);
    EXPECT_EQ(dir.entries[0].name, "docProps/core.xml");
    EXPECT_EQ(dir.entries[0].method, 8);
    // Forty copies of the seven-byte "<core/>" make 280 bytes, and deflate must shrink that
    // repetition.
    EXPECT_EQ(dir.entries[0].uncompressedSize, 280u);
    EXPECT_LT(dir.entries[0].compressedSize, 280u);
    EXPECT_EQ(dir.entries[1].name, "Docs\\A%20b.xml");
    EXPECT_EQ(dir.entries[1].method, 0);
    // The stored entry's local record ends exactly where the next local header begins, so
    // localLength covers everything from its local header to its last data byte.
    EXPECT_EQ(dir.entries[1].localOffset + dir.entries[1].localLength, dir.entries[2].localOffset);
    EXPECT_EQ(std::string(dir.comment.begin(), dir.comment.end()), "a comment");
    EXPECT_EQ(std::string(dir.trailing.begin(), dir.trailing.end()), "tail");
    EXPECT_FALSE(dir.zip64);
    // dataOffset is the file position of the entry's raw bytes, past its local header; for a
    // stored entry those bytes are the content itself.
    EXPECT_EQ(readAll(path).substr(dir.entries[1].dataOffset, 6), "stored");
    EXPECT_EQ(zip::readEntry(*file, dir.entries[0]), repeated("<core/>", 40));
    // An empty deflated entry reads back as an empty string.
    EXPECT_EQ(zip::readEntry(*file, dir.entries[2]), "");
}

// A damaged archive is refused, whatever part of it is damaged.
TEST(ZipDirectory, RefusesDamagedArchives) {
    ScratchFolder scratch("zip");
    const fs::path good = pythonZip(scratch.path() / "good.zip",
                                    "[('a.xml', '<a/>' * 50, True), ('b.xml', 'bee', False)]");
    const std::string bytes = readAll(good);
    // The end record is the last 22 bytes (no comment); its central offset is at +16.
    const size_t end = bytes.size() - 22;
    // Each case spoils a copy of the good archive in a different place, and every one must make
    // readDirectory throw FormatError.
    const std::pair<const char*, std::function<std::string(std::string)>> cases[] = {
        {"cut in half", [](std::string b) { return b.substr(0, b.size() / 2); }},
        {"not a zip", [](std::string) { return std::string("just text, no archive at all"); }},
        {"central offset past the end",
         [end](std::string b) {
             // The end record's central offset is four little-endian bytes at +16, so +19 is its
             // top byte. Writing 0x7f there makes the offset at least 0x7F000000, far beyond this
             // small file.
             b[end + 19] = '\x7f';
             return b;
         }},
        {"first local header overwritten",
         [](std::string b) {
             // Only the first signature byte of the first local header changes and the central
             // directory stays intact, so readDirectory must be checking local headers as well.
             b[0] = 'X';
             return b;
         }},
    };
    for (const auto& [what, spoil] : cases) {
        const fs::path path = scratch.path() / "spoilt.zip";
        // Truncating on each case keeps no bytes from the previous spoilt file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << spoil(bytes);
        EXPECT_THROW(zip::readDirectory(*engine::SourceFile::open(path)), engine::FormatError)
            << what;
    }
    // An entry whose bytes do not match its checksum is refused when it is read.
    std::string spoilt = bytes;
    const auto file = engine::SourceFile::open(good);
    const zip::Directory dir = zip::readDirectory(*file);
    // b.xml is stored, so its first content byte sits at dataOffset. Changing "b" to "B" leaves
    // every header valid and makes only the CRC wrong.
    spoilt[dir.entries[1].dataOffset] = 'B';
    std::ofstream(scratch.path() / "crc.zip", std::ios::binary) << spoilt;
    const auto crc = engine::SourceFile::open(scratch.path() / "crc.zip");
    try {
        // readDirectory on the spoilt file must still succeed. Only readEntry may throw, and its
        // description must quote the entry's name.
        zip::readEntry(*crc, zip::readDirectory(*crc).entries[1]);
        ADD_FAILURE() << "read";
    } catch (const engine::FormatError& e) {
        EXPECT_EQ(e.code(), engine::Error::Damaged);
        EXPECT_NE(e.description().find("\"b.xml\""), std::string::npos) << e.description();
    }
}

TEST(ZipEntryIndex, FindsEntriesByTheirLenientNames) {
    ScratchFolder scratch("zip");
    const fs::path path =
        pythonZip(scratch.path() / "a.zip",
                  "[('docProps/core.xml', '<core/>', True), ('Docs\\\\A%20b.xml', 'b', False)]");
    const auto file = engine::SourceFile::open(path);
    // The index takes the open file, the directory and the naming rule. Queries are folded by the
    // same rule, so case, a leading slash, backslashes and %20 all match.
    const zip::EntryIndex index(file, zip::readDirectory(*file), zip::lenientName);
    EXPECT_EQ(index.find("DOCPROPS/CORE.XML"), 0u);
    EXPECT_EQ(index.find("/docs/a b.xml"), 1u);
    EXPECT_EQ(index.find("docProps/app.xml"), std::nullopt);
    EXPECT_FALSE(index.clash());
    EXPECT_EQ(index.readMetadata(0), "<core/>");
    // entry() still returns the name exactly as stored, unfolded.
    EXPECT_EQ(index.entry(1).name, "Docs\\A%20b.xml");
}

TEST(ZipEntryIndex, TellsEntriesThatTheRuleMakesOne) {
    ScratchFolder scratch("zip");
    const fs::path path =
        pythonZip(scratch.path() / "a.zip",
                  "[('x.xml', 'x', False), ('a.xml', '1', False), ('b.xml', 'b', False), "
                  "('A.XML', '2', False)]");
    const auto file = engine::SourceFile::open(path);
    // The entries sit at indexes 0 to 3. a.xml and A.XML both fold to "a.xml", so the clash
    // reported is the pair of indexes 1 and 3.
    const zip::EntryIndex lenient(file, zip::readDirectory(*file), zip::lenientName);
    ASSERT_TRUE(lenient.clash());
    EXPECT_EQ(*lenient.clash(), std::make_pair(size_t{1}, size_t{3}));
    // Under a rule that keeps case, the two are different entries.
    const zip::EntryIndex exact(file, zip::readDirectory(*file),
                                [](std::string_view name) { return std::string(name); });
    EXPECT_FALSE(exact.clash());
    EXPECT_EQ(exact.find("A.XML"), 3u);
}

// Metadata is read into memory only up to its cap; a larger entry is refused, not read.
TEST(ZipEntryIndex, RefusesMetadataPastItsCap) {
    ScratchFolder scratch("zip");
    // The cap is spliced into the Python expression as a decimal number, so the two entries hold
    // exactly cap and cap + 1 spaces.
    const std::string cap = std::to_string(zip::kMaxMetadataEntry);
    const fs::path path = pythonZip(
        scratch.path() / "big.zip",
        "[('at.xml', b' ' * " + cap + ", True), ('past.xml', b' ' * (" + cap + " + 1), True)]");
    const auto file = engine::SourceFile::open(path);
    const zip::EntryIndex index(file, zip::readDirectory(*file), zip::lenientName);
    // An entry of exactly the cap is read whole.
    EXPECT_EQ(index.readMetadata(0).size(), zip::kMaxMetadataEntry);
    try {
        // One byte over the cap must throw Damaged.
        index.readMetadata(1);
        ADD_FAILURE() << "read";
    } catch (const engine::FormatError& e) {
        EXPECT_EQ(e.code(), engine::Error::Damaged);
    }
}

// Builds an in-memory central directory record for "a.xml". The 46-byte fixed part has the PK\1\2
// signature, version needed 20 at +6, name length 5 at +28, extra length at +30 and the 32-bit
// local header offset, little-endian, at +42. The name and the extra bytes follow; every other
// field stays zero.
zip::Entry centralEntry(uint32_t offsetField, const std::vector<unsigned char>& extra) {
    zip::Entry e;
    e.name = "a.xml";
    e.central.assign(46, 0);
    e.central[0] = 'P', e.central[1] = 'K', e.central[2] = 1, e.central[3] = 2;
    e.central[6] = 20;
    e.central[28] = 5;
    e.central[30] = static_cast<unsigned char>(extra.size());
    for (int i = 0; i < 4; ++i)
        e.central[42 + i] = static_cast<unsigned char>(offsetField >> (8 * i));
    e.central.insert(e.central.end(), e.name.begin(), e.name.end());
    e.central.insert(e.central.end(), extra.begin(), extra.end());
    return e;
}

// Reads `bytes` little-endian bytes starting at `at`, highest byte first so that each shift makes
// room. For example, {0x34, 0x12} read from 0 with 2 bytes gives 0x1234.
uint64_t little(const std::vector<unsigned char>& b, size_t at, int bytes) {
    uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

TEST(CentralRecords, MoveWithTheirEntries) {
    // A plain record: only the 32-bit offset changes.
    auto plain = centralEntry(100, {});
    // Below 4 GiB the record keeps its size, and only the field at +42 is rewritten.
    auto moved = zip::relocatedCentralRecord(plain, 200);
    EXPECT_EQ(moved.size(), plain.central.size());
    EXPECT_EQ(little(moved, 42, 4), 200u);

    // An offset past 4 GiB moves into a new zip64 field.
    auto grown = zip::relocatedCentralRecord(plain, 0x100000000ull);
    // The name ends at 46 + 5 = 51, so the new zip64 field starts there. It holds a 2-byte id, a
    // 2-byte size and the 8-byte offset, 12 bytes in all, which puts the offset at 51 + 4 = 55.
    ASSERT_EQ(grown.size(), plain.central.size() + 12);
    // 0xFFFFFFFF in the 32-bit field says that the real offset is in the zip64 field.
    EXPECT_EQ(little(grown, 42, 4), 0xFFFFFFFFu);
    EXPECT_EQ(little(grown, 30, 2), 12u);
    EXPECT_EQ(little(grown, 51, 2), 1u) << "zip64 field id";
    EXPECT_EQ(little(grown, 55, 8), 0x100000000ull);
    // A record that uses zip64 must need at least version 45.
    EXPECT_GE(little(grown, 6, 2), 45u);

    // A record whose offset already lives in its zip64 field keeps its layout.
    std::vector<unsigned char> zip64 = {1, 0, 8, 0, 100, 0, 0, 0, 0, 0, 0, 0, 0xAB, 0xCD, 0, 0};
    // The offset field already holds 0xFFFFFFFF, so the new offset must be written into the
    // existing extra field in place, without growing the record.
    auto deferred = centralEntry(0xFFFFFFFF, zip64);
    auto updated = zip::relocatedCentralRecord(deferred, 0x123456789ull);
    ASSERT_EQ(updated.size(), deferred.central.size());
    EXPECT_EQ(little(updated, 55, 8), 0x123456789ull);
    // Byte 63 = 55 + 8 is the first byte after the 8-byte offset, and it must still hold 0xAB.
    EXPECT_EQ(updated[63], 0xAB) << "other extra data stays";
}

}  // namespace

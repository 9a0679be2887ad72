#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/io/output_file.h"

// The zip container as far as a save needs it: where every entry's bytes lie, so that entries
// that do not change are copied verbatim, and the records that must be rebuilt around them.
namespace engine::zip {

using Bytes = std::vector<unsigned char>;

// Entries that hold metadata (property parts, manifests, content types, relationships) are
// small; a larger one is not trusted into memory, nor written.
inline constexpr uint64_t kMaxMetadataEntry = 16u << 20;

struct Entry {
    std::string name;  // as stored, not decoded
    uint16_t flags = 0;
    uint16_t method = 0;
    uint16_t versionMadeBy = 0;
    uint32_t externalAttributes = 0;
    uint32_t crc = 0;
    uint64_t compressedSize = 0;
    uint64_t uncompressedSize = 0;
    uint64_t localOffset = 0;
    // The local record: header, data and data descriptor, up to whatever follows it.
    uint64_t localLength = 0;
    uint64_t dataOffset = 0;  // where the data starts, after the local header
    Bytes central;            // the central directory record exactly as stored
};

struct Directory {
    std::vector<Entry> entries;
    uint64_t dataStart = 0;  // bytes before the first entry (kept as they are)
    uint64_t centralOffset = 0;
    Bytes comment;
    Bytes trailing;      // stray bytes after the end record, kept as they are
    bool zip64 = false;  // the archive carries zip64 end records
};

// Reads the end records and the central directory and locates every local record.
// Throws FormatError (Damaged) when the structure is inconsistent.
Directory readDirectory(const SourceFile& file);

// Whether the file ends with a zip archive's central directory and end record, as a zip
// package after other data (a self-extracting archive, say) does.
bool endsWithArchive(const SourceFile& file);

// The bytes of an entry, inflated and checked against the size and checksum its central
// record states. Throws FormatError (Damaged) when they cannot be read as stated.
std::string readEntry(const SourceFile& file, const Entry& entry);

// The central record of a copied entry, pointed at its new local header. A zip64 offset
// field is added only when the new offset needs one, so an unmoved record stays identical.
Bytes relocatedCentralRecord(const Entry& entry, uint64_t newOffset);

// Writes an archive entry by entry.
class Writer {
  public:
    explicit Writer(OutputFile& out) : out_(out) {}

    void copyRaw(const SourceFile& file, uint64_t offset, uint64_t length) {
        out_.copyFrom(file, offset, length);
    }
    // The entry's local record copied verbatim.
    void copyEntry(const SourceFile& file, const Entry& entry);
    // A new stored entry. `replacing` lends the name's encoding flag and the file attributes.
    void addStored(const std::string& name, std::string_view data, uint32_t dosDateTime,
                   const Entry* replacing);
    // The central directory and end records with the original's comment and trailing bytes;
    // zip64 records when needed or when the original carried them.
    void finish(const Directory& original);

  private:
    OutputFile& out_;
    Bytes central_;
    uint64_t count_ = 0;
};

// Writes `original` again with some entries' data replaced (each as a new stored entry, by
// index) and new stored entries added at the end; every other entry is copied verbatim, in
// its order. New entries get `dosDateTime`, and replaced ones too unless `keepTimes` keeps
// the times they had (a save that leaves the document's dates as they were).
struct Edits {
    std::map<size_t, std::string> replaced;
    std::vector<std::pair<std::string, std::string>> added;  // name, data
    std::set<size_t> removed;                                // entries left out
    bool keepTimes = false;
};
void rewrite(OutputFile& out, const SourceFile& file, const Directory& original, const Edits& edits,
             uint32_t dosDateTime);

// A time as the zip format stores it (local time, two-second steps).
uint32_t dosDateTime(std::time_t time);

}  // namespace engine::zip

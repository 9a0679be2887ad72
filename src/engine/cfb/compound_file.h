#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/io/output_file.h"

namespace engine::cfb {

using Bytes = std::vector<unsigned char>;

inline constexpr uint32_t kNoStream = 0xFFFFFFFF;
inline constexpr uint32_t kFree = 0xFFFFFFFF;
inline constexpr uint32_t kEnd = 0xFFFFFFFE;
inline constexpr uint32_t kFatSector = 0xFFFFFFFD;
inline constexpr uint32_t kDifatSector = 0xFFFFFFFC;
inline constexpr uint32_t kMaxRegular = 0xFFFFFFFA;
inline constexpr uint32_t kMiniSize = 64;
inline constexpr uint64_t kMiniCutoff = 4096;
inline constexpr uint32_t kEntrySize = 128;
inline constexpr size_t kHeaderSlots = 109;
inline constexpr uint8_t kStorage = 1;
inline constexpr uint8_t kStream = 2;
inline constexpr uint8_t kRoot = 5;
inline constexpr uint8_t kRed = 0;
inline constexpr uint8_t kBlack = 1;

// One 128-byte directory entry. Fields that we never change (CLSID, state bits, times)
// stay in `raw` and are written back as they were.
struct DirEntry {
    std::u16string name;
    uint8_t type = 0;   // 0 unused, 1 storage, 2 stream, 5 root
    uint8_t color = 1;  // 0 red, 1 black
    uint32_t left = kNoStream;
    uint32_t right = kNoStream;
    uint32_t child = kNoStream;
    uint32_t start = 0;
    uint64_t size = 0;
    std::array<unsigned char, 128> raw{};
};

// The allocation tables and directory of a compound file: what a save edits. The FAT itself
// is read a sector at a time, as chains reach it (see CompoundFile::fatPage).
struct Tables {
    std::vector<uint32_t> fatSectors;    // where the FAT itself lives, in order
    std::vector<uint32_t> difatSectors;  // DIFAT sectors beyond the header's 109 slots
    std::vector<uint32_t> miniFat;
    std::vector<uint32_t> miniFatChain;
    std::vector<uint32_t> directoryChain;
    std::vector<uint32_t> miniStreamChain;  // the root entry's chain
    std::vector<DirEntry> entries;
    uint32_t sectorEnd = 0;  // first sector number past the end of the file
    uint32_t miniEnd = 0;    // first mini sector past every one in use or within the size
};

// Sector numbers, held in blocks of 4096 so that memory follows the sectors actually seen.
class SectorSet {
  public:
    bool insert(uint32_t sector);  // false when it was there already

  private:
    std::unordered_map<uint32_t, std::bitset<4096>> blocks_;
};

// The entry named `name` among the members of one storage's tree (`tree`: its child link),
// matched as MS-CFB compares names. The tree is searched whole: trees written by some programs
// are not in name order.
std::optional<uint32_t> findEntry(const std::vector<DirEntry>& entries, uint32_t tree,
                                  std::u16string_view name);

// A compound file (MS-CFB, versions 3 and 4) opened read-only. Opening checks the whole
// structure: every FAT, miniFAT and DIFAT chain and the directory tree, so that later reads
// and the save can trust it. Streams are read on demand; nothing else is loaded.
class CompoundFile {
  public:
    // Throws FormatError (Damaged) when the container cannot be trusted.
    explicit CompoundFile(std::shared_ptr<const SourceFile> file);

    const SourceFile& file() const { return *file_; }

    // A stream or storage directly under the root, matched as MS-CFB compares names.
    std::optional<uint32_t> find(std::u16string_view name) const {
        return findEntry(tables_.entries, tables_.entries[0].child, name);
    }
    const DirEntry& entry(uint32_t id) const { return tables_.entries[id]; }
    // Reads at most `limit` bytes from the start of a stream.
    Bytes read(uint32_t id, uint64_t limit = UINT64_MAX) const;

    // Writes the original file with `streams` (root-level name -> new contents) replaced or
    // created: the original bytes are copied, changed sectors patched, new ones appended.
    void write(OutputFile& out, const std::map<std::u16string, Bytes>& streams) const;

  private:
    friend class Editor;

    uint64_t sectorOffset(uint32_t sector) const {
        return (static_cast<uint64_t>(sector) + 1) << sectorShift_;
    }
    uint32_t sectorSize() const { return 1u << sectorShift_; }
    uint64_t fatEntries() const { return uint64_t{tables_.fatSectors.size()} * (sectorSize() / 4); }
    // One sector's worth of the FAT, read on first use.
    const std::vector<uint32_t>& fatPage(size_t index) const;
    uint32_t fatNext(uint32_t sector) const {
        return fatPage(sector / (sectorSize() / 4))[sector % (sectorSize() / 4)];
    }
    // Where a mini stream unit lies in the file, through the mini stream's own chain.
    uint64_t miniOffset(const std::vector<uint32_t>& miniStreamChain, uint32_t unit) const;
    std::vector<uint32_t> fatChain(uint32_t start, SectorSet& owned, const char* what) const;
    void readSector(uint32_t sector, unsigned char* into) const;
    void readHeader();
    void loadFat(SectorSet& owned);
    void loadDirectory(SectorSet& owned);
    void checkTree(SectorSet& owned);

    std::shared_ptr<const SourceFile> file_;
    uint16_t majorVersion_ = 3;
    uint16_t sectorShift_ = 9;
    std::array<unsigned char, 512> header_{};
    Tables tables_;
    mutable std::vector<std::vector<uint32_t>> fatPages_;  // empty until first read
};

// MS-CFB name order: shorter names first, then code unit by code unit, upper-cased.
int compareNames(std::u16string_view a, std::u16string_view b);

}  // namespace engine::cfb

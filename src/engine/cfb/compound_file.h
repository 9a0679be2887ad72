#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/safe_save.h"

namespace engine::cfb {

using Bytes = std::vector<unsigned char>;

inline constexpr uint32_t kNoStream = 0xFFFFFFFF;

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

// The allocation tables and directory of a compound file: what a save edits.
struct Tables {
    std::vector<uint32_t> fat;
    std::vector<uint32_t> fatSectors;    // where the FAT itself lives, in order
    std::vector<uint32_t> difatSectors;  // DIFAT sectors beyond the header's 109 slots
    std::vector<uint32_t> miniFat;
    std::vector<uint32_t> miniFatChain;
    std::vector<uint32_t> directoryChain;
    std::vector<uint32_t> miniStreamChain;  // the root entry's chain
    std::vector<DirEntry> entries;
    uint32_t sectorEnd = 0;  // first sector number past the end of the file
};

// A compound file (MS-CFB, versions 3 and 4) opened read-only. Opening checks the whole
// structure: every FAT, miniFAT and DIFAT chain and the directory tree, so that later reads
// and the save can trust it. Streams are read on demand; nothing else is loaded.
class CompoundFile {
  public:
    // Throws FormatError (Damaged) when the container cannot be trusted.
    explicit CompoundFile(std::shared_ptr<const SourceFile> file);

    const SourceFile& file() const { return *file_; }

    // A stream or storage directly under the root, matched as MS-CFB compares names.
    std::optional<uint32_t> find(std::u16string_view name) const;
    const DirEntry& entry(uint32_t id) const { return tables_.entries[id]; }
    // Reads at most `limit` bytes from the start of a stream.
    Bytes read(uint32_t id, uint64_t limit = UINT64_MAX) const;
    uint16_t majorVersion() const { return majorVersion_; }

    // Writes the original file with `streams` (root-level name -> new contents) replaced or
    // created: the original bytes are copied, changed sectors patched, new ones appended.
    void write(OutputFile& out, const std::map<std::u16string, Bytes>& streams) const;

  private:
    friend class Editor;

    uint64_t sectorOffset(uint32_t sector) const {
        return (static_cast<uint64_t>(sector) + 1) << sectorShift_;
    }
    uint32_t sectorSize() const { return 1u << sectorShift_; }
    std::vector<uint32_t> chain(const std::vector<uint32_t>& table, uint32_t start,
                                std::vector<bool>& owned, const char* what) const;
    void readSector(uint32_t sector, unsigned char* into) const;
    void readHeader();
    void loadFat(std::vector<bool>& owned);
    void loadDirectory(std::vector<bool>& owned);
    void checkTree(std::vector<bool>& owned);

    std::shared_ptr<const SourceFile> file_;
    uint64_t fileSize_ = 0;
    uint16_t majorVersion_ = 3;
    uint16_t sectorShift_ = 9;
    std::array<unsigned char, 512> header_{};
    Tables tables_;
};

// MS-CFB name order: shorter names first, then code unit by code unit, upper-cased.
int compareNames(std::u16string_view a, std::u16string_view b);

}  // namespace engine::cfb

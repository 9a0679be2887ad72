/*
 * Opens an MS-CFB compound file read-only, checks all of its structure and reads its streams. The
 * constructor runs readHeader, loadFat, loadDirectory and checkTree in that order. One SectorSet
 * is passed through all of them, so that any sector claimed by two chains, whether DIFAT, FAT,
 * directory, mini FAT, mini stream or stream, or claimed twice by one chain, is reported as
 * damage. FAT sectors are read only when a chain first reaches them and are cached in fatPages_.
 * read then follows the already checked chains, and each failure throws through damaged.
 */
#include "engine/cfb/compound_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "engine/cfb/upper_case_table.h"
#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"
#include "engine/io/little_endian.h"

namespace engine::cfb {

namespace {

using le::get16;
using le::get32;
using le::get64;

constexpr std::array<unsigned char, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0,
                                                     0xA1, 0xB1, 0x1A, 0xE1};

[[noreturn]] void damaged(const std::string& why) {
    fail(Error::Damaged, engine::format(_("the compound file is damaged (%s)"), why.c_str()));
}

// Unicode's simple upper-case mapping, code unit by code unit, as MS-CFB compares names.
char16_t upper(char16_t c) {
    // upper_bound finds the first run that starts after c, so the run before it is the last one
    // starting at or before c.
    const auto run =
        std::upper_bound(kUpperCaseRuns.begin(), kUpperCaseRuns.end(), c,
                         [](char16_t x, const UpperCaseRun& r) { return x < r.first; });
    if (run == kUpperCaseRuns.begin())
        return c;
    const UpperCaseRun& r = *std::prev(run);
    // A run covers first to last in steps of `step`, so a code unit past the run or off its step
    // is left unchanged.
    if (c > r.last || (c - r.first) % r.step != 0)
        return c;
    return static_cast<char16_t>(c + r.delta);
}

void readAt(const SourceFile& file, uint64_t offset, unsigned char* into, size_t length) {
    // readUpTo reports how many bytes it got, and the remainder of the request is zero-filled.
    const size_t n = file.readUpTo(offset, into, length);
    // A last sector cut short reads as zeros, as other readers do.
    std::memset(into + n, 0, length - n);
}

}  // namespace

// Length decides first, so "a" sorts before "AB" even though 'a' upper-cases to 'A'.
int compareNames(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = upper(a[i]), y = upper(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// The order matters: loadFat needs sectorEnd from the header, the directory is reached through the
// FAT, and checkTree needs the mini FAT and the mini stream chain.
CompoundFile::CompoundFile(std::shared_ptr<const SourceFile> file) : file_(std::move(file)) {
    readHeader();
    SectorSet owned;
    loadFat(owned);
    loadDirectory(owned);
    checkTree(owned);
}

void CompoundFile::readHeader() {
    const uint64_t fileSize = file_->size();
    if (fileSize < header_.size())
        damaged(_("it is shorter than its header"));
    readAt(*file_, 0, header_.data(), header_.size());
    if (!std::equal(kSignature.begin(), kSignature.end(), header_.begin()))
        damaged(_("the signature is wrong"));
    majorVersion_ = get16(&header_[0x1A]);
    sectorShift_ = get16(&header_[0x1E]);
    if (get16(&header_[0x1C]) != 0xFFFE)
        damaged(_("the byte order mark is wrong"));
    // Version 3 uses 512-byte sectors (shift 9) and version 4 uses 4096-byte sectors (shift 12);
    // no other pairing is accepted.
    if (!((majorVersion_ == 3 && sectorShift_ == 9) || (majorVersion_ == 4 && sectorShift_ == 12)))
        damaged(_("unknown version or sector size"));
    // A mini sector shift of 6 gives 64-byte mini sectors, matching kMiniSize.
    if (get16(&header_[0x20]) != 6 || get32(&header_[0x38]) != kMiniCutoff)
        damaged(_("unknown mini sector size or cutoff"));
    // The header takes a whole sector, so a version 4 file needs at least 4096 bytes even though
    // the header fields fit in 512.
    if (fileSize < sectorSize())
        damaged(_("it is shorter than its header"));
    if (fileSize == sectorSize())
        damaged(_("it is cut short: it holds only its header"));
    // Rounds up, so a partial last sector counts: with 512-byte sectors and 1700 bytes, (1188 +
    // 511) / 512 = 3 sectors, and the cut-short one reads as zero-filled.
    uint64_t sectors = (fileSize - sectorSize() + sectorSize() - 1) / sectorSize();
    // Keeping the count within kMaxRegular keeps every real sector number below the special values
    // kFatSector, kEnd and kFree.
    if (sectors > kMaxRegular)
        damaged(_("it is too large"));
    tables_.sectorEnd = static_cast<uint32_t>(sectors);
}

// Sector n starts at (n + 1) << shift because the header fills the first sector-sized slot.
void CompoundFile::readSector(uint32_t sector, unsigned char* into) const {
    readAt(*file_, sectorOffset(sector), into, sectorSize());
}

bool SectorSet::insert(uint32_t sector) {
    // The high bits choose a 4096-bit block and the low 12 bits choose the bit, so sector 5000 is
    // bit 904 of block 1.
    auto& block = blocks_[sector >> 12];
    if (block.test(sector & 4095))
        return false;
    block.set(sector & 4095);
    return true;
}

namespace {

// Follows a chain through a table, claiming each sector for it; `limit` is the first sector
// past what the table and the file hold.
template <class Next>
std::vector<uint32_t> claimChain(uint32_t start, uint64_t limit, Next next, SectorSet& owned,
                                 const char* what) {
    std::vector<uint32_t> sectors;
    // kEnd ends the chain. Since limit never exceeds kMaxRegular, any other special value such as
    // kFree fails the limit check, and the owned set ensures that a looping chain stops.
    for (uint32_t s = start; s != kEnd; s = next(s)) {
        if (s >= limit)
            // TRANSLATORS: %s is the chain's owner, "of the directory", "of a stream", ...
            damaged(engine::format(_("the sector chain %s leaves the file"), _(what)));
        if (!owned.insert(s))
            damaged(
                engine::format(_("the sector chain %s loops or crosses another chain"), _(what)));
        sectors.push_back(s);
    }
    return sectors;
}

}  // namespace

std::vector<uint32_t> CompoundFile::fatChain(uint32_t start, SectorSet& owned,
                                             const char* what) const {
    // Bounding the chain by both the file and the FAT's entry count keeps fatNext from reading
    // past the loaded FAT pages.
    return claimChain(
        start, std::min<uint64_t>(tables_.sectorEnd, fatEntries()),
        [&](uint32_t s) { return fatNext(s); }, owned, what);
}

const std::vector<uint32_t>& CompoundFile::fatPage(size_t index) const {
    std::vector<uint32_t>& page = fatPages_.at(index);
    // A loaded page holds sectorSize / 4 entries and is never empty, so an empty page has not been
    // read yet.
    if (page.empty()) {
        Bytes sector(sectorSize());
        readSector(tables_.fatSectors[index], sector.data());
        page.resize(sectorSize() / 4);
        for (size_t j = 0; j < page.size(); ++j)
            page[j] = get32(&sector[4 * j]);
    }
    return page;
}

uint64_t CompoundFile::miniOffset(const std::vector<uint32_t>& miniStreamChain,
                                  uint32_t unit) const {
    // With 512-byte sectors, unit 9 lies at byte 576 of the mini stream, which is byte 64 of the
    // chain's second sector.
    const uint64_t at = uint64_t{unit} * kMiniSize;
    const uint64_t index = at >> sectorShift_;
    if (index >= miniStreamChain.size())
        damaged(_("a small stream lies outside the mini stream"));
    return sectorOffset(miniStreamChain[index]) + (at & (sectorSize() - 1));
}

void CompoundFile::loadFat(SectorSet& owned) {
    const uint32_t perSector = sectorSize() / 4;
    const uint32_t fatCount = get32(&header_[0x2C]);
    // A FAT far larger than the file could need is a lie that would cost memory.
    if (fatCount > 2 * (tables_.sectorEnd / perSector) + 8)
        damaged(_("the allocation table is larger than the file"));
    auto& fatSectors = tables_.fatSectors;
    // The first 109 FAT sector numbers come from the header; only the rest come from the DIFAT
    // chain.
    for (size_t i = 0; i < kHeaderSlots && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(get32(&header_[0x4C + 4 * i]));
    Bytes sector(sectorSize());
    uint32_t next = get32(&header_[0x44]);
    while (fatSectors.size() < fatCount) {
        if (next >= tables_.sectorEnd)
            damaged(_("the DIFAT ends early or leaves the file"));
        if (!owned.insert(next))
            damaged(_("the DIFAT loops"));
        tables_.difatSectors.push_back(next);
        readSector(next, sector.data());
        // The last slot of each DIFAT sector links to the next DIFAT sector, so each sector gives
        // perSector - 1 FAT sector numbers.
        for (uint32_t j = 0; j + 1 < perSector && fatSectors.size() < fatCount; ++j)
            fatSectors.push_back(get32(&sector[4 * j]));
        next = get32(&sector[4 * (perSector - 1)]);
    }
    // Claiming the FAT sectors here stops any stream or directory chain from reusing them.
    for (uint32_t f : fatSectors) {
        if (f >= tables_.sectorEnd)
            damaged(_("a FAT sector lies outside the file"));
        if (!owned.insert(f))
            damaged(_("a FAT sector is used twice"));
    }
    fatPages_.resize(fatSectors.size());  // each read when a chain first reaches it
}

void CompoundFile::loadDirectory(SectorSet& owned) {
    tables_.directoryChain = fatChain(get32(&header_[0x30]), owned, N_("of the directory"));
    if (tables_.directoryChain.empty())
        damaged(_("the directory is empty"));
    Bytes sector(sectorSize());
    for (uint32_t s : tables_.directoryChain) {
        readSector(s, sector.data());
        // Each sector holds 4 or 32 entries of 128 bytes.
        for (uint32_t off = 0; off < sectorSize(); off += kEntrySize) {
            DirEntry e;
            std::copy_n(&sector[off], kEntrySize, e.raw.begin());
            const unsigned char* p = e.raw.data();
            // The stored length counts bytes including the terminator and is capped at 64, so at
            // most 32 code units are read, stopping at the first null.
            uint16_t nameBytes = std::min<uint16_t>(get16(p + 64), 64);
            for (uint16_t i = 0; i + 1 < nameBytes / 2 * 2; i += 2) {
                char16_t c = static_cast<char16_t>(get16(p + i));
                if (c == 0)
                    break;
                e.name.push_back(c);
            }
            e.type = p[66];
            e.color = p[67];
            e.left = get32(p + 68);
            e.right = get32(p + 72);
            e.child = get32(p + 76);
            e.start = get32(p + 116);
            // Version 3 files may carry junk in the high half of the size.
            e.size = majorVersion_ == 3 ? get32(p + 120) : get64(p + 120);
            tables_.entries.push_back(std::move(e));
        }
    }
    // entries[0] exists because the directory chain is not empty and each sector holds at least
    // four entries.
    const DirEntry& root = tables_.entries[0];
    if (root.type != kRoot)
        damaged(_("the root entry is missing"));
    uint32_t miniFatStart = get32(&header_[0x3C]);
    // Either marker means the file has no mini FAT; small streams then have no units and fail in
    // checkTree.
    if (miniFatStart != kEnd && miniFatStart != kFree) {
        tables_.miniFatChain = fatChain(miniFatStart, owned, N_("of the mini FAT"));
        for (uint32_t s : tables_.miniFatChain) {
            readSector(s, sector.data());
            for (uint32_t j = 0; j < sectorSize(); j += 4)
                tables_.miniFat.push_back(get32(&sector[j]));
        }
    }
    // The root entry's start and size describe the mini stream, which lives in ordinary FAT
    // sectors.
    if (root.size > 0) {
        tables_.miniStreamChain = fatChain(root.start, owned, N_("of the mini stream"));
        if (static_cast<uint64_t>(tables_.miniStreamChain.size()) * sectorSize() < root.size)
            damaged(_("the mini stream is shorter than its size"));
    }
}

namespace {

// A name for a message: control characters (as in "\005SummaryInformation") in octal.
std::string printable(std::u16string_view name) {
    // Control characters become a backslash and three octal digits, so 5 prints as "\005".
    std::string out;
    for (char16_t c : name) {
        if (c < 0x20) {
            out += '\\';
            out += static_cast<char>('0' + (c >> 6));
            out += static_cast<char>('0' + ((c >> 3) & 7));
            out += static_cast<char>('0' + (c & 7));
        } else {
            appendUtf8(out, c);
        }
    }
    return out;
}

}  // namespace

// Walks every storage's tree without recursion, claiming each stream's sectors, and refuses
// two members of one storage that MS-CFB would take for the same name: readers that search
// in name order and ones that search the whole tree would find different streams.
void CompoundFile::checkTree(SectorSet& owned) {
    const auto& entries = tables_.entries;
    // Mini units exist only where the mini FAT has an entry and the mini stream has a sector; for
    // example, three 512-byte sectors give 24 units.
    const uint64_t miniCapacity = std::min<uint64_t>(
        tables_.miniFat.size(),
        static_cast<uint64_t>(tables_.miniStreamChain.size()) * (sectorSize() / kMiniSize));
    SectorSet miniOwned;
    // The mini end starts at the units that the root's size covers, rounded up, and grows below to
    // cover every unit in use.
    uint64_t miniEnd = (entries[0].size + kMiniSize - 1) / kMiniSize;
    // One visited flag per entry across all storages, so an entry linked twice anywhere, even from
    // two storages, is reported as a cycle.
    std::vector<bool> visited(entries.size());
    visited[0] = true;
    std::vector<uint32_t> storages = {0};
    while (!storages.empty()) {
        const uint32_t storage = storages.back();
        storages.pop_back();
        std::vector<uint32_t> members;
        // A storage's child is the root of the tree of its members, and left and right links stay
        // among members of that same storage.
        std::vector<uint32_t> pending = {entries[storage].child};
        while (!pending.empty()) {
            uint32_t id = pending.back();
            pending.pop_back();
            if (id == kNoStream)
                continue;
            if (id >= entries.size())
                damaged(_("a directory link points outside the directory"));
            if (visited[id])
                damaged(_("the directory tree has a cycle"));
            visited[id] = true;
            members.push_back(id);
            const DirEntry& e = entries[id];
            pending.push_back(e.left);
            pending.push_back(e.right);
            if (e.type == kStorage) {
                storages.push_back(id);
            } else if (e.type == kStream) {
                // An empty stream owns no sectors, so its start is not followed.
                if (e.size == 0)
                    continue;
                // Streams below 4096 bytes live in the mini stream and chain through the mini FAT,
                // claimed in their own set of mini units.
                if (e.size < kMiniCutoff) {
                    auto c = claimChain(
                        e.start, miniCapacity, [&](uint32_t m) { return tables_.miniFat[m]; },
                        miniOwned, N_("of a small stream"));
                    if (c.size() * uint64_t{kMiniSize} < e.size)
                        damaged(_("a stream is shorter than its size"));
                    miniEnd =
                        std::max<uint64_t>(miniEnd, *std::max_element(c.begin(), c.end()) + 1);
                } else {
                    auto c = fatChain(e.start, owned, N_("of a stream"));
                    if (c.size() * uint64_t{sectorSize()} < e.size)
                        damaged(_("a stream is shorter than its size"));
                }
            } else {
                // An entry of any other type, whether unused or a second root, may not be linked
                // into a tree.
                damaged(_("the directory tree links an unused entry"));
            }
        }
        // After sorting by MS-CFB order, any two names that compare equal sit next to each other,
        // so adjacent_find finds every clash.
        std::sort(members.begin(), members.end(), [&](uint32_t a, uint32_t b) {
            return compareNames(entries[a].name, entries[b].name) < 0;
        });
        auto twice =
            std::adjacent_find(members.begin(), members.end(), [&](uint32_t a, uint32_t b) {
                return compareNames(entries[a].name, entries[b].name) == 0;
            });
        if (twice != members.end())
            damaged(engine::format(_("the storage \"%s\" holds two entries named \"%s\""),
                                   printable(entries[storage].name).c_str(),
                                   printable(entries[*twice].name).c_str()));
    }
    // New small streams go after every one in use, even ones lying past the stated size.
    tables_.miniEnd = static_cast<uint32_t>(miniEnd);
}

std::optional<uint32_t> findEntry(const std::vector<DirEntry>& entries, uint32_t tree,
                                  std::u16string_view name) {
    // Links are followed with no bounds or cycle check, so the entries must already have passed
    // checkTree.
    std::vector<uint32_t> pending = {tree};
    while (!pending.empty()) {
        uint32_t id = pending.back();
        pending.pop_back();
        if (id == kNoStream)
            continue;
        const DirEntry& e = entries[id];
        if (compareNames(e.name, name) == 0)
            return id;
        pending.push_back(e.left);
        pending.push_back(e.right);
    }
    return std::nullopt;
}

Bytes CompoundFile::read(uint32_t id, uint64_t limit) const {
    const DirEntry& e = tables_.entries[id];
    const uint64_t length = std::min(e.size, limit);
    Bytes out(length);
    // The root entry is never read through the mini stream, because its own chain is the mini
    // stream, held in the FAT.
    const bool mini = id != 0 && e.size < kMiniCutoff;
    const uint32_t unitSize = mini ? kMiniSize : sectorSize();
    const uint64_t units = mini ? tables_.miniFat.size() : fatEntries();
    auto next = [&](uint32_t sector) { return mini ? tables_.miniFat[sector] : fatNext(sector); };
    uint32_t s = e.start;
    for (uint64_t done = 0; done < length;) {
        // A sector number past the table ends the read as damage rather than indexing out of
        // range.
        if (s >= units)
            damaged(_("a stream is shorter than its size"));
        uint64_t n = std::min<uint64_t>(unitSize, length - done);
        if (mini) {
            // Mini units are read one at a time because neighbouring units may lie in different
            // file sectors.
            readAt(*file_, miniOffset(tables_.miniStreamChain, s), &out[done],
                   static_cast<size_t>(n));
        } else {
            // Consecutive sectors are read at once: streams are mostly laid out in order.
            const uint32_t first = s;
            // A chain 10 → 11 → 12 → 40 reads sectors 10 to 12 in one call, then continues from
            // 40.
            while (done + n < length && s + 1 < units && next(s) == s + 1) {
                n = std::min<uint64_t>(n + unitSize, length - done);
                ++s;
            }
            readAt(*file_, sectorOffset(first), &out[done], static_cast<size_t>(n));
        }
        done += n;
        s = next(s);
    }
    return out;
}

}  // namespace engine::cfb

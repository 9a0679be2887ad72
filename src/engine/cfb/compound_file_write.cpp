/*
 * Saves a compound file by copying the original bytes and then overlaying patches keyed by file
 * offset, so untouched sectors are never rewritten. An Editor works on a copy of the file's
 * tables: putStream gives each stream a chain of regular sectors or mini sectors, records each
 * unit's new bytes as a patch and updates its directory entry, linking a new entry into the root's
 * red-black tree. write must come after every putStream and runs once: finishTables grows the FAT
 * and DIFAT to cover every sector, then turns the edited FAT, miniFAT, header and directory into
 * patches. The original is copied, appended sectors are zero-filled, and the patches go out in
 * merged runs.
 */
#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>
#include <vector>

#include "engine/cfb/compound_file.h"
#include "engine/core/errors.h"
#include "engine/core/translation.h"
#include "engine/io/little_endian.h"

namespace engine::cfb {

using le::set16;
using le::set32;
using le::set64;

// Plans a save on a copy of the tables: sectors are only ever taken from the end of the file,
// so nothing that another chain owns is reused, and every change becomes a patch.
class Editor {
  public:
    // unit_ is the regular sector size, and miniEnd_ is the next mini sector to hand out; both are
    // only ever advanced from the end.
    explicit Editor(const CompoundFile& file)
        : f_(file), t_(file.tables_), unit_(file.sectorSize()), miniEnd_(t_.miniEnd) {}

    void putStream(const std::u16string& name, const Bytes& data) {
        uint32_t id = findOrCreate(name);
        DirEntry& e = t_.entries[id];
        // The stored size picks the table that owns the chain. An entry created with size 0 counts
        // as mini but has no units, so the walk is skipped for it.
        const bool wasMini = e.size < kMiniCutoff;
        const bool isMini = data.size() < kMiniCutoff;
        std::vector<uint32_t> units =
            e.size == 0 ? std::vector<uint32_t>{} : walk(wasMini, e.start);
        // Units from the other table cannot be reused, so the old chain is freed and zeroed and
        // the stream starts empty.
        if (wasMini != isMini) {
            for (uint32_t u : units)
                release(wasMini, u);
            units.clear();
        }
        const uint32_t size = isMini ? kMiniSize : unit_;
        // The unit count is rounded up: 5000 bytes in 512-byte sectors gives 10 units. Empty data
        // gives 0 units and a start of kEnd.
        const size_t need = (data.size() + size - 1) / size;
        // Shrinking frees units from the tail of the chain. Growing takes fresh units from the end
        // of the file, never from freed ones.
        while (units.size() > need) {
            release(isMini, units.back());
            units.pop_back();
        }
        while (units.size() < need)
            units.push_back(isMini ? takeMini() : takeSector());
        for (size_t i = 0; i < units.size(); ++i) {
            // Every unit is relinked, so kept units keep their order and only the last one ends in
            // kEnd.
            link(isMini, units[i], i + 1 < units.size() ? units[i + 1] : kEnd);
            // Each chunk is one whole unit, and the tail of the last chunk beyond the data stays
            // zero.
            Bytes chunk(size, 0);
            size_t from = i * size;
            std::copy(data.begin() + static_cast<ptrdiff_t>(from),
                      data.begin() + static_cast<ptrdiff_t>(std::min(data.size(), from + size)),
                      chunk.begin());
            patches_[offsetOf(isMini, units[i])] = std::move(chunk);
        }
        DirEntry& entry = t_.entries[id];  // the directory may have grown
        entry.start = units.empty() ? kEnd : units.front();
        entry.size = data.size();
    }

    // finishTables takes more sectors and adds patches, so write is meant to run once, after every
    // putStream.
    void write(OutputFile& out) {
        finishTables();
        const uint64_t size = f_.file_->size();
        // The whole original goes out first. Patches are then laid over it with writeAt.
        out.copyFrom(*f_.file_, 0, size);
        // When sectors were taken past the old end, the file is extended with zeros up to where
        // sector t_.sectorEnd would begin. The zeros are written in blocks of at most 64 KiB.
        if (t_.sectorEnd > f_.tables_.sectorEnd) {
            uint64_t end = f_.sectorOffset(t_.sectorEnd);
            Bytes zeros(std::min<uint64_t>(end - size, 1 << 16), 0);
            for (uint64_t at = size; at < end;) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(zeros.size(), end - at));
                out.write(zeros.data(), n);
                at += n;
            }
        }
        // Neighbouring patches (a rewritten stream's sectors) go out in one call.
        Bytes run;
        uint64_t runStart = 0;
        // patches_ iterates in ascending offset order, so adjacent patches merge. A 512-byte patch
        // at 1024 and another at 1536 become a single 1024-byte write.
        for (const auto& [offset, bytes] : patches_) {
            if (!run.empty() && offset != runStart + run.size()) {
                out.writeAt(runStart, run.data(), run.size());
                run.clear();
            }
            if (run.empty())
                runStart = offset;
            run.insert(run.end(), bytes.begin(), bytes.end());
        }
        if (!run.empty())
            out.writeAt(runStart, run.data(), run.size());
    }

  private:
    // A chain the open checked, followed through the tables as edited so far.
    std::vector<uint32_t> walk(bool mini, uint32_t start) const {
        // The limit bounds both the index and the chain length. Any value at or past it, such as
        // kEnd or kFree, ends the chain, and a loop stops after limit units.
        const uint64_t limit = mini ? t_.miniFat.size() : fatEntries();
        std::vector<uint32_t> units;
        for (uint32_t s = start; s < limit && units.size() < limit;
             s = mini ? t_.miniFat[s] : fat(s))
            units.push_back(s);
        return units;
    }

    // With 512-byte sectors perSector_ is 128, so three FAT sectors describe 384 sectors.
    uint64_t fatEntries() const { return uint64_t{t_.fatSectors.size()} * perSector_; }

    // The FAT as edited: pages this save changed, else the file's own.
    uint32_t fat(uint32_t sector) const {
        // Edited pages are keyed by FAT sector index: sector 300 with 128 entries per page is page
        // 2, slot 44.
        if (auto it = fat_.find(sector / perSector_); it != fat_.end())
            return it->second[sector % perSector_];
        // Sectors past the file's own FAT read as free.
        return sector < f_.fatEntries() ? f_.fatNext(sector) : kFree;
    }

    uint32_t takeSector() {
        if (t_.sectorEnd >= kMaxRegular)
            fail(Error::SaveFailed, _("the file would grow beyond the largest compound file"));
        uint32_t s = t_.sectorEnd++;
        // The new sector is marked end of chain at once, so the edited FAT already shows it as
        // taken.
        setFat(s, kEnd);
        return s;
    }

    void setFat(uint32_t sector, uint32_t value) {
        const size_t index = sector / perSector_;
        // A page is copied on first touch, from the file's FAT or as an all-free page when it lies
        // past the original FAT.
        auto [it, added] = fat_.try_emplace(index);
        if (added)
            it->second = index < f_.tables_.fatSectors.size()
                             ? f_.fatPage(index)
                             : std::vector<uint32_t>(perSector_, kFree);
        it->second[sector % perSector_] = value;
    }

    // Appends a sector to a chain kept as a list, linking it in the FAT.
    uint32_t extend(std::vector<uint32_t>& sectors) {
        uint32_t s = takeSector();
        if (!sectors.empty())
            setFat(sectors.back(), s);
        sectors.push_back(s);
        return s;
    }

    uint32_t takeMini() {
        uint32_t m = miniEnd_++;
        // Crossing the end of the miniFAT appends one regular sector to its chain, adding unit_ /
        // 4 free entries.
        if (m >= t_.miniFat.size()) {
            extend(t_.miniFatChain);
            t_.miniFat.resize(t_.miniFat.size() + unit_ / 4, kFree);
        }
        DirEntry& root = t_.entries[0];
        // The mini stream lives in the root entry's chain and grows until it holds miniEnd_ mini
        // sectors. With 512-byte sectors and 64-byte mini sectors, miniEnd_ 9 needs 576 bytes, so
        // 2 sectors.
        while (t_.miniStreamChain.size() * uint64_t{unit_} < uint64_t{miniEnd_} * kMiniSize) {
            uint32_t s = extend(t_.miniStreamChain);
            // The mini stream's first sector becomes the root entry's start.
            if (t_.miniStreamChain.size() == 1)
                root.start = s;
        }
        // The root's size only grows here, never shrinks.
        root.size = std::max<uint64_t>(root.size, uint64_t{miniEnd_} * kMiniSize);
        t_.miniFat[m] = kEnd;
        return m;
    }

    void link(bool mini, uint32_t from, uint32_t to) {
        if (mini)
            t_.miniFat[from] = to;
        else
            setFat(from, to);
    }

    // A freed unit is zeroed so that old property text does not linger in the file.
    void release(bool mini, uint32_t u) {
        link(mini, u, kFree);
        patches_[offsetOf(mini, u)] = Bytes(mini ? kMiniSize : unit_, 0);
    }

    uint64_t offsetOf(bool mini, uint32_t u) const {
        // A mini offset is resolved through the mini stream chain as edited so far. That chain is
        // only extended, so offsets already recorded stay valid.
        return mini ? f_.miniOffset(t_.miniStreamChain, u) : f_.sectorOffset(u);
    }

    uint32_t findOrCreate(const std::u16string& name) {
        // Lookup covers only the root storage's tree, so new streams are always created at root
        // level.
        if (auto found = findEntry(t_.entries, t_.entries[0].child, name))
            return *found;
        uint32_t id = freeEntry();
        DirEntry& e = t_.entries[id];
        e = DirEntry{};
        e.name = name;
        e.type = kStream;
        e.start = kEnd;
        insert(id);
        return id;
    }

    uint32_t freeEntry() {
        // Type 0 marks an unused entry. Entry 0 is the root and is never handed out.
        for (uint32_t i = 1; i < t_.entries.size(); ++i)
            if (t_.entries[i].type == 0)
                return i;
        uint32_t first = static_cast<uint32_t>(t_.entries.size());
        // A new directory sector is appended. Its entries keep type 0, so later calls reuse them
        // before growing again.
        extend(t_.directoryChain);
        t_.entries.resize(t_.entries.size() + unit_ / kEntrySize);
        return first;
    }

    // Red-black insertion into the root storage's tree, in MS-CFB name order.
    void insert(uint32_t z) {
        auto& E = t_.entries;
        // Entries hold no parent links, so parents are recorded in a map for each node on the
        // descent path, and rotations update them.
        std::unordered_map<uint32_t, uint32_t> parent;
        uint32_t& rootLink = E[0].child;
        uint32_t y = kNoStream;
        for (uint32_t x = rootLink; x != kNoStream;) {
            parent[x] = y;
            y = x;
            // Ties go right. An existing name never gets here, because findOrCreate found it
            // first.
            x = compareNames(E[z].name, E[x].name) < 0 ? E[x].left : E[x].right;
        }
        parent[z] = y;
        if (y == kNoStream)
            rootLink = z;
        else if (compareNames(E[z].name, E[y].name) < 0)
            E[y].left = z;
        else
            E[y].right = z;
        // The new node enters as a red leaf.
        E[z].left = E[z].right = E[z].child = kNoStream;
        E[z].color = kRed;

        auto isRed = [&](uint32_t n) { return n != kNoStream && E[n].color == kRed; };
        auto replaceChild = [&](uint32_t p, uint32_t old, uint32_t now) {
            parent[now] = p;
            if (p == kNoStream)
                rootLink = now;
            else if (E[p].left == old)
                E[p].left = now;
            else
                E[p].right = now;
        };
        auto rotateLeft = [&](uint32_t x) {
            uint32_t r = E[x].right;
            E[x].right = E[r].left;
            if (E[r].left != kNoStream)
                parent[E[r].left] = x;
            replaceChild(parent[x], x, r);
            E[r].left = x;
            parent[x] = r;
        };
        auto rotateRight = [&](uint32_t x) {
            uint32_t l = E[x].left;
            E[x].left = E[l].right;
            if (E[l].right != kNoStream)
                parent[E[l].right] = x;
            replaceChild(parent[x], x, l);
            E[l].right = x;
            parent[x] = l;
        };
        while (isRed(parent[z])) {
            uint32_t p = parent[z];
            uint32_t g = parent[p];
            if (g == kNoStream)
                break;
            bool leftSide = E[g].left == p;
            uint32_t uncle = leftSide ? E[g].right : E[g].left;
            // A red uncle means recolouring and moving z up two levels.
            if (isRed(uncle)) {
                E[p].color = E[uncle].color = kBlack;
                E[g].color = kRed;
                z = g;
                continue;
            }
            // An inner child is first rotated into the outer position, so one rotation at the
            // grandparent then completes the rebalancing.
            if (leftSide && z == E[p].right) {
                z = p;
                rotateLeft(z);
            } else if (!leftSide && z == E[p].left) {
                z = p;
                rotateRight(z);
            }
            p = parent[z];
            E[p].color = kBlack;
            E[g].color = kRed;
            if (leftSide)
                rotateRight(g);
            else
                rotateLeft(g);
        }
        E[rootLink].color = kBlack;
    }

    // Gives the FAT and DIFAT room for every sector, then turns the tables into patches.
    void finishTables() {
        const size_t perSector = perSector_;
        for (;;) {
            // The FAT must cover every sector in use, and never fewer entries than the file's FAT
            // already has.
            size_t covered = std::max<size_t>(t_.sectorEnd, f_.fatEntries());
            size_t fatNeeded = (covered + perSector - 1) / perSector;
            // The header holds kHeaderSlots FAT locations. Each DIFAT sector holds perSector - 1
            // more, its last slot linking to the next DIFAT sector. With 128 entries per sector,
            // kHeaderSlots + 128 FAT sectors need (128 + 126) / 127 = 2 DIFAT sectors.
            size_t difatNeeded = fatNeeded > kHeaderSlots
                                     ? (fatNeeded - kHeaderSlots + perSector - 2) / (perSector - 1)
                                     : 0;
            // Each pass takes one sector from the end, which can itself raise both counts, so the
            // loop repeats until nothing more is needed.
            if (t_.fatSectors.size() >= fatNeeded && t_.difatSectors.size() >= difatNeeded)
                break;
            if (t_.fatSectors.size() < fatNeeded) {
                uint32_t s = takeSector();
                setFat(s, kFatSector);
                t_.fatSectors.push_back(s);
            } else {
                uint32_t s = takeSector();
                setFat(s, kDifatSector);
                t_.difatSectors.push_back(s);
            }
        }
        const Tables& old = f_.tables_;
        patchFat();
        patchTable(t_.miniFat, t_.miniFatChain, old.miniFat, old.miniFatChain);
        // The header is edited on a copy and patched at offset 0 only when it differs.
        std::array<unsigned char, 512> header = f_.header_;
        if (t_.fatSectors != old.fatSectors)
            patchDifat(header);
        if (t_.miniFatChain != old.miniFatChain) {
            // These offsets hold the miniFAT's first sector (0x3C) and its sector count (0x40).
            // Offset 0x28, the directory sector count, is set only for version 4 files.
            set32(&header[0x3C], t_.miniFatChain.empty() ? kEnd : t_.miniFatChain.front());
            set32(&header[0x40], static_cast<uint32_t>(t_.miniFatChain.size()));
        }
        if (f_.majorVersion_ == 4 && t_.directoryChain != old.directoryChain)
            set32(&header[0x28], static_cast<uint32_t>(t_.directoryChain.size()));
        if (header != f_.header_)
            patches_[0] = Bytes(header.begin(), header.end());
        patchDirectory();
    }

    // A FAT sector is written where this save changed it, or where it is new: the file's
    // own FAT sectors keep their places, and new ones are appended.
    void patchFat() {
        const std::vector<uint32_t> blank(perSector_, kFree);
        for (size_t i = 0; i < t_.fatSectors.size(); ++i) {
            const bool added = i >= f_.tables_.fatSectors.size();
            auto edited = fat_.find(i);
            // An original FAT sector is skipped when untouched or edited back to its old entries.
            // An appended one is always written.
            if (!added && (edited == fat_.end() || edited->second == f_.fatPage(i)))
                continue;
            patchSector(t_.fatSectors[i],
                        edited != fat_.end() ? edited->second.data() : blank.data());
        }
    }

    void patchTable(const std::vector<uint32_t>& table, const std::vector<uint32_t>& sectors,
                    const std::vector<uint32_t>& oldTable,
                    const std::vector<uint32_t>& oldSectors) {
        for (size_t i = 0; i < sectors.size(); ++i) {
            const uint32_t* page = table.data() + i * perSector_;
            // A page is rewritten unless both its sector and its perSector_ entries are unchanged.
            // This assumes the table holds perSector_ entries for each sector.
            if (i < oldSectors.size() && oldSectors[i] == sectors[i] &&
                std::equal(page, page + perSector_, oldTable.data() + i * perSector_))
                continue;
            patchSector(sectors[i], page);
        }
    }

    // One sector of a table, `perSector_` entries from `values`.
    void patchSector(uint32_t sector, const uint32_t* values) {
        Bytes bytes(unit_);
        for (size_t j = 0; j < perSector_; ++j)
            set32(&bytes[4 * j], values[j]);
        patches_[f_.sectorOffset(sector)] = std::move(bytes);
    }

    void patchDifat(std::array<unsigned char, 512>& header) {
        const auto& fat = t_.fatSectors;
        // The header fields written here are the FAT count (0x2C), the first DIFAT sector (0x44)
        // and the DIFAT count (0x48). The FAT locations start at 0x4C, and unused slots are set
        // free.
        set32(&header[0x2C], static_cast<uint32_t>(fat.size()));
        for (size_t i = 0; i < kHeaderSlots; ++i)
            set32(&header[0x4C + 4 * i], i < fat.size() ? fat[i] : kFree);
        set32(&header[0x44], t_.difatSectors.empty() ? kEnd : t_.difatSectors.front());
        set32(&header[0x48], static_cast<uint32_t>(t_.difatSectors.size()));
        // DIFAT sector k lists FAT locations starting at kHeaderSlots + k * slots and ends with
        // the next DIFAT sector, or kEnd for the last.
        const size_t slots = unit_ / 4 - 1;
        for (size_t k = 0; k < t_.difatSectors.size(); ++k) {
            Bytes bytes(unit_);
            for (size_t j = 0; j < slots; ++j) {
                size_t i = kHeaderSlots + k * slots + j;
                set32(&bytes[4 * j], i < fat.size() ? fat[i] : kFree);
            }
            set32(&bytes[4 * slots],
                  k + 1 < t_.difatSectors.size() ? t_.difatSectors[k + 1] : kEnd);
            patches_[f_.sectorOffset(t_.difatSectors[k])] = std::move(bytes);
        }
    }

    // Only entries whose fields changed are written, and only the fields we own.
    void patchDirectory() {
        const auto& old = f_.tables_.entries;
        const uint32_t perSector = unit_ / kEntrySize;
        for (size_t i = 0; i < t_.entries.size(); ++i) {
            const DirEntry& e = t_.entries[i];
            const DirEntry* was = i < old.size() ? &old[i] : nullptr;
            // An unchanged entry is skipped, so its bytes in the file stay exactly as they were.
            if (was && was->name == e.name && was->type == e.type && was->color == e.color &&
                was->left == e.left && was->right == e.right && was->child == e.child &&
                was->start == e.start && was->size == e.size)
                continue;
            // Bytes outside the fields set below come from the entry's raw copy.
            std::array<unsigned char, 128> raw = e.raw;
            if (!was) {  // a fresh directory sector: unused entries link nowhere
                // An entry in a freshly appended sector starts zeroed, with its three links set to
                // kNoStream.
                raw.fill(0);
                set32(&raw[68], kNoStream);
                set32(&raw[72], kNoStream);
                set32(&raw[76], kNoStream);
            }
            if (!was || was->name != e.name) {
                // The name field holds 64 bytes of UTF-16, then a byte length at 64 that counts
                // the null: a 5-unit name stores 12.
                std::fill_n(raw.begin(), 66, 0);
                for (size_t c = 0; c < e.name.size(); ++c)
                    set16(&raw[2 * c], e.name[c]);
                set16(&raw[64],
                      static_cast<uint16_t>(e.name.empty() ? 0 : 2 * (e.name.size() + 1)));
            }
            // An unused entry in a fresh sector needs only its colour, which is already zero.
            if (e.type == 0 && !was)
                raw[67] = 0;
            else {
                raw[66] = e.type;
                raw[67] = e.color;
                set32(&raw[68], e.left);
                set32(&raw[72], e.right);
                set32(&raw[76], e.child);
                set32(&raw[116], e.start);
                // The size field is written only when the size changed.
                if (!was || was->size != e.size) {
                    set64(&raw[120], e.size);
                }
            }
            // Entry i sits in directory sector i / perSector at slot i % perSector. With four
            // entries per sector, entry 9 is slot 1 of the chain's third sector.
            uint32_t sector = t_.directoryChain[i / perSector];
            patches_[f_.sectorOffset(sector) + (i % perSector) * kEntrySize] =
                Bytes(raw.begin(), raw.end());
        }
    }

    const CompoundFile& f_;
    Tables t_;
    const uint32_t unit_;
    // This depends on unit_, which is declared, and so initialized, before it.
    const uint32_t perSector_ = unit_ / 4;
    uint32_t miniEnd_;
    std::unordered_map<size_t, std::vector<uint32_t>> fat_;  // FAT pages this save changed
    // Keyed by file offset and ordered so that write can merge neighbours. A later patch at the
    // same offset replaces an earlier one.
    std::map<uint64_t, Bytes> patches_;
};

// Streams are put in the map's name order. Streams not named keep their chains and entries.
void CompoundFile::write(OutputFile& out, const std::map<std::u16string, Bytes>& streams) const {
    Editor editor(*this);
    for (const auto& [name, data] : streams)
        editor.putStream(name, data);
    editor.write(out);
}

}  // namespace engine::cfb

#include "engine/cfb/compound_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "engine/errors.h"

namespace engine::cfb {

namespace {

constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEnd = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kMaxRegular = 0xFFFFFFFA;
constexpr uint32_t kMiniSize = 64;
constexpr uint64_t kMiniCutoff = 4096;
constexpr uint32_t kEntrySize = 128;
constexpr size_t kHeaderSlots = 109;
constexpr uint8_t kStorage = 1;
constexpr uint8_t kStream = 2;
constexpr uint8_t kRoot = 5;
constexpr uint8_t kRed = 0;
constexpr uint8_t kBlack = 1;
constexpr std::array<unsigned char, 8> kSignature = {0xD0, 0xCF, 0x11, 0xE0,
                                                     0xA1, 0xB1, 0x1A, 0xE1};

uint16_t get16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t get64(const unsigned char* p) {
    return get32(p) | static_cast<uint64_t>(get32(p + 4)) << 32;
}
void put16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

[[noreturn]] void damaged(const std::string& why) {
    fail(Error::Damaged, "the compound file is damaged (" + why + ")");
}

char16_t upper(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<char16_t>(c - 0x20);
    return c;
}

void readAt(const SourceFile& file, uint64_t offset, unsigned char* into, size_t length) {
    const size_t n = file.readUpTo(offset, into, length);
    // A last sector cut short reads as zeros, as other readers do.
    std::memset(into + n, 0, length - n);
}

}  // namespace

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

CompoundFile::CompoundFile(std::shared_ptr<const SourceFile> file)
    : file_(std::move(file)), fileSize_(file_->size()) {
    readHeader();
    std::vector<bool> owned(tables_.sectorEnd);
    loadFat(owned);
    loadDirectory(owned);
    checkTree(owned);
}

void CompoundFile::readHeader() {
    if (fileSize_ < header_.size())
        damaged("it is shorter than its header");
    readAt(*file_, 0, header_.data(), header_.size());
    if (!std::equal(kSignature.begin(), kSignature.end(), header_.begin()))
        damaged("the signature is wrong");
    majorVersion_ = get16(&header_[0x1A]);
    sectorShift_ = get16(&header_[0x1E]);
    if (get16(&header_[0x1C]) != 0xFFFE)
        damaged("the byte order mark is wrong");
    if (!((majorVersion_ == 3 && sectorShift_ == 9) || (majorVersion_ == 4 && sectorShift_ == 12)))
        damaged("unknown version or sector size");
    if (get16(&header_[0x20]) != 6 || get32(&header_[0x38]) != kMiniCutoff)
        damaged("unknown mini sector size or cutoff");
    if (fileSize_ < sectorSize())
        damaged("it is shorter than its header");
    uint64_t sectors = (fileSize_ - sectorSize() + sectorSize() - 1) / sectorSize();
    if (sectors > kMaxRegular)
        damaged("it is too large");
    tables_.sectorEnd = static_cast<uint32_t>(sectors);
}

void CompoundFile::readSector(uint32_t sector, unsigned char* into) const {
    readAt(*file_, sectorOffset(sector), into, sectorSize());
}

std::vector<uint32_t> CompoundFile::chain(const std::vector<uint32_t>& table, uint32_t start,
                                          std::vector<bool>& owned, const char* what) const {
    std::vector<uint32_t> sectors;
    for (uint32_t s = start; s != kEnd; s = table[s]) {
        if (s >= owned.size() || s >= table.size())
            damaged(std::string("the sector chain of ") + what + " leaves the file");
        if (owned[s])
            damaged(std::string("the sector chain of ") + what + " loops or crosses another chain");
        owned[s] = true;
        sectors.push_back(s);
    }
    return sectors;
}

void CompoundFile::loadFat(std::vector<bool>& owned) {
    const uint32_t perSector = sectorSize() / 4;
    const uint32_t fatCount = get32(&header_[0x2C]);
    // A FAT far larger than the file could need is a lie that would cost memory.
    if (fatCount > 2 * (tables_.sectorEnd / perSector) + 8)
        damaged("the allocation table is larger than the file");
    auto& fatSectors = tables_.fatSectors;
    for (size_t i = 0; i < kHeaderSlots && fatSectors.size() < fatCount; ++i)
        fatSectors.push_back(get32(&header_[0x4C + 4 * i]));
    Bytes sector(sectorSize());
    uint32_t next = get32(&header_[0x44]);
    while (fatSectors.size() < fatCount) {
        if (next >= tables_.sectorEnd)
            damaged("the DIFAT ends early or leaves the file");
        if (owned[next])
            damaged("the DIFAT loops");
        owned[next] = true;
        tables_.difatSectors.push_back(next);
        readSector(next, sector.data());
        for (uint32_t j = 0; j + 1 < perSector && fatSectors.size() < fatCount; ++j)
            fatSectors.push_back(get32(&sector[4 * j]));
        next = get32(&sector[4 * (perSector - 1)]);
    }
    for (uint32_t f : fatSectors) {
        if (f >= tables_.sectorEnd)
            damaged("a FAT sector lies outside the file");
        if (owned[f])
            damaged("a FAT sector is used twice");
        owned[f] = true;
    }
    // FAT sectors usually follow each other: read each run with one call.
    tables_.fat.resize(static_cast<size_t>(fatCount) * perSector);
    for (size_t i = 0; i < fatSectors.size();) {
        size_t run = 1;
        while (i + run < fatSectors.size() && run < 256 &&
               fatSectors[i + run] == fatSectors[i] + run)
            ++run;
        sector.resize(run * sectorSize());
        readAt(*file_, sectorOffset(fatSectors[i]), sector.data(), sector.size());
        for (size_t j = 0; j < run * perSector; ++j)
            tables_.fat[i * perSector + j] = get32(&sector[4 * j]);
        i += run;
    }
}

void CompoundFile::loadDirectory(std::vector<bool>& owned) {
    tables_.directoryChain = chain(tables_.fat, get32(&header_[0x30]), owned, "the directory");
    if (tables_.directoryChain.empty())
        damaged("the directory is empty");
    Bytes sector(sectorSize());
    for (uint32_t s : tables_.directoryChain) {
        readSector(s, sector.data());
        for (uint32_t off = 0; off < sectorSize(); off += kEntrySize) {
            DirEntry e;
            std::copy_n(&sector[off], kEntrySize, e.raw.begin());
            const unsigned char* p = e.raw.data();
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
    const DirEntry& root = tables_.entries[0];
    if (root.type != kRoot)
        damaged("the root entry is missing");
    uint32_t miniFatStart = get32(&header_[0x3C]);
    if (miniFatStart != kEnd && miniFatStart != kFree) {
        tables_.miniFatChain = chain(tables_.fat, miniFatStart, owned, "the mini FAT");
        for (uint32_t s : tables_.miniFatChain) {
            readSector(s, sector.data());
            for (uint32_t j = 0; j < sectorSize(); j += 4)
                tables_.miniFat.push_back(get32(&sector[j]));
        }
    }
    if (root.size > 0) {
        tables_.miniStreamChain = chain(tables_.fat, root.start, owned, "the mini stream");
        if (static_cast<uint64_t>(tables_.miniStreamChain.size()) * sectorSize() < root.size)
            damaged("the mini stream is shorter than its size");
    }
}

void CompoundFile::checkTree(std::vector<bool>& owned) {
    const auto& entries = tables_.entries;
    uint64_t miniCapacity = std::min<uint64_t>(
        tables_.miniFat.size(),
        static_cast<uint64_t>(tables_.miniStreamChain.size()) * (sectorSize() / kMiniSize));
    std::vector<bool> miniOwned(miniCapacity);
    std::vector<bool> visited(entries.size());
    visited[0] = true;
    std::vector<uint32_t> pending = {entries[0].child};
    while (!pending.empty()) {
        uint32_t id = pending.back();
        pending.pop_back();
        if (id == kNoStream)
            continue;
        if (id >= entries.size())
            damaged("a directory link points outside the directory");
        if (visited[id])
            damaged("the directory tree has a cycle");
        visited[id] = true;
        const DirEntry& e = entries[id];
        pending.push_back(e.left);
        pending.push_back(e.right);
        if (e.type == kStorage) {
            pending.push_back(e.child);
        } else if (e.type == kStream) {
            if (e.size == 0)
                continue;
            if (e.size < kMiniCutoff) {
                auto c = chain(tables_.miniFat, e.start, miniOwned, "a small stream");
                if (c.size() * uint64_t{kMiniSize} < e.size)
                    damaged("a stream is shorter than its size");
            } else {
                auto c = chain(tables_.fat, e.start, owned, "a stream");
                if (c.size() * uint64_t{sectorSize()} < e.size)
                    damaged("a stream is shorter than its size");
            }
        } else {
            damaged("the directory tree links an unused entry");
        }
    }
}

std::optional<uint32_t> CompoundFile::find(std::u16string_view name) const {
    // Searched exhaustively: trees written by some programs are not in name order.
    std::vector<uint32_t> pending = {tables_.entries[0].child};
    while (!pending.empty()) {
        uint32_t id = pending.back();
        pending.pop_back();
        if (id == kNoStream)
            continue;
        const DirEntry& e = tables_.entries[id];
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
    const bool mini = id != 0 && e.size < kMiniCutoff;
    const uint32_t unit = mini ? kMiniSize : sectorSize();
    const auto& table = mini ? tables_.miniFat : tables_.fat;
    uint32_t s = e.start;
    for (uint64_t done = 0; done < length;) {
        if (s >= table.size())
            damaged("a stream is shorter than its size");
        uint64_t n = std::min<uint64_t>(unit, length - done);
        if (mini) {
            uint64_t at = static_cast<uint64_t>(s) * kMiniSize;
            uint64_t index = at >> sectorShift_;
            if (index >= tables_.miniStreamChain.size())
                damaged("a small stream lies outside the mini stream");
            readAt(*file_, sectorOffset(tables_.miniStreamChain[index]) + (at & (sectorSize() - 1)),
                   &out[done], static_cast<size_t>(n));
        } else {
            // Consecutive sectors are read at once: streams are mostly laid out in order.
            const uint32_t first = s;
            while (done + n < length && table[s] == s + 1 && s + 1 < table.size()) {
                n = std::min<uint64_t>(n + unit, length - done);
                ++s;
            }
            readAt(*file_, sectorOffset(first), &out[done], static_cast<size_t>(n));
        }
        done += n;
        s = table[s];
    }
    return out;
}

// Plans a save on a copy of the tables: sectors are only ever taken from the end of the file,
// so nothing that another chain owns is reused, and every change becomes a patch.
class Editor {
  public:
    explicit Editor(const CompoundFile& file)
        : f_(file),
          t_(file.tables_),
          unit_(file.sectorSize()),
          miniEnd_(static_cast<uint32_t>((t_.entries[0].size + kMiniSize - 1) / kMiniSize)) {}

    void putStream(const std::u16string& name, const Bytes& data) {
        uint32_t id = findOrCreate(name);
        DirEntry& e = t_.entries[id];
        const bool wasMini = e.size < kMiniCutoff;
        const bool isMini = data.size() < kMiniCutoff;
        std::vector<uint32_t> units =
            e.size == 0 ? std::vector<uint32_t>{} : walk(wasMini ? t_.miniFat : t_.fat, e.start);
        if (wasMini != isMini) {
            for (uint32_t u : units)
                release(wasMini, u);
            units.clear();
        }
        const uint32_t size = isMini ? kMiniSize : unit_;
        const size_t need = (data.size() + size - 1) / size;
        while (units.size() > need) {
            release(isMini, units.back());
            units.pop_back();
        }
        while (units.size() < need)
            units.push_back(isMini ? takeMini() : takeSector());
        for (size_t i = 0; i < units.size(); ++i) {
            link(isMini, units[i], i + 1 < units.size() ? units[i + 1] : kEnd);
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

    void write(OutputFile& out) {
        finishTables();
        out.copyFrom(*f_.file_, 0, f_.fileSize_);
        if (t_.sectorEnd > f_.tables_.sectorEnd) {
            uint64_t end = f_.sectorOffset(t_.sectorEnd);
            Bytes zeros(std::min<uint64_t>(end - f_.fileSize_, 1 << 16), 0);
            for (uint64_t at = f_.fileSize_; at < end;) {
                size_t n = static_cast<size_t>(std::min<uint64_t>(zeros.size(), end - at));
                out.write(zeros.data(), n);
                at += n;
            }
        }
        // Neighbouring patches (a rewritten stream's sectors) go out in one call.
        Bytes run;
        uint64_t runStart = 0;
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
    std::vector<uint32_t> walk(const std::vector<uint32_t>& table, uint32_t start) const {
        std::vector<uint32_t> units;
        for (uint32_t s = start; s < table.size() && units.size() < table.size(); s = table[s])
            units.push_back(s);
        return units;
    }

    uint32_t takeSector() {
        if (t_.sectorEnd >= kMaxRegular)
            fail(Error::SaveFailed, "the file would grow beyond the largest compound file");
        uint32_t s = t_.sectorEnd++;
        setFat(s, kEnd);
        return s;
    }

    void setFat(uint32_t sector, uint32_t value) {
        if (sector >= t_.fat.size())
            t_.fat.resize(sector + 1, kFree);
        t_.fat[sector] = value;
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
        if (m >= t_.miniFat.size()) {
            extend(t_.miniFatChain);
            t_.miniFat.resize(t_.miniFat.size() + unit_ / 4, kFree);
        }
        DirEntry& root = t_.entries[0];
        while (t_.miniStreamChain.size() * uint64_t{unit_} < uint64_t{miniEnd_} * kMiniSize) {
            uint32_t s = extend(t_.miniStreamChain);
            if (t_.miniStreamChain.size() == 1)
                root.start = s;
        }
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
        if (!mini)
            return f_.sectorOffset(u);
        uint64_t at = uint64_t{u} * kMiniSize;
        return f_.sectorOffset(t_.miniStreamChain.at(at / unit_)) + at % unit_;
    }

    uint32_t findOrCreate(const std::u16string& name) {
        std::vector<uint32_t> pending = {t_.entries[0].child};
        while (!pending.empty()) {
            uint32_t id = pending.back();
            pending.pop_back();
            if (id == kNoStream)
                continue;
            if (compareNames(t_.entries[id].name, name) == 0)
                return id;
            pending.push_back(t_.entries[id].left);
            pending.push_back(t_.entries[id].right);
        }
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
        for (uint32_t i = 1; i < t_.entries.size(); ++i)
            if (t_.entries[i].type == 0)
                return i;
        uint32_t first = static_cast<uint32_t>(t_.entries.size());
        extend(t_.directoryChain);
        t_.entries.resize(t_.entries.size() + unit_ / kEntrySize);
        return first;
    }

    // Red-black insertion into the root storage's tree, in MS-CFB name order.
    void insert(uint32_t z) {
        auto& E = t_.entries;
        std::unordered_map<uint32_t, uint32_t> parent;
        uint32_t& rootLink = E[0].child;
        uint32_t y = kNoStream;
        for (uint32_t x = rootLink; x != kNoStream;) {
            parent[x] = y;
            y = x;
            x = compareNames(E[z].name, E[x].name) < 0 ? E[x].left : E[x].right;
        }
        parent[z] = y;
        if (y == kNoStream)
            rootLink = z;
        else if (compareNames(E[z].name, E[y].name) < 0)
            E[y].left = z;
        else
            E[y].right = z;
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
            if (isRed(uncle)) {
                E[p].color = E[uncle].color = kBlack;
                E[g].color = kRed;
                z = g;
                continue;
            }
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
        const uint32_t perSector = unit_ / 4;
        for (;;) {
            size_t covered = std::max<size_t>(t_.sectorEnd, t_.fat.size());
            size_t fatNeeded = (covered + perSector - 1) / perSector;
            size_t difatNeeded = fatNeeded > kHeaderSlots
                                     ? (fatNeeded - kHeaderSlots + perSector - 2) / (perSector - 1)
                                     : 0;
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
        t_.fat.resize(t_.fatSectors.size() * perSector, kFree);

        const Tables& old = f_.tables_;
        patchTable(t_.fat, t_.fatSectors, old.fat, old.fatSectors);
        patchTable(t_.miniFat, t_.miniFatChain, old.miniFat, old.miniFatChain);
        std::array<unsigned char, 512> header = f_.header_;
        if (t_.fatSectors != old.fatSectors)
            patchDifat(header);
        if (t_.miniFatChain != old.miniFatChain) {
            put32(&header[0x3C], t_.miniFatChain.empty() ? kEnd : t_.miniFatChain.front());
            put32(&header[0x40], static_cast<uint32_t>(t_.miniFatChain.size()));
        }
        if (f_.majorVersion_ == 4 && t_.directoryChain != old.directoryChain)
            put32(&header[0x28], static_cast<uint32_t>(t_.directoryChain.size()));
        if (header != f_.header_)
            patches_[0] = Bytes(header.begin(), header.end());
        patchDirectory();
    }

    void patchTable(const std::vector<uint32_t>& table, const std::vector<uint32_t>& sectors,
                    const std::vector<uint32_t>& oldTable,
                    const std::vector<uint32_t>& oldSectors) {
        const size_t perSector = unit_ / 4;
        for (size_t i = 0; i < sectors.size(); ++i) {
            auto begin = table.begin() + static_cast<ptrdiff_t>(i * perSector);
            bool same = i < oldSectors.size() && oldSectors[i] == sectors[i] &&
                        std::equal(begin, begin + static_cast<ptrdiff_t>(perSector),
                                   oldTable.begin() + static_cast<ptrdiff_t>(i * perSector));
            if (same)
                continue;
            Bytes bytes(unit_);
            for (size_t j = 0; j < perSector; ++j)
                put32(&bytes[4 * j], begin[static_cast<ptrdiff_t>(j)]);
            patches_[f_.sectorOffset(sectors[i])] = std::move(bytes);
        }
    }

    void patchDifat(std::array<unsigned char, 512>& header) {
        const auto& fat = t_.fatSectors;
        put32(&header[0x2C], static_cast<uint32_t>(fat.size()));
        for (size_t i = 0; i < kHeaderSlots; ++i)
            put32(&header[0x4C + 4 * i], i < fat.size() ? fat[i] : kFree);
        put32(&header[0x44], t_.difatSectors.empty() ? kEnd : t_.difatSectors.front());
        put32(&header[0x48], static_cast<uint32_t>(t_.difatSectors.size()));
        const size_t slots = unit_ / 4 - 1;
        for (size_t k = 0; k < t_.difatSectors.size(); ++k) {
            Bytes bytes(unit_);
            for (size_t j = 0; j < slots; ++j) {
                size_t i = kHeaderSlots + k * slots + j;
                put32(&bytes[4 * j], i < fat.size() ? fat[i] : kFree);
            }
            put32(&bytes[4 * slots],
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
            if (was && was->name == e.name && was->type == e.type && was->color == e.color &&
                was->left == e.left && was->right == e.right && was->child == e.child &&
                was->start == e.start && was->size == e.size)
                continue;
            std::array<unsigned char, 128> raw = e.raw;
            if (!was) {  // a fresh directory sector: unused entries link nowhere
                raw.fill(0);
                put32(&raw[68], kNoStream);
                put32(&raw[72], kNoStream);
                put32(&raw[76], kNoStream);
            }
            if (!was || was->name != e.name) {
                std::fill_n(raw.begin(), 66, 0);
                for (size_t c = 0; c < e.name.size(); ++c)
                    put16(&raw[2 * c], e.name[c]);
                put16(&raw[64],
                      static_cast<uint16_t>(e.name.empty() ? 0 : 2 * (e.name.size() + 1)));
            }
            if (e.type == 0 && !was)
                raw[67] = 0;
            else {
                raw[66] = e.type;
                raw[67] = e.color;
                put32(&raw[68], e.left);
                put32(&raw[72], e.right);
                put32(&raw[76], e.child);
                put32(&raw[116], e.start);
                if (!was || was->size != e.size) {
                    put32(&raw[120], static_cast<uint32_t>(e.size));
                    put32(&raw[124], static_cast<uint32_t>(e.size >> 32));
                }
            }
            uint32_t sector = t_.directoryChain[i / perSector];
            patches_[f_.sectorOffset(sector) + (i % perSector) * kEntrySize] =
                Bytes(raw.begin(), raw.end());
        }
    }

    const CompoundFile& f_;
    Tables t_;
    const uint32_t unit_;
    uint32_t miniEnd_;
    std::map<uint64_t, Bytes> patches_;
};

void CompoundFile::write(OutputFile& out, const std::map<std::u16string, Bytes>& streams) const {
    Editor editor(*this);
    for (const auto& [name, data] : streams)
        editor.putStream(name, data);
    editor.write(out);
}

}  // namespace engine::cfb

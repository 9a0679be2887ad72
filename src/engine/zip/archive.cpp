/*
 * Reads a zip package's directory and entries, and writes a new package that copies unchanged
 * entries byte for byte while storing replaced and added ones uncompressed. readDirectory runs
 * four steps in a fixed order: the end record, an optional zip64 end record that supersedes its
 * figures, the central records, and then the local records, whose spans are what a copy takes.
 * readEntry copies or inflates an entry's data and checks its size and checksum. rewrite copies
 * the bytes before the first entry, then each kept entry, then the added parts, and Writer::finish
 * writes the central directory and end records with the original comment and trailing bytes. Each
 * fault in the input ends in damaged() or unreadable(), which do not return.
 */
#include "engine/zip/archive.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <optional>

#include "engine/core/errors.h"
#include "engine/core/translation.h"
#include "engine/io/file_io.h"
#include "engine/io/little_endian.h"

namespace engine::zip {

namespace {

using le::append16;
using le::append32;
using le::append64;
using le::get16;
using le::get32;
using le::get64;
using le::set16;
using le::set32;
using le::set64;

// Record signatures, compared with the first four bytes of each record read little-endian; the
// sizes below are the fixed parts of records, without their names, extra fields or comments.
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kCentralHeaderSize = 46;
constexpr size_t kEndSize = 22;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kZip64LocatorSize = 20;
// A field holding all ones is the mark that defers its real value to the zip64 records.
constexpr uint32_t kMax32 = 0xFFFFFFFF;
constexpr uint16_t kMax16 = 0xFFFF;
constexpr uint16_t kUtf8NameFlag = 0x0800;
constexpr uint16_t kEncryptedFlag = 0x0001;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
// The central directory is read into memory whole, so it is refused above 64 MiB.
constexpr uint64_t kMaxCentralDirectory = 64u << 20;

// Formats the reason into the translated message; every check of the package's structure reports
// through here.
[[noreturn]] void damaged(const std::string& why) {
    fail(Error::Damaged, engine::format(_("the zip package is damaged (%s)"), why.c_str()));
}

// Exactly `length` bytes or nothing: a short read means the file ends before the records say it
// should.
Bytes readAt(const SourceFile& file, uint64_t offset, size_t length) {
    Bytes bytes(length);
    if (file.readUpTo(offset, bytes.data(), length) < length)
        damaged(_("it is truncated"));
    return bytes;
}

// One field of a central record's extra data: where it lies inside the record.
struct ExtraBlock {
    size_t offset;  // of the block's header within the record
    uint16_t id;
    uint16_t size;
};

// The extra field follows the fixed header and the name; its name length is at 28 and its length
// at 30. Example: name 8, extra 20, so begin 54 and end 74, and a block of size 16 at 54 fills it
// exactly.
std::vector<ExtraBlock> extraBlocks(const Bytes& record) {
    std::vector<ExtraBlock> blocks;
    size_t begin = kCentralHeaderSize + get16(&record[28]);
    size_t end = begin + get16(&record[30]);
    for (size_t p = begin; p + 4 <= end;) {
        ExtraBlock block{p, get16(&record[p]), get16(&record[p + 2])};
        if (p + 4 + block.size > end)
            break;  // trailing padding some writers leave: kept, never interpreted
        blocks.push_back(block);
        p += 4 + block.size;
    }
    return blocks;
}

// The zip64 values that a central record defers to its extra field, in their fixed order.
struct Zip64Fields {
    bool uncompressed, compressed, offset, disk;
    // Bytes the zip64 field must hold: 8 for each deferred 64-bit value, 4 for the disk number.
    // Example: both sizes deferred gives 16.
    size_t count() const { return 8u * (uncompressed + compressed + offset) + 4u * disk; }
};

// A field is deferred when it holds the mark: uncompressed size at 24, compressed at 20, offset at
// 42, disk at 34.
Zip64Fields zip64FieldsOf(const unsigned char* header) {
    return {get32(header + 24) == kMax32, get32(header + 20) == kMax32,
            get32(header + 42) == kMax32, get16(header + 34) == kMax16};
}

// Parses the record at `pos` (header plus name, extra and comment lengths at 28, 30 and 32) and
// moves `pos` past it; the raw bytes are kept in `central` so a save can copy them back.
Entry parseCentralRecord(const Bytes& cd, size_t& pos) {
    if (pos + kCentralHeaderSize > cd.size() || get32(&cd[pos]) != kCentralSignature)
        damaged(_("its central directory is broken"));
    const unsigned char* h = &cd[pos];
    size_t length = kCentralHeaderSize + get16(h + 28) + get16(h + 30) + get16(h + 32);
    if (pos + length > cd.size())
        damaged(_("its central directory is broken"));
    Entry entry;
    entry.central.assign(cd.begin() + static_cast<ptrdiff_t>(pos),
                         cd.begin() + static_cast<ptrdiff_t>(pos + length));
    pos += length;
    // From here `h` points into the copy, so extra-block offsets, which are relative to the
    // record, index it directly.
    h = entry.central.data();
    entry.versionMadeBy = get16(h + 4);
    entry.flags = get16(h + 8);
    entry.method = get16(h + 10);
    entry.crc = get32(h + 16);
    entry.compressedSize = get32(h + 20);
    entry.uncompressedSize = get32(h + 24);
    entry.externalAttributes = get32(h + 38);
    entry.localOffset = get32(h + 42);
    entry.name.assign(reinterpret_cast<const char*>(h + kCentralHeaderSize), get16(h + 28));

    // Only the marked fields are read from the zip64 field, in the fixed order uncompressed,
    // compressed, offset; a marked disk alone still requires a zip64 block.
    Zip64Fields wanted = zip64FieldsOf(h);
    if (wanted.count() == 0)
        return entry;
    for (const ExtraBlock& block : extraBlocks(entry.central)) {
        if (block.id != kZip64ExtraId)
            continue;
        // Values start after the block's 4-byte header; `next` refuses to read past the block's
        // own size.
        const unsigned char* p = h + block.offset + 4;
        const unsigned char* end = p + block.size;
        auto next = [&](uint64_t& field) {
            if (p + 8 > end)
                damaged(
                    engine::format(_("a zip64 field of \"%s\" is cut short"), entry.name.c_str()));
            field = get64(p);
            p += 8;
        };
        if (wanted.uncompressed)
            next(entry.uncompressedSize);
        if (wanted.compressed)
            next(entry.compressedSize);
        if (wanted.offset)
            next(entry.localOffset);
        // Only the first zip64 block is read.
        return entry;
    }
    // A mark with no zip64 block to resolve it leaves the entry's figures unknown.
    damaged(engine::format(_("the zip64 sizes of \"%s\" are missing"), entry.name.c_str()));
}

[[noreturn]] void unreadable(const Entry& entry, const std::string& why) {
    fail(Error::Damaged,
         engine::format(_("the part \"%s\" cannot be read (%s)"), entry.name.c_str(), why.c_str()));
}

// Where the end records say the central directory is.
struct CentralLocation {
    uint64_t count = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
    uint64_t limit = 0;  // the central directory ends right before this
};

// The file's last kEndSize + 64 KiB bytes, where the end record must lie.
struct Tail {
    Bytes bytes;
    uint64_t start = 0;
};

// At most 22 + 65535 bytes; a 1000-byte file is read whole, with start 0.
Tail readTail(const SourceFile& file) {
    const uint64_t fileSize = file.size();
    const size_t length = static_cast<size_t>(std::min<uint64_t>(fileSize, kEndSize + kMax16));
    return {readAt(file, fileSize - length, length), fileSize - length};
}

// The end record sits before a comment of at most 64 KiB. The one whose comment reaches the
// end of the file is the real one; failing that, the last one whose comment fits, since some
// writers leave a stray byte or two after the archive.
std::optional<size_t> findEndRecord(const Bytes& tail) {
    std::optional<size_t> found;
    // Scans backwards from the last place a 22-byte record fits (tail of 100 bytes: from 78 down
    // to 0); callers ensure the tail holds at least kEndSize bytes.
    for (size_t p = tail.size() - kEndSize + 1; p-- > 0;) {
        if (get32(&tail[p]) != kEndSignature || p + kEndSize + get16(&tail[p + 20]) > tail.size())
            continue;
        // The first candidate met is the last one in the file whose comment fits.
        if (!found)
            found = p;
        if (p + kEndSize + get16(&tail[p + 20]) == tail.size())
            return p;
    }
    return found;
}

// Reads the end record and fills in the comment and the bytes after it.
CentralLocation readEndRecord(const SourceFile& file, Directory& dir) {
    if (file.size() < kEndSize)
        damaged(_("it is truncated"));
    const Tail tail = readTail(file);
    const std::optional<size_t> endPos = findEndRecord(tail.bytes);
    if (!endPos)
        damaged(_("the end of its central directory is missing; the file may be truncated"));

    const unsigned char* end = &tail.bytes[*endPos];
    dir.comment.assign(end + kEndSize, end + kEndSize + get16(end + 20));
    dir.trailing.assign(end + kEndSize + dir.comment.size(), tail.bytes.data() + tail.bytes.size());
    // Disk number 0, or the zip64 mark, is accepted.
    if (get16(end + 4) != 0 && get16(end + 4) != kMax16)
        damaged(_("it is split over several disks"));
    // Entries on this disk and in all: one disk, so the two must agree.
    if (get16(end + 8) != get16(end + 10))
        damaged(_("its end record gives two different entry counts"));
    // Entry count at 10, size at 12, offset at 16; the limit is the end record's position in the
    // file.
    return {get16(end + 10), get32(end + 12), get32(end + 16), tail.start + *endPos};
}

// A zip64 end record, located just before the classic one, supersedes its figures; the
// classic record then holds either the same figures or the marks that defer to zip64.
void readZip64EndRecord(const SourceFile& file, CentralLocation& where, Directory& dir) {
    // The locator, when present, is the 20 bytes right before the classic end record.
    if (where.limit < kZip64LocatorSize)
        return;
    const uint64_t locatorPos = where.limit - kZip64LocatorSize;
    const Bytes locator = readAt(file, locatorPos, kZip64LocatorSize);
    if (get32(locator.data()) != kZip64LocatorSignature)
        return;
    const uint64_t zip64EndPos = get64(&locator[8]);
    // The zip64 end record needs 56 bytes before the locator.
    if (locatorPos < kZip64EndSize || zip64EndPos > locatorPos - kZip64EndSize)
        damaged(_("its zip64 end record is out of place"));
    const Bytes z = readAt(file, zip64EndPos, kZip64EndSize);
    if (get32(z.data()) != kZip64EndSignature)
        damaged(_("its zip64 end record is broken"));
    // The size field counts the bytes after its first 12, so this requires the record to reach the
    // locator exactly. Example: record at 1000, locator at 1056, size 44.
    if (get64(&z[4]) != locatorPos - zip64EndPos - 12)
        damaged(_("its zip64 end record is out of place"));
    // Disk numbers at 16 and 20 must both be 0.
    if (get32(&z[16]) != 0 || get32(&z[20]) != 0)
        damaged(_("it is split over several disks"));
    if (get64(&z[24]) != get64(&z[32]))
        damaged(_("its zip64 end record gives two different entry counts"));
    // The limit becomes the zip64 end record's position, since the central directory now ends
    // before it.
    const CentralLocation zip64 = {get64(&z[32]), get64(&z[40]), get64(&z[48]), zip64EndPos};
    // Each classic figure must be either its mark or the same value as the zip64 one.
    const auto agrees = [](uint64_t classic, uint64_t wide, uint64_t mark) {
        return classic == mark || classic == wide;
    };
    if (!agrees(where.count, zip64.count, kMax16) || !agrees(where.size, zip64.size, kMax32) ||
        !agrees(where.offset, zip64.offset, kMax32))
        damaged(_("its end record and its zip64 end record disagree"));
    where = zip64;
    // Makes Writer::finish write zip64 end records again.
    dir.zip64 = true;
}

// The records must fill the central directory exactly and end where the end records begin:
// a count, size or offset that says otherwise would leave entries unseen, and a save would
// lose them.
void readCentralRecords(const SourceFile& file, const CentralLocation& where, Directory& dir) {
    // Written without adding offset and size, so that no sum can wrap around.
    if (where.offset > where.limit || where.size > where.limit - where.offset)
        damaged(_("its central directory lies outside the file"));
    // Example: offset 5000 and size 300 must give a limit of exactly 5300.
    if (where.offset + where.size != where.limit)
        damaged(
            _("its end record misplaces the central directory: its offset and size do not "
              "lead up to the end record"));
    // Each record takes at least 46 bytes, which bounds what a forged count can ask for; and
    // a directory is held in memory, so one far beyond any real package's is not trusted.
    if (where.count > where.size / kCentralHeaderSize)
        damaged(engine::format(_("its end record counts %ju entries, more than its central "
                                 "directory can hold"),
                               static_cast<uintmax_t>(where.count)));
    if (where.size > kMaxCentralDirectory)
        damaged(_("its central directory is implausibly large"));
    dir.centralOffset = where.offset;

    // The size fits size_t here, being at most kMaxCentralDirectory.
    const Bytes cd = readAt(file, where.offset, static_cast<size_t>(where.size));
    dir.entries.reserve(static_cast<size_t>(where.count));
    // parseCentralRecord throws on any overrun, so the loop ends with `pos` at the directory's
    // end.
    for (size_t pos = 0; pos < cd.size();)
        dir.entries.push_back(parseCentralRecord(cd, pos));
    if (dir.entries.size() != where.count)
        damaged(engine::format(_("its end record counts %ju entries, but its central directory "
                                 "holds %zu"),
                               static_cast<uintmax_t>(where.count), dir.entries.size()));
}

// Each local record runs up to the next one (or the central directory); that span holds its
// header, data and data descriptor, and is what a copy takes.
void locateLocalRecords(const SourceFile& file, Directory& dir) {
    // Sorted start offsets; each entry's span ends where the next start is, or at the central
    // directory.
    std::vector<uint64_t> starts;
    starts.reserve(dir.entries.size() + 1);
    for (const Entry& e : dir.entries)
        starts.push_back(e.localOffset);
    std::sort(starts.begin(), starts.end());
    if (std::adjacent_find(starts.begin(), starts.end()) != starts.end())
        damaged(_("two entries claim the same data"));
    // The bytes before the lowest offset, such as a prefix, are copied raw by rewrite().
    dir.dataStart = starts.empty() ? dir.centralOffset : starts.front();
    for (Entry& e : dir.entries) {
        // The next strictly greater start. Example: starts 0, 120, 400 and the directory at 900
        // give the entry at 120 a span of 280 bytes.
        auto it = std::upper_bound(starts.begin(), starts.end(), e.localOffset);
        const uint64_t next = it == starts.end() ? dir.centralOffset : *it;
        // An entry at or past the next start, or without room for a 30-byte header, cannot be
        // located.
        if (e.localOffset >= next || next - e.localOffset < kLocalHeaderSize)
            damaged(engine::format(_("the entry \"%s\" lies outside the file"), e.name.c_str()));
        Bytes local = readAt(file, e.localOffset, kLocalHeaderSize);
        if (get32(local.data()) != kLocalSignature)
            damaged(engine::format(_("the entry \"%s\" has no local header"), e.name.c_str()));
        // The local header must name the same entry as the central directory does.
        if (get16(&local[26]) != e.name.size() ||
            next - e.localOffset < kLocalHeaderSize + e.name.size() ||
            readAt(file, e.localOffset + kLocalHeaderSize, e.name.size()) !=
                Bytes(e.name.begin(), e.name.end()))
            damaged(engine::format(_("the headers of \"%s\" disagree"), e.name.c_str()));
        // Data follows the local name and the local extra field (length at 28), which may differ
        // from the central one.
        e.dataOffset = e.localOffset + kLocalHeaderSize + get16(&local[26]) + get16(&local[28]);
        // The first test keeps the sum from wrapping around.
        if (e.compressedSize > next || e.dataOffset + e.compressedSize > next)
            damaged(engine::format(_("the data of \"%s\" runs past its end"), e.name.c_str()));
        // The span includes any data descriptor and gap up to the next record.
        e.localLength = next - e.localOffset;
    }
}

}  // namespace

// A quick test that does not parse entries: it only looks for a central record signature `size`
// bytes before the end record.
bool endsWithArchive(const SourceFile& file) {
    if (file.size() < kEndSize)
        return false;
    const Tail tail = readTail(file);
    const std::optional<size_t> endPos = findEndRecord(tail.bytes);
    if (!endPos)
        return false;
    // The central directory lies right before the end record, whatever offset it states.
    const uint64_t size = get32(&tail.bytes[*endPos + 12]);
    const uint64_t endAt = tail.start + *endPos;
    // An empty directory, or one larger than everything before the end record, does not count.
    if (size == 0 || size > endAt)
        return false;
    unsigned char signature[4];
    return file.readUpTo(endAt - size, signature, 4) == 4 && get32(signature) == kCentralSignature;
}

// The order is required: the zip64 step needs the limit from the end record, and locating local
// records needs centralOffset from the central records.
Directory readDirectory(const SourceFile& file) {
    Directory dir;
    CentralLocation where = readEndRecord(file, dir);
    readZip64EndRecord(file, where, dir);
    readCentralRecords(file, where, dir);
    locateLocalRecords(file, dir);
    return dir;
}

// Expects an entry from readDirectory(), whose dataOffset and compressedSize have been checked
// against its span.
std::string readEntry(const SourceFile& file, const Entry& entry) {
    if (entry.flags & kEncryptedFlag)
        unreadable(entry, _("it is encrypted"));
    if (entry.method != kStored && entry.method != kDeflated)
        unreadable(entry, _("it is compressed with a method other than deflate"));
    // The directory's reader has placed the data inside the entry's local record.
    Bytes packed = readAt(file, entry.dataOffset, static_cast<size_t>(entry.compressedSize));

    // Sized from the stated uncompressed size, so inflate can never write beyond it.
    std::string bytes(static_cast<size_t>(entry.uncompressedSize), '\0');
    if (entry.method == kStored) {
        if (packed.size() != bytes.size())
            unreadable(entry, _("its sizes disagree"));
        std::copy(packed.begin(), packed.end(), bytes.begin());
    } else {
        z_stream z{};
        // Negative window bits select raw deflate without a zlib header, which is how zip stores
        // data.
        if (::inflateInit2(&z, -MAX_WBITS) != Z_OK)
            unreadable(entry, _("out of memory"));
        z.next_in = packed.data();
        z.avail_in = static_cast<uInt>(packed.size());
        z.next_out = reinterpret_cast<Bytef*>(bytes.data());
        z.avail_out = static_cast<uInt>(bytes.size());
        const int result = ::inflate(&z, Z_FINISH);
        // Whole only when the stream ends and fills the buffer exactly; a full buffer before the
        // end gives Z_BUF_ERROR and the size message.
        const bool whole = result == Z_STREAM_END && z.avail_out == 0;
        ::inflateEnd(&z);
        // A stream that ends early, or would run on, means the stated size lied.
        if (!whole)
            unreadable(entry, result == Z_DATA_ERROR ? _("its compressed data is corrupt")
                                                     : _("its size is not the one stated"));
    }
    const auto crc = static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
    if (crc != entry.crc)
        unreadable(entry, _("its checksum does not match"));
    return bytes;
}

// A copy of the entry's central record pointing at `newOffset`. The offset is patched in place
// when it fits and is not deferred, overwritten in the zip64 field when deferred, and otherwise
// moved into the zip64 field by inserting 8 bytes.
Bytes relocatedCentralRecord(const Entry& entry, uint64_t newOffset) {
    Bytes record = entry.central;
    const Zip64Fields fields = zip64FieldsOf(record.data());
    if (!fields.offset && newOffset < kMax32) {
        set32(&record[42], static_cast<uint32_t>(newOffset));
        return record;
    }
    std::optional<ExtraBlock> zip64Block;
    for (const ExtraBlock& block : extraBlocks(record)) {
        if (block.id == kZip64ExtraId) {
            zip64Block = block;
            break;
        }
    }
    // In the zip64 field the offset follows the sizes that the record defers there.
    const size_t offsetAt = 8u * (fields.uncompressed + fields.compressed);
    if (fields.offset) {
        // For a record read by readDirectory(), this mark was resolved through a zip64 block, so
        // one exists.
        set64(&record[zip64Block->offset + 4 + offsetAt], newOffset);
        return record;
    }
    // The offset has outgrown 32 bits: it moves into the zip64 field.
    Bytes inserted;
    size_t insertAt = 0;
    // An existing block grows by 8 at the offset's place; otherwise a new block of id 1 and size 8
    // goes at the end of the extra field, before the comment.
    if (zip64Block) {
        insertAt = zip64Block->offset + 4 + offsetAt;
        set16(&record[zip64Block->offset + 2], static_cast<uint16_t>(zip64Block->size + 8));
    } else {
        insertAt = kCentralHeaderSize + get16(&record[28]) + get16(&record[30]);
        append16(inserted, kZip64ExtraId);
        append16(inserted, 8);
    }
    append64(inserted, newOffset);
    // The extra field length at 30 must still fit 16 bits.
    const size_t extraLength = get16(&record[30]) + inserted.size();
    if (extraLength > kMax16)
        fail(Error::SaveFailed, "the entry \"" + entry.name + "\" has no room for a zip64 offset");
    record.insert(record.begin() + static_cast<ptrdiff_t>(insertAt), inserted.begin(),
                  inserted.end());
    set16(&record[30], static_cast<uint16_t>(extraLength));
    // The mark defers the offset, and version needed (at 6) is raised to 4.5, zip64's.
    set32(&record[42], kMax32);
    if (get16(&record[6]) < 45)
        set16(&record[6], 45);
    return record;
}

void Writer::copyEntry(const SourceFile& file, const Entry& entry) {
    // Taken before the copy, so the offset is where the local record is about to start.
    Bytes record = relocatedCentralRecord(entry, out_.position());
    out_.copyFrom(file, entry.localOffset, entry.localLength);
    central_.insert(central_.end(), record.begin(), record.end());
    ++count_;
}

// Writes a stored entry with no extra field in its local header; an entry being replaced lends its
// name flag, its version made by and its external attributes.
void Writer::addStored(const std::string& name, std::string_view data, uint32_t dateTime,
                       const Entry* replacing) {
    const uint64_t offset = out_.position();
    const uint32_t crc = static_cast<uint32_t>(
        ::crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    // Only the UTF-8 name bit is kept; other bits described the old data.
    const uint16_t flags = replacing ? (replacing->flags & kUtf8NameFlag) : 0;
    // rewrite() refuses data larger than kMaxMetadataEntry before anything is written.
    const auto size = static_cast<uint32_t>(data.size());

    Bytes local;
    append32(local, kLocalSignature);
    append16(local, 20);  // version needed: 2.0
    append16(local, flags);
    append16(local, 0);  // stored
    append32(local, dateTime);
    append32(local, crc);
    append32(local, size);
    append32(local, size);
    append16(local, static_cast<uint16_t>(name.size()));
    append16(local, 0);
    local.insert(local.end(), name.begin(), name.end());
    out_.write(local);
    out_.write(data.data(), data.size());

    Bytes record;
    append32(record, kCentralSignature);
    append16(record, replacing ? replacing->versionMadeBy : 20);
    // An offset of 4 GiB or more needs version 4.5 and a 12-byte extra field: 4 bytes of block
    // header and the 8-byte offset, with the classic field marked.
    append16(record, offset >= kMax32 ? 45 : 20);
    append16(record, flags);
    append16(record, 0);
    append32(record, dateTime);
    append32(record, crc);
    append32(record, size);
    append32(record, size);
    append16(record, static_cast<uint16_t>(name.size()));
    append16(record, offset >= kMax32 ? 12 : 0);
    append16(record, 0);  // comment
    append16(record, 0);  // disk
    append16(record, 0);  // internal attributes
    append32(record, replacing ? replacing->externalAttributes : 0);
    append32(record, static_cast<uint32_t>(std::min<uint64_t>(offset, kMax32)));
    record.insert(record.end(), name.begin(), name.end());
    if (offset >= kMax32) {
        append16(record, kZip64ExtraId);
        append16(record, 8);
        append64(record, offset);
    }
    central_.insert(central_.end(), record.begin(), record.end());
    ++count_;
}

// Writes the gathered central records where the output stands, then a zip64 end record and locator
// when needed, then the classic end record.
void Writer::finish(const Directory& original) {
    const Bytes& comment = original.comment;
    const uint64_t cdOffset = out_.position();
    const uint64_t cdSize = central_.size();
    out_.write(central_);
    // Zip64 stays when the original used it, and is needed when any figure reaches its mark.
    const bool zip64 = original.zip64 || count_ >= kMax16 || cdOffset >= kMax32 || cdSize >= kMax32;

    Bytes end;
    if (zip64) {
        const uint64_t zip64EndPos = cdOffset + cdSize;
        append32(end, kZip64EndSignature);
        // The size field counts the 44 bytes after its first 12.
        append64(end, kZip64EndSize - 12);
        // Version made by and version needed: 4.5.
        append16(end, 45);
        append16(end, 45);
        append32(end, 0);
        append32(end, 0);
        append64(end, count_);
        append64(end, count_);
        append64(end, cdSize);
        append64(end, cdOffset);
        append32(end, kZip64LocatorSignature);
        append32(end, 0);
        append64(end, zip64EndPos);
        // Total number of disks: one.
        append32(end, 1);
    }
    // Figures too large for the classic record are written as their marks, deferring to zip64.
    const auto count16 = static_cast<uint16_t>(std::min<uint64_t>(count_, kMax16));
    append32(end, kEndSignature);
    append16(end, 0);
    append16(end, 0);
    append16(end, count16);
    append16(end, count16);
    append32(end, static_cast<uint32_t>(std::min<uint64_t>(cdSize, kMax32)));
    append32(end, static_cast<uint32_t>(std::min<uint64_t>(cdOffset, kMax32)));
    append16(end, static_cast<uint16_t>(comment.size()));
    end.insert(end.end(), comment.begin(), comment.end());
    // The comment and trailing bytes come back as read.
    end.insert(end.end(), original.trailing.begin(), original.trailing.end());
    out_.write(end);
}

// Packs local time as DOS date (years since 1980 shifted by 9, month by 5, day) above DOS time
// (hour shifted by 11, minute by 5, seconds halved). Example: 14:30:46 gives (14<<11)|(30<<5)|23 =
// 29655.
uint32_t dosDateTime(std::time_t time) {
    std::tm t{};
    ::localtime_r(&time, &t);
    // Day 1 and month 1 of 1980, midnight.
    if (t.tm_year < 80)
        return (1 << 16) | (1 << 21);  // the format starts in 1980
    uint32_t date =
        static_cast<uint32_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    uint32_t clock = static_cast<uint32_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    return (date << 16) | clock;
}

// Sizes are checked before the Writer exists, so a refused save writes nothing. Kept entries stay
// in their original order; replaced ones are stored in their place and added parts go last.
void rewrite(OutputFile& out, const SourceFile& file, const Directory& original, const Edits& edits,
             uint32_t dosDateTime) {
    // Every part a save writes is metadata, which no reader here takes beyond the cap: a part
    // that the values would push over it is refused before a byte is written.
    const auto checkSize = [](const std::string& name, const std::string& data) {
        if (data.size() > kMaxMetadataEntry)
            fail(Error::SaveFailed,
                 engine::format(_("the values are too large: they would make the part \"%s\" %zu "
                                  "bytes, and a metadata part may hold at most 16 MiB (%zu bytes)"),
                                name.c_str(), data.size(), static_cast<size_t>(kMaxMetadataEntry)));
    };
    for (const auto& [index, data] : edits.replaced)
        checkSize(original.entries.at(index).name, data);
    for (const auto& [name, data] : edits.added)
        checkSize(name, data);
    Writer writer(out);
    // Anything before the first local record is copied unchanged.
    writer.copyRaw(file, 0, original.dataStart);
    for (size_t i = 0; i < original.entries.size(); ++i) {
        if (edits.removed.contains(i))
            continue;
        const auto it = edits.replaced.find(i);
        if (it == edits.replaced.end())
            writer.copyEntry(file, original.entries[i]);
        else
            writer.addStored(
                original.entries[i].name, it->second,
                edits.keepTimes ? get32(original.entries[i].central.data() + 12) : dosDateTime,
                &original.entries[i]);
    }
    for (const auto& [name, data] : edits.added)
        writer.addStored(name, data, dosDateTime, nullptr);
    writer.finish(original);
}

}  // namespace engine::zip

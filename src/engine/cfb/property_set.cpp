#include "engine/cfb/property_set.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/cfb/codepage.h"
#include "engine/core/errors.h"
#include "engine/core/translation.h"
#include "engine/io/little_endian.h"

namespace engine::cfb {

namespace {

using Bytes = std::vector<unsigned char>;
using le::append16;
using le::append32;
using le::append64;
using le::get16;
using le::get32;

constexpr unsigned kNewSectionCodePage = 1252;
constexpr size_t kHeaderSize = 28;
constexpr size_t kMaxSections = 64;
// The largest count a string's length field may hold, its terminating null included: readers
// (LibreOffice among them) take a longer string for a damaged one and show it empty. The
// count is in bytes for VT_LPSTR and in UTF-16 units for VT_LPWSTR.
constexpr uint64_t kMaxStringCount = 0xFFFF;

// 8-bit text up to the first null character.
std::string_view untilNull(std::string_view s) {
    return s.substr(0, s.find('\0'));
}

Bytes typed(uint16_t type, uint32_t count, std::string_view payload, size_t terminator) {
    Bytes out;
    append16(out, type);
    append16(out, 0);
    append32(out, count);
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), terminator, 0);
    pad4(out);
    return out;
}

std::string utf16le(const std::string& utf8) {
    auto wide = utf8ToUtf16le(utf8);
    if (!wide)
        fail(Error::SaveFailed, _("a property value is not valid text"));
    return *wide;
}

// A string value of `type`, refused, with the limit named, when its length field would pass
// what readers take. The field counts the terminating null: in UTF-16 units for VT_LPWSTR, in
// bytes for VT_LPSTR (UTF-16 ones too).
Bytes stringValue(uint16_t type, std::string_view payload, size_t terminator,
                  const std::string& name) {
    const bool units = type == kLpwstr;
    const uint64_t count = (payload.size() + terminator) / (units ? 2 : 1);
    checkStringCount(count, units, name);
    return typed(type, static_cast<uint32_t>(count), payload, terminator);
}

Bytes wideString(const std::string& utf8, const std::string& name) {
    return stringValue(kLpwstr, utf16le(utf8), 2, name);
}

Bytes codePageValue(unsigned codePage) {
    Bytes bytes;
    append16(bytes, kI2);
    append16(bytes, 0);
    append16(bytes, static_cast<uint16_t>(codePage));
    append16(bytes, 0);
    return bytes;
}

}  // namespace

void checkStringCount(uint64_t count, bool units, const std::string& name) {
    if (count > kMaxStringCount)
        fail(Error::SaveFailed,
             engine::format(units ? _("the %s is too long for a compound file: stored, it takes "
                                      "%ju UTF-16 units with its closing null, and readers take "
                                      "at most %ju")
                                  : _("the %s is too long for a compound file: stored, it takes "
                                      "%ju bytes with its closing null, and readers take at "
                                      "most %ju"),
                            _(name.c_str()), static_cast<uintmax_t>(count),
                            static_cast<uintmax_t>(kMaxStringCount)));
}

PropertySet PropertySet::empty() {
    PropertySet set;
    set.header_ = Bytes(kHeaderSize - 4, 0);
    set.header_[0] = 0xFE;
    set.header_[1] = 0xFF;
    return set;
}

PropertySet PropertySet::parse(const Bytes& s, const std::string& what) {
    auto damaged = [&](const char* why) {
        fail(Error::Damaged, engine::format(_("the %s is damaged (%s)"), _(what.c_str()), why));
    };
    if (s.size() < kHeaderSize || get16(s.data()) != 0xFFFE)
        damaged(_("it is not a property set"));
    const uint32_t count = get32(&s[24]);
    if (count > kMaxSections || kHeaderSize + 20 * size_t{count} > s.size())
        damaged(_("the section list is cut short"));
    PropertySet set;
    set.what_ = what;
    set.header_.assign(s.begin(), s.begin() + kHeaderSize - 4);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* entry = &s[kHeaderSize + 20 * i];
        Section section;
        std::copy_n(entry, 16, section.format.begin());
        const uint64_t at = get32(entry + 16);
        if (at + 8 > s.size())
            damaged(_("a section lies outside the stream"));
        const uint64_t size = get32(&s[at]);
        const uint64_t properties = get32(&s[at + 4]);
        if (size < 8 || at + size > s.size() || 8 + 8 * properties > size)
            damaged(_("a section is cut short"));
        section.raw.assign(s.begin() + static_cast<ptrdiff_t>(at),
                           s.begin() + static_cast<ptrdiff_t>(at + size));
        const unsigned char* base = section.raw.data();
        std::vector<uint32_t> offsets;
        for (uint64_t k = 0; k < properties; ++k) {
            uint32_t offset = get32(base + 12 + 8 * k);
            if (offset < 8 + 8 * properties || offset >= size)
                damaged(_("a property lies outside its section"));
            offsets.push_back(offset);
        }
        std::vector<uint32_t> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        // A property's bytes run to the next property, or to the end of the section.
        for (uint64_t k = 0; k < properties; ++k) {
            uint32_t offset = offsets[k];
            auto next = std::upper_bound(sorted.begin(), sorted.end(), offset);
            uint32_t end = next == sorted.end() ? static_cast<uint32_t>(size) : *next;
            section.properties.push_back(
                {get32(base + 8 + 8 * k), offset, Bytes(base + offset, base + end)});
        }
        // Readers differ over which of two equal ids counts: an edit would be lost on some.
        std::vector<uint32_t> ids;
        for (const auto& p : section.properties)
            ids.push_back(p.id);
        std::sort(ids.begin(), ids.end());
        if (auto twice = std::adjacent_find(ids.begin(), ids.end()); twice != ids.end())
            fail(Error::Damaged,
                 engine::format(_("the %s is damaged (property %u appears twice in one section)"),
                                _(what.c_str()), static_cast<unsigned>(*twice)));
        // A section without a CodePage is read as Windows-1252, as other readers do.
        section.codePage = kNewSectionCodePage;
        for (const auto& p : section.properties) {
            if (p.id == kCodePageId && p.bytes.size() >= 6 && get16(p.bytes.data()) == kI2 &&
                get16(&p.bytes[4]) != 0) {
                section.codePage = get16(&p.bytes[4]);  // unsigned: 65001 is stored as -535
                section.declared = true;
            }
        }
        set.sections_.push_back(std::move(section));
    }
    return set;
}

const PropertySet::Section* PropertySet::find(const Fmtid& format) const {
    for (const auto& section : sections_)
        if (section.format == format)
            return &section;
    return nullptr;
}

PropertySet::Section& PropertySet::section(const Fmtid& format) {
    if (const Section* found = find(format))
        return const_cast<Section&>(*found);
    // The built-in sections come first; a user-defined section follows them.
    Section created;
    created.format = format;
    created.changed = true;
    created.codePage = kNewSectionCodePage;
    created.declared = true;
    created.properties.push_back({kCodePageId, 0, codePageValue(kNewSectionCodePage)});
    sections_.insert(sections_.begin(), std::move(created));
    return sections_.front();
}

std::string PropertySet::text(const Fmtid& format, uint32_t id) const {
    const Section* section = find(format);
    if (!section)
        return {};
    for (const auto& p : section->properties) {
        if (p.id != id || p.bytes.size() < 8)
            continue;
        const uint16_t type = get16(p.bytes.data());
        const uint64_t count = get32(&p.bytes[4]);
        std::string_view payload(reinterpret_cast<const char*>(p.bytes.data()) + 8,
                                 p.bytes.size() - 8);
        if (type == kLpstr) {
            payload = payload.substr(0, std::min<uint64_t>(count, payload.size()));
            return section->codePage == kCodePageUtf16
                       ? utf16leToUtf8(payload)
                       : decode(untilNull(payload), section->codePage);
        }
        if (type == kLpwstr)
            return utf16leToUtf8(payload.substr(0, std::min<uint64_t>(2 * count, payload.size())));
        return {};
    }
    return {};
}

bool PropertySet::has(const Fmtid& format, uint32_t id) const {
    const Section* section = find(format);
    return section && std::any_of(section->properties.begin(), section->properties.end(),
                                  [id](const Property& p) { return p.id == id; });
}

void PropertySet::remove(const Fmtid& format, uint32_t id) {
    if (!has(format, id))
        return;
    Section& s = section(format);
    std::erase_if(s.properties, [id](const Property& p) { return p.id == id; });
    s.changed = true;
}

void PropertySet::put(Section& section, uint32_t id, Bytes bytes) {
    section.changed = true;
    auto& properties = section.properties;
    for (auto& p : properties) {
        if (p.id == id) {
            p.bytes = std::move(bytes);
            return;
        }
    }
    // A dictionary goes first, in the list and among the values, where office suites put it:
    // some readers name the properties only after meeting it.
    if (id == kDictionaryId) {
        properties.insert(properties.begin(), {id, 0, std::move(bytes)});
        return;
    }
    // A section whose table and values both go by id, as office programs write them, takes a
    // new property in its place by id: one taken out and put back then lands where it was.
    const auto next =
        std::ranges::find_if(properties, [id](const Property& p) { return p.id > id; });
    if (next != properties.end() && std::ranges::is_sorted(properties, {}, &Property::id) &&
        std::ranges::is_sorted(properties, {}, &Property::order)) {
        // Sharing the order of the one after it, it is laid out first by its place in the table.
        const uint64_t order = next->order;
        properties.insert(next, {id, order, std::move(bytes)});
        return;
    }
    properties.push_back({id, (uint64_t{1} << 32) + properties.size(), std::move(bytes)});
}

void PropertySet::setText(const Fmtid& format, uint32_t id, const std::string& utf8,
                          const std::string& name) {
    Section& s = section(format);
    const auto wide = [](const Property& p) {
        return p.bytes.size() >= 2 && get16(p.bytes.data()) == kLpwstr;
    };
    // A value the file itself stored as UTF-16 stays so: its type does not depend on the code
    // page. So does any value of a section that declares no code page but holds UTF-16 text:
    // UTF-16 is the one text every reader can take there.
    if (std::ranges::any_of(s.properties,
                            [&](const Property& p) { return p.id == id && wide(p); }) ||
        (!s.declared && std::ranges::any_of(s.properties, wide))) {
        put(s, id, wideString(utf8, name));
        return;
    }
    if (s.codePage == kCodePageUtf16) {
        put(s, id, stringValue(kLpstr, utf16le(utf8), 2, name));
        return;
    }
    auto narrow = encode(utf8, s.codePage);
    if (!narrow) {
        reencode(s);
        narrow = encode(utf8, s.codePage);
        if (!narrow)
            fail(Error::SaveFailed, _("a property value is not valid text"));
    }
    // 8-bit text means nothing to a reader that does not know its code page.
    if (!s.declared)
        declare(s, s.codePage);
    put(s, id, stringValue(kLpstr, *narrow, 1, name));
}

// Sets the section's CodePage property, adding it when the section has none.
void PropertySet::declare(Section& s, unsigned codePage) {
    s.codePage = codePage;
    s.declared = true;
    s.changed = true;
    for (auto& p : s.properties) {
        if (p.id == kCodePageId) {
            p.bytes = codePageValue(codePage);
            return;
        }
    }
    s.properties.insert(s.properties.begin(), {kCodePageId, 0, codePageValue(codePage)});
}

namespace {

// Copies one property value, with every string that depends on the code page moved from
// `from` to UTF-8. The property-set format defines the size of every type, so a value is
// refused only when its bytes end early or its type is not one the format defines.
class Transcoder {
  public:
    Transcoder(const Bytes& in, unsigned from) : in_(in), from_(from) {}

    std::optional<Bytes> value() {
        if (!typed(0))
            return std::nullopt;
        return std::move(out_);
    }

    std::optional<Bytes> dictionary() {
        uint32_t count = 0;
        if (!count32(count))
            return std::nullopt;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t length = 0;
            if (!copy(4) || !read32(length) || length > in_.size() - at_)
                return std::nullopt;
            // Entries follow each other unpadded; the length counts the terminating null.
            appendInUtf8(text(length));
            at_ += length;
        }
        pad4(out_);
        return std::move(out_);
    }

  private:
    static constexpr uint16_t kVector = 0x1000;
    static constexpr uint16_t kArray = 0x2000;

    // Bytes of a fixed-size scalar; 0 for a type that is not one.
    static size_t scalarSize(uint16_t type) {
        switch (type) {
            case 0x10:
            case 0x11:  // I1, UI1
                return 1;
            case 0x02:
            case 0x12:
            case 0x0B:  // I2, UI2, BOOL
                return 2;
            case 0x03:
            case 0x13:
            case 0x16:
            case 0x17:
            case 0x04:
            case 0x0A:  // I4 UI4 INT UINT R4 ERROR
                return 4;
            case 0x05:
            case 0x06:
            case 0x07:
            case 0x14:
            case 0x15:
            case kFiletime:  // R8 CY DATE I8 UI8
                return 8;
            case 0x0E:
            case 0x48:  // DECIMAL, CLSID
                return 16;
            default:
                return 0;
        }
    }

    std::string_view text(size_t length) const {
        return {reinterpret_cast<const char*>(in_.data()) + at_, length};
    }
    bool read32(uint32_t& v) {
        if (in_.size() - at_ < 4)
            return false;
        v = get32(&in_[at_]);
        at_ += 4;
        return true;
    }
    bool count32(uint32_t& v) {
        if (!read32(v))
            return false;
        append32(out_, v);
        return true;
    }
    bool copy(size_t n) {
        if (n > in_.size() - at_)
            return false;
        out_.insert(out_.end(), in_.begin() + static_cast<ptrdiff_t>(at_),
                    in_.begin() + static_cast<ptrdiff_t>(at_ + n));
        at_ += n;
        return true;
    }
    // Writers differ: some pad every item to four bytes, others (PowerPoint, in vectors)
    // pack strings back to back. Zero bytes up to the boundary are padding, kept as such.
    void align() {
        const size_t boundary = std::min(in_.size(), (at_ + 3) / 4 * 4);
        if (std::all_of(in_.begin() + static_cast<ptrdiff_t>(at_),
                        in_.begin() + static_cast<ptrdiff_t>(boundary),
                        [](unsigned char b) { return b == 0; })) {
            at_ = boundary;
            pad4(out_);
        }
    }
    bool codePageString() {
        uint32_t size = 0;
        if (!read32(size) || size > in_.size() - at_)
            return false;
        appendInUtf8(text(size));
        at_ += size;
        align();
        return true;
    }
    // A stored string as UTF-8: its length with the terminating null, the text, the null.
    void appendInUtf8(std::string_view stored) {
        const std::string utf8 = decode(untilNull(stored), from_);
        append32(out_, static_cast<uint32_t>(utf8.size() + 1));
        out_.insert(out_.end(), utf8.begin(), utf8.end());
        out_.push_back(0);
    }
    bool sized(uint64_t unit) {  // a count of `unit`-byte items, then padding
        uint32_t count = 0;
        if (!count32(count) || count * unit > in_.size() - at_ || !copy(count * unit))
            return false;
        align();
        return true;
    }

    // One item of `type` (without its flags): a scalar, a string or a nested typed value.
    bool item(uint16_t type, int depth) {
        if (size_t n = scalarSize(type))
            return copy(n);
        switch (type) {
            case kLpstr:
            case 0x08:  // BSTR
            case 0x42:
            case 0x43:
            case 0x44:
            case 0x45:  // stream and storage names
                return codePageString();
            case 0x49:  // VERSIONED_STREAM: a GUID, then the stream's name
                return copy(16) && codePageString();
            case kLpwstr:
                return sized(2);
            case 0x41:
            case 0x46:
            case 0x47:  // BLOB, BLOB_OBJECT, CF
                return sized(1);
            case 0x0C:  // VARIANT, inside a vector or an array
                return depth < 2 && typed(depth + 1);
            default:
                return false;
        }
    }

    // Items packed one after another (small scalars unpadded), then padding.
    bool items(uint16_t type, uint64_t count, int depth) {
        if (count > in_.size() - at_)
            return false;  // every item takes at least a byte
        for (uint64_t i = 0; i < count; ++i) {
            if (!item(type, depth))
                return false;
        }
        align();
        return true;
    }

    bool typed(int depth) {
        if (in_.size() - at_ < 4)
            return false;
        const uint16_t type = get16(&in_[at_]);
        copy(4);
        const uint16_t base = type & 0x0FFF;
        if ((type & ~0x0FFF) == 0) {
            if (base == 0x00 || base == 0x01)  // EMPTY, NULL
                return true;
            if (base == 0x0C)
                return false;
            if (!item(base, depth))
                return false;
            align();
            return true;
        }
        if (type == (kVector | base)) {
            uint32_t count = 0;
            return count32(count) && items(base, count, depth);
        }
        if (type == (kArray | base)) {
            uint32_t dimensions = 0;
            if (!copy(4) || !count32(dimensions) || dimensions == 0 || dimensions > 31)
                return false;
            uint64_t count = 1;
            for (uint32_t d = 0; d < dimensions; ++d) {
                uint32_t size = 0;
                if (!count32(size) || !copy(4))
                    return false;
                count *= size;
                if (count > in_.size())
                    return false;
            }
            return items(base, count, depth);
        }
        return false;
    }

    const Bytes& in_;
    const unsigned from_;
    size_t at_ = 0;
    Bytes out_;
};

}  // namespace

// Moves a section to UTF-8 so that it can hold any text, re-encoding every string in it,
// the dictionary's names included: a section has one code page for all of its strings.
void PropertySet::reencode(Section& s) const {
    std::vector<Bytes> converted;
    for (const auto& p : s.properties) {
        std::optional<Bytes> bytes;
        if (p.id == kCodePageId)
            bytes = codePageValue(kCodePageUtf8);
        else if (p.id == kDictionaryId)
            bytes = Transcoder(p.bytes, s.codePage).dictionary();
        else
            bytes = Transcoder(p.bytes, s.codePage).value();
        if (!bytes)
            fail(Error::Damaged,
                 engine::format(_("the %s is damaged (property %u holds a value that cannot be "
                                  "read, so its text cannot move to UTF-8)"),
                                _(what_.c_str()), static_cast<unsigned>(p.id)));
        converted.push_back(std::move(*bytes));
    }
    for (size_t i = 0; i < s.properties.size(); ++i)
        s.properties[i].bytes = std::move(converted[i]);
    declare(s, kCodePageUtf8);
}

std::string PropertySet::storedForm(const Fmtid& format, uint32_t id) const {
    const Section* section = find(format);
    if (!section)
        return {};
    for (const auto& p : section->properties) {
        if (p.id != id)
            continue;
        Bytes form;
        append32(form, section->codePage);
        form.insert(form.end(), p.bytes.begin(), p.bytes.end());
        return std::string(form.begin(), form.end());
    }
    return {};
}

void PropertySet::restore(const Fmtid& format, uint32_t id, std::string_view form) {
    const auto wrong = [] {
        fail(Error::SaveFailed,
             _("a property as stored before cannot be put back (its record is damaged)"));
    };
    if (form.size() < 4)
        wrong();
    const Bytes bytes(form.begin() + 4, form.end());
    const unsigned codePage = get32(reinterpret_cast<const unsigned char*>(form.data()));
    // Walking the value checks that it is whole; a section that moved to UTF-8 takes it so.
    std::optional<Bytes> value = Transcoder(bytes, codePage).value();
    if (!value)
        wrong();
    Section& s = section(format);
    if (s.codePage == codePage)
        value = bytes;
    else if (s.codePage != kCodePageUtf8)
        fail(Error::SaveFailed, engine::format(_("a property as stored before cannot be put back "
                                                 "(its code page %u is no longer the section's)"),
                                               codePage));
    put(s, id, std::move(*value));
}

std::optional<Bytes> PropertySet::value(const Fmtid& format, uint32_t id) const {
    if (const Section* s = find(format))
        for (const auto& p : s->properties)
            if (p.id == id)
                return p.bytes;
    return std::nullopt;
}

void PropertySet::restoreValue(const Fmtid& format, uint32_t id, std::string_view bytes) {
    const Bytes stored(bytes.begin(), bytes.end());
    if (!Transcoder(stored, kNewSectionCodePage).value())
        fail(Error::SaveFailed,
             _("a property as stored before cannot be put back (its record is damaged)"));
    put(section(format), id, stored);
}

std::optional<uint64_t> PropertySet::filetime(const Fmtid& format, uint32_t id) const {
    const auto bytes = value(format, id);
    if (!bytes || bytes->size() < 12 || get16(bytes->data()) != kFiletime)
        return std::nullopt;
    return le::get64(&(*bytes)[4]);
}

void PropertySet::setFiletime(const Fmtid& format, uint32_t id, uint64_t filetime) {
    Bytes value;
    append16(value, kFiletime);
    append16(value, 0);
    append64(value, filetime);
    put(section(format), id, std::move(value));
}

std::vector<std::pair<uint32_t, Bytes>> PropertySet::properties(const Fmtid& format) const {
    std::vector<std::pair<uint32_t, Bytes>> found;
    if (const Section* s = find(format))
        for (const auto& p : s->properties)
            found.emplace_back(p.id, p.bytes);
    return found;
}

unsigned PropertySet::codePage(const Fmtid& format) const {
    const Section* s = find(format);
    return s ? s->codePage : 0;
}

void PropertySet::addSection(const Fmtid& format, unsigned codePage) {
    Section added;
    added.format = format;
    added.changed = true;
    added.codePage = codePage;
    added.properties.push_back({kCodePageId, 0, codePageValue(codePage)});
    sections_.push_back(std::move(added));
}

void PropertySet::removeSection(const Fmtid& format) {
    std::erase_if(sections_, [&](const Section& s) { return s.format == format; });
}

PropertySet PropertySet::only(const Fmtid& format) const {
    PropertySet set;
    set.what_ = what_;
    set.header_ = header_;
    if (const Section* s = find(format))
        set.sections_.push_back(*s);
    return set;
}

void PropertySet::takeSection(const PropertySet& from, const Fmtid& format) {
    const Section* taken = from.find(format);
    if (!taken)
        return;
    if (const Section* mine = find(format))
        const_cast<Section&>(*mine) = *taken;
    else
        sections_.push_back(*taken);
}

void PropertySet::setRaw(const Fmtid& format, uint32_t id, Bytes bytes) {
    put(section(format), id, std::move(bytes));
}

Bytes PropertySet::Section::serialize() const {
    if (!changed)
        return raw;
    std::vector<size_t> layout(properties.size());
    for (size_t i = 0; i < layout.size(); ++i)
        layout[i] = i;
    std::stable_sort(layout.begin(), layout.end(),
                     [&](size_t a, size_t b) { return properties[a].order < properties[b].order; });
    std::vector<uint32_t> offsets(properties.size());
    Bytes values;
    const size_t tableSize = 8 + 8 * properties.size();
    for (size_t i : layout) {
        offsets[i] = static_cast<uint32_t>(tableSize + values.size());
        values.insert(values.end(), properties[i].bytes.begin(), properties[i].bytes.end());
        pad4(values);
    }
    Bytes out;
    append32(out, static_cast<uint32_t>(tableSize + values.size()));
    append32(out, static_cast<uint32_t>(properties.size()));
    for (size_t i = 0; i < properties.size(); ++i) {
        append32(out, properties[i].id);
        append32(out, offsets[i]);
    }
    out.insert(out.end(), values.begin(), values.end());
    return out;
}

Bytes PropertySet::serialize() const {
    Bytes out = header_;
    append32(out, static_cast<uint32_t>(sections_.size()));
    std::vector<Bytes> bodies;
    for (const auto& section : sections_)
        bodies.push_back(section.serialize());
    size_t at = out.size() + 20 * sections_.size();
    for (size_t i = 0; i < sections_.size(); ++i) {
        out.insert(out.end(), sections_[i].format.begin(), sections_[i].format.end());
        append32(out, static_cast<uint32_t>(at));
        at += (bodies[i].size() + 3) / 4 * 4;
    }
    for (const auto& body : bodies) {
        out.insert(out.end(), body.begin(), body.end());
        pad4(out);
    }
    return out;
}

}  // namespace engine::cfb

#include "engine/cfb/property_set.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/cfb/codepage.h"
#include "engine/errors.h"

namespace engine::cfb {

namespace {

using Bytes = std::vector<unsigned char>;

constexpr uint16_t kI2 = 0x02;
constexpr uint16_t kLpstr = 0x1E;
constexpr uint16_t kLpwstr = 0x1F;
constexpr uint16_t kFiletime = 0x40;
constexpr uint32_t kCodePageId = 1;
constexpr unsigned kNewSectionCodePage = 1252;
constexpr size_t kHeaderSize = 28;
constexpr size_t kMaxSections = 64;

uint16_t get16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t get32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
void append32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void append16(Bytes& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
void pad4(Bytes& out) {
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// Text up to the first null character; a UTF-16 null is two zero bytes on an even offset.
std::string_view untilNull(std::string_view s, bool wide) {
    if (!wide)
        return s.substr(0, s.find('\0'));
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        if (s[i] == 0 && s[i + 1] == 0)
            return s.substr(0, i);
    return s;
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

Bytes wideString(const std::string& utf8) {
    auto wide = utf8ToUtf16le(utf8);
    if (!wide)
        fail(Error::SaveFailed, "a property value is not valid text");
    return typed(kLpwstr, static_cast<uint32_t>(wide->size() / 2 + 1), *wide, 2);
}

}  // namespace

PropertySet PropertySet::empty() {
    PropertySet set;
    set.header_ = Bytes(kHeaderSize - 4, 0);
    set.header_[0] = 0xFE;
    set.header_[1] = 0xFF;
    return set;
}

PropertySet PropertySet::parse(const Bytes& s, const std::string& what) {
    auto damaged = [&](const char* why) {
        fail(Error::Damaged, "the " + what + " is damaged (" + why + ")");
    };
    if (s.size() < kHeaderSize || get16(s.data()) != 0xFFFE)
        damaged("it is not a property set");
    const uint32_t count = get32(&s[24]);
    if (count > kMaxSections || kHeaderSize + 20 * size_t{count} > s.size())
        damaged("the section list is cut short");
    PropertySet set;
    set.header_.assign(s.begin(), s.begin() + kHeaderSize - 4);
    for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* entry = &s[kHeaderSize + 20 * i];
        Section section;
        std::copy_n(entry, 16, section.format.begin());
        const uint64_t at = get32(entry + 16);
        if (at + 8 > s.size())
            damaged("a section lies outside the stream");
        const uint64_t size = get32(&s[at]);
        const uint64_t properties = get32(&s[at + 4]);
        if (size < 8 || at + size > s.size() || 8 + 8 * properties > size)
            damaged("a section is cut short");
        section.raw.assign(s.begin() + static_cast<ptrdiff_t>(at),
                           s.begin() + static_cast<ptrdiff_t>(at + size));
        const unsigned char* base = section.raw.data();
        std::vector<uint32_t> offsets;
        for (uint64_t k = 0; k < properties; ++k) {
            uint32_t offset = get32(base + 12 + 8 * k);
            if (offset < 8 + 8 * properties || offset >= size)
                damaged("a property lies outside its section");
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
        section.codePage = 0;
        for (const auto& p : section.properties)
            if (p.id == kCodePageId && p.bytes.size() >= 6 && get16(p.bytes.data()) == kI2)
                section.codePage = get16(&p.bytes[4]);  // unsigned: 65001 is stored as -535
        if (section.codePage == 0)
            section.codePage = kNewSectionCodePage;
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
    Bytes codePage;
    append16(codePage, kI2);
    append16(codePage, 0);
    append16(codePage, static_cast<uint16_t>(kNewSectionCodePage));
    append16(codePage, 0);
    created.properties.push_back({kCodePageId, 0, std::move(codePage)});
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
            bool wide = section->codePage == kCodePageUtf16;
            payload = untilNull(payload.substr(0, std::min<uint64_t>(count, payload.size())), wide);
            return wide ? utf16leToUtf8(payload) : decode(payload, section->codePage);
        }
        if (type == kLpwstr) {
            payload = payload.substr(0, std::min<uint64_t>(2 * count, payload.size()));
            return utf16leToUtf8(untilNull(payload, true));
        }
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
    for (auto& p : section.properties) {
        if (p.id == id) {
            p.bytes = std::move(bytes);
            return;
        }
    }
    section.properties.push_back(
        {id, (uint64_t{1} << 32) + section.properties.size(), std::move(bytes)});
}

void PropertySet::setText(const Fmtid& format, uint32_t id, const std::string& utf8) {
    Section& s = section(format);
    bool wasWide = false;
    for (const auto& p : s.properties)
        if (p.id == id && p.bytes.size() >= 2 && get16(p.bytes.data()) == kLpwstr)
            wasWide = true;
    if (!wasWide) {
        if (s.codePage == kCodePageUtf16) {
            if (auto wide = utf8ToUtf16le(utf8)) {
                put(s, id, typed(kLpstr, static_cast<uint32_t>(wide->size() + 2), *wide, 2));
                return;
            }
        } else if (auto narrow = encode(utf8, s.codePage); narrow || reencode(s)) {
            if (!narrow)
                narrow = encode(utf8, s.codePage);
            if (narrow) {
                put(s, id, typed(kLpstr, static_cast<uint32_t>(narrow->size() + 1), *narrow, 1));
                return;
            }
        }
    }
    put(s, id, wideString(utf8));
}

namespace {

// Re-encodes one CodePageString at `at` (its size field) into `out`; false when malformed.
bool reencodeString(const Bytes& in, size_t& at, unsigned from, Bytes& out) {
    if (at + 4 > in.size())
        return false;
    const uint32_t size = get32(&in[at]);
    if (size > in.size() - at - 4)
        return false;
    std::string_view text(reinterpret_cast<const char*>(&in[at + 4]), size);
    std::string utf8 = decode(untilNull(text, false), from);
    append32(out, static_cast<uint32_t>(utf8.size() + 1));
    out.insert(out.end(), utf8.begin(), utf8.end());
    out.push_back(0);
    pad4(out);
    at += 4 + (size + 3) / 4 * 4;
    return true;
}

// The size of a fixed-size value after its type, or 0 for a type we do not step over.
size_t fixedSize(uint16_t type) {
    switch (type) {
        case 0x02:  // I2
        case 0x0B:  // BOOL
        case 0x12:  // UI2
        case 0x03:  // I4
        case 0x13:  // UI4
        case 0x16:  // INT
        case 0x17:  // UINT
        case 0x0A:  // ERROR
        case 0x04:  // R4
            return 4;
        case 0x05:  // R8
        case 0x06:  // CY
        case 0x07:  // DATE
        case 0x14:  // I8
        case 0x15:  // UI8
        case kFiletime:
            return 8;
        default:
            return 0;
    }
}

// A typed value whose text depends on the code page, re-encoded as UTF-8; nullopt when
// the value holds something we cannot step over safely.
std::optional<Bytes> reencodeValue(const Bytes& in, unsigned from) {
    if (in.size() < 4)
        return in;
    const uint16_t type = get16(in.data());
    Bytes out(in.begin(), in.begin() + 4);
    size_t at = 4;
    if (type == kLpstr)
        return reencodeString(in, at, from, out) ? std::optional(out) : std::nullopt;
    if (type == (0x1000 | kLpstr) || type == (0x1000 | 0x0C)) {
        if (at + 4 > in.size())
            return std::nullopt;
        const uint32_t count = get32(&in[at]);
        append32(out, count);
        at += 4;
        for (uint32_t i = 0; i < count; ++i) {
            if (type == (0x1000 | kLpstr)) {
                if (!reencodeString(in, at, from, out))
                    return std::nullopt;
                continue;
            }
            if (at + 4 > in.size())
                return std::nullopt;
            const uint16_t inner = get16(&in[at]);
            out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(at),
                       in.begin() + static_cast<ptrdiff_t>(at + 4));
            at += 4;
            if (inner == kLpstr) {
                if (!reencodeString(in, at, from, out))
                    return std::nullopt;
            } else if (size_t n = fixedSize(inner); n > 0 && at + n <= in.size()) {
                out.insert(out.end(), in.begin() + static_cast<ptrdiff_t>(at),
                           in.begin() + static_cast<ptrdiff_t>(at + n));
                at += n;
            } else {
                return std::nullopt;
            }
        }
        return out;
    }
    if ((type & 0x0FFF) == 0x08 || (type & 0x0FFF) == 0x0C)  // BSTR, or variants we cannot walk
        return std::nullopt;
    return in;
}

}  // namespace

// Moves a section to UTF-8 so that it can hold any text, re-encoding every string in it.
// Refused (false) for sections holding a dictionary or values we cannot walk.
bool PropertySet::reencode(Section& s) {
    if (s.codePage == kCodePageUtf8)
        return false;
    std::vector<Bytes> converted;
    bool hasCodePage = false;
    for (const auto& p : s.properties) {
        if (p.id == 0)
            return false;
        if (p.id == kCodePageId) {
            if (p.bytes.size() < 6 || get16(p.bytes.data()) != kI2)
                return false;  // a CodePage we cannot rewrite: readers would not see UTF-8
            hasCodePage = true;
            converted.push_back(p.bytes);
            continue;
        }
        auto bytes = reencodeValue(p.bytes, s.codePage);
        if (!bytes)
            return false;
        converted.push_back(std::move(*bytes));
    }
    if (!hasCodePage)
        return false;
    for (size_t i = 0; i < s.properties.size(); ++i) {
        auto& p = s.properties[i];
        p.bytes = std::move(converted[i]);
        if (p.id == kCodePageId && p.bytes.size() >= 6) {
            p.bytes[4] = kCodePageUtf8 & 0xFF;
            p.bytes[5] = kCodePageUtf8 >> 8;
        }
    }
    s.codePage = kCodePageUtf8;
    s.changed = true;
    return true;
}

void PropertySet::setFiletime(const Fmtid& format, uint32_t id, uint64_t filetime) {
    Bytes value;
    append16(value, kFiletime);
    append16(value, 0);
    append32(value, static_cast<uint32_t>(filetime));
    append32(value, static_cast<uint32_t>(filetime >> 32));
    put(section(format), id, std::move(value));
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

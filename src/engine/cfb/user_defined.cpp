/*
 * Reads and writes the custom properties of a property-set stream, held in the user-defined
 * section. The constructor walks that section's dictionary (id 0) to map names to ids. It turns
 * each named property into a CustomValue through valueOf. Reserved _PID_ entries and ids that no
 * name covers go to kept_ as their stored bytes, and the first _PID_LINKBASE blob becomes
 * linkBase_. check() runs the encoding that apply() would run for one value, so its errors come
 * first. apply() writes staged changes into a PropertySet through setRaw, remove and restore, and
 * rewrites the dictionary only when an entry was added or removed.
 */
#include "engine/cfb/user_defined.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "engine/cfb/codepage.h"
#include "engine/core/errors.h"
#include "engine/core/property.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"
#include "engine/io/little_endian.h"

namespace engine::cfb {

namespace {

using Bytes = std::vector<unsigned char>;

// A link entry's id is its property's with this bit set; it names the content it follows.
constexpr uint32_t kLinkBit = 0x01000000;
// Seconds from 1601-01-01, where FILETIME counts from, to 1970-01-01.
constexpr int64_t kFiletimeEpoch = 11'644'473'600LL;

// The names of the types a custom property may have that Quorvane keeps without editing.
std::string typeName(uint16_t type) {
    static constexpr std::pair<uint16_t, const char*> kNames[] = {
        {0x00, "VT_EMPTY"}, {0x01, "VT_NULL"},  {0x06, "VT_CY"},      {0x07, "VT_DATE"},
        {0x08, "VT_BSTR"},  {0x0A, "VT_ERROR"}, {0x0C, "VT_VARIANT"}, {0x0E, "VT_DECIMAL"},
        {0x14, "VT_I8"},    {0x15, "VT_UI8"},   {0x41, "VT_BLOB"},    {0x47, "VT_CF"},
        {0x48, "VT_CLSID"},
    };
    // The flag bits above the low twelve are masked off before lookup, then named as a prefix:
    // 0x1041 gives "VT_VECTOR|VT_BLOB", and an unlisted base such as 0x49 gives "type 0x0049";
    // with both vector and array bits set only VT_VECTOR is named.
    const uint16_t base = type & 0x0FFF;
    std::string name;
    for (const auto& [code, text] : kNames)
        if (code == base)
            name = text;
    if (name.empty()) {
        char code[16];
        std::snprintf(code, sizeof code, "type 0x%04X", static_cast<unsigned>(base));
        name = code;
    }
    if (type & 0x1000)
        return "VT_VECTOR|" + name;
    if (type & 0x2000)
        return "VT_ARRAY|" + name;
    return name;
}

// No bounds are checked here; every caller must first make sure `at + length` lies within `b`.
std::string_view chars(const Bytes& b, size_t at, size_t length) {
    return {reinterpret_cast<const char*>(b.data()) + at, length};
}

// Text up to the first null character; a UTF-16 null is two zero bytes on an even offset.
std::string_view untilNull(std::string_view s, bool wide) {
    // With no null the whole view is returned; in the wide loop a trailing odd byte is never
    // tested.
    if (!wide)
        return s.substr(0, s.find('\0'));
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        if (s[i] == 0 && s[i + 1] == 0)
            return s.substr(0, i);
    return s;
}

// Both branches cut at the first null, so a stored count that includes the terminator decodes to
// the same text as one that does not.
std::string textIn(std::string_view bytes, unsigned codePage) {
    return codePage == kCodePageUtf16 ? utf16leToUtf8(untilNull(bytes, true))
                                      : decode(untilNull(bytes, false), codePage);
}

// The stored form of text in a code page, with its terminating null; nullopt when the code
// page cannot hold it.
std::optional<std::string> storedText(const std::string& utf8, unsigned codePage) {
    // The terminator is part of the result, so a length field taken from size() counts it: "ab" is
    // 3 bytes in a narrow page and 6 in UTF-16.
    if (codePage == kCodePageUtf16) {
        auto wide = utf8ToUtf16le(utf8);
        return wide ? std::optional(*wide + std::string(2, '\0')) : std::nullopt;
    }
    auto narrow = encode(utf8, codePage);
    return narrow ? std::optional(*narrow + '\0') : std::nullopt;
}

std::optional<CustomValue> number(double value) {
    return CustomValue{CustomType::Number, numberText(value), {}, {}};
}

// The value of a property as the file stores it; Other for every type not edited here.
CustomValue valueOf(const Bytes& b, unsigned codePage) {
    // Even a value too short to hold a type keeps its bytes in raw, so it can be written back
    // unchanged.
    const std::string raw(b.begin(), b.end());
    if (b.size() < 4)
        return {CustomType::Other, {}, "damaged value", raw};
    // Bytes 0–1 hold the type and bytes 2–3 padding; the value starts at offset 4, and `size`
    // counts only its bytes. A value too short for its type leaves `value` empty.
    const uint16_t type = le::get16(b.data());
    const size_t size = b.size() - 4;
    const unsigned char* v = b.data() + 4;
    std::optional<CustomValue> value;
    switch (type) {
        case kI2:
            if (size >= 2)
                value = number(static_cast<int16_t>(le::get16(v)));
            break;
        case 0x12:  // UI2
            if (size >= 2)
                value = number(le::get16(v));
            break;
        case kI4:
        case 0x16:  // INT
            if (size >= 4)
                value = number(static_cast<int32_t>(le::get32(v)));
            break;
        case 0x13:
        case 0x17:  // UI4, UINT
            if (size >= 4)
                value = number(le::get32(v));
            break;
        case 0x10:  // I1
            if (size >= 1)
                value = number(static_cast<int8_t>(v[0]));
            break;
        case 0x11:  // UI1
            if (size >= 1)
                value = number(v[0]);
            break;
        case 0x04:  // R4
            if (size >= 4)
                value = number(std::bit_cast<float>(le::get32(v)));
            break;
        case kR8:
            // A NaN or infinite double falls through to Other, so it is kept as stored.
            if (size >= 8 && std::isfinite(std::bit_cast<double>(le::get64(v))))
                value = number(std::bit_cast<double>(le::get64(v)));
            break;
        case kBool:
            // Any nonzero 16-bit value reads as yes.
            if (size >= 2)
                value = CustomValue{CustomType::YesNo, le::get16(v) ? "yes" : "no", {}, {}};
            break;
        case kFiletime:
            // FILETIME counts 100-ns ticks from 1601. The ticks are cut to whole seconds and then
            // shifted to the 1970 epoch: 116444736000000000 ticks become 11644473600 s, which is
            // 0, or 1970-01-01.
            if (size >= 8)
                value = CustomValue{
                    CustomType::Date,
                    dateText(std::chrono::sys_seconds(std::chrono::seconds(
                        static_cast<int64_t>(le::get64(v) / 10'000'000) - kFiletimeEpoch))),
                    {},
                    {}};
            break;
        case kLpstr:
            // The byte count sits at offset 4 and the text at offset 8, and the count must fit in
            // what follows. E.g. size 8 with count 4 passes; count 5 does not.
            if (size >= 4 && le::get32(v) <= size - 4)
                value = CustomValue{
                    CustomType::Text, textIn(chars(b, 8, le::get32(v)), codePage), {}, {}};
            break;
        case kLpwstr:
            // Here the count is in UTF-16 units, so it is checked against half of the remaining
            // bytes and doubled into a byte length: count 3 needs 6 bytes after it.
            if (size >= 4 && le::get32(v) <= (size - 4) / 2)
                value = CustomValue{
                    CustomType::Text,
                    utf16leToUtf8(untilNull(chars(b, 8, 2 * size_t{le::get32(v)}), true)),
                    {},
                    {}};
            break;
        default:
            break;
    }
    // Unhandled types and values too short for their type become Other, labelled by typeName and
    // holding their stored bytes.
    if (!value)
        return {CustomType::Other, {}, typeName(type), raw};
    // Values that were read keep their bytes, which bytesOf then writes back in place of the type
    // and text.
    value->raw = raw;
    return *value;
}

// The stored form of a value: its type, padding, the value and padding to four bytes. A value
// read from the file goes back as it was stored.
Bytes bytesOf(const std::string& name, const CustomValue& value, unsigned codePage) {
    // A non-empty raw wins over type and text, so a changed value must carry an empty raw for its
    // new content to be stored.
    if (!value.raw.empty())
        return Bytes(value.raw.begin(), value.raw.end());
    Bytes out;
    const auto typed = [&](uint16_t type) {
        le::append16(out, type);
        le::append16(out, 0);
    };
    switch (value.type) {
        // Text is always typed VT_LPSTR; its length field is the byte size of the stored form,
        // terminator included, in whatever code page the section has.
        case CustomType::Text: {
            const auto text = storedText(value.text, codePage);
            if (!text)
                fail(Error::SaveFailed,
                     engine::format(_("the custom property \"%s\" holds text that the code page "
                                      "%u of the file cannot hold"),
                                    printable(name).c_str(), codePage));
            typed(kLpstr);
            le::append32(out, static_cast<uint32_t>(text->size()));
            out.insert(out.end(), text->begin(), text->end());
            break;
        }
        case CustomType::Number: {
            double number = 0;
            // When parsing fails, `number` keeps its 0.
            std::from_chars(value.text.data(), value.text.data() + value.text.size(), number);
            // Whole numbers within the int32 range go as VT_I4, others as VT_R8: "42" becomes I4,
            // while "2.5" and "3000000000" become R8.
            if (number == static_cast<double>(static_cast<int64_t>(number)) &&
                number >= -2147483648.0 && number <= 2147483647.0) {
                typed(kI4);
                le::append32(out, static_cast<uint32_t>(static_cast<int32_t>(number)));
            } else {
                typed(kR8);
                le::append64(out, std::bit_cast<uint64_t>(number));
            }
            break;
        }
        case CustomType::Date:
            typed(kFiletime);
            // Reverses the read: seconds since 1970 plus the 1601 offset, times ten million ticks.
            le::append64(out, static_cast<uint64_t>(dateOf(value).time_since_epoch().count() +
                                                    kFiletimeEpoch) *
                                  10'000'000);
            break;
        case CustomType::YesNo:
            typed(kBool);
            // True is stored as all bits set, 0xFFFF, and false as 0.
            le::append16(out, value.text == "yes" ? 0xFFFF : 0);
            break;
        case CustomType::Other:
            break;
    }
    pad4(out);
    return out;
}

// These names are set aside when read and refused by check(), so custom edits never reach them.
bool reserved(std::string_view name) {
    return name.starts_with("_PID_");
}

// The hyperlink base is a VT_BLOB holding null-terminated UTF-16 text, its size counting the
// null; a size of 0 is an empty text.
constexpr std::string_view kLinkBaseName = "_PID_LINKBASE";
constexpr uint16_t kBlob = 0x41;

std::string linkBaseText(const Bytes& b) {
    // Anything that is not a blob of at least 8 bytes reads as empty text.
    if (b.size() < 8 || le::get16(b.data()) != kBlob)
        return {};
    // The stored size is clamped to the bytes actually present, so a size past the end cannot
    // overrun.
    const size_t size = std::min<size_t>(le::get32(&b[4]), b.size() - 8);
    return utf16leToUtf8(chars(b, 8, size));
}

// "ab" becomes type 0x41, padding, size 6 (four bytes of text plus a two-byte null) and the text:
// 14 bytes, padded to 16.
Bytes linkBaseValue(const std::string& utf8) {
    const auto wide = utf8ToUtf16le(utf8);
    if (!wide)
        fail(Error::SaveFailed, _("a property value is not valid text"));
    const std::string stored = *wide + std::string(2, '\0');
    // The limit is checked in UTF-16 units: 6 bytes give 3 units.
    checkStringCount(stored.size() / 2, true, std::string(propertyName(Property::HyperlinkBase)));
    Bytes out;
    le::append16(out, kBlob);
    le::append16(out, 0);
    le::append32(out, static_cast<uint32_t>(stored.size()));
    out.insert(out.end(), stored.begin(), stored.end());
    pad4(out);
    return out;
}

[[noreturn]] void failUnwritableName(const std::string& name, unsigned codePage) {
    fail(Error::SaveFailed, engine::format(_("the custom property name \"%s\" cannot be written "
                                             "in the code page %u of the file"),
                                           printable(name).c_str(), codePage));
}

}  // namespace

// Without the section, present_ stays false and nothing else is read; apply() then creates the
// section.
UserDefined::UserDefined(const PropertySet& set, const std::string& what) {
    present_ = set.hasSection(kUserDefinedFormat);
    if (!present_)
        return;
    codePage_ = set.codePage(kUserDefinedFormat);
    const auto stored = set.properties(kUserDefinedFormat);
    const auto cutShort = [&] {
        fail(Error::Damaged,
             engine::format(_("the %s is damaged (the custom properties' dictionary is cut short)"),
                            _(what.c_str())));
    };
    // A dictionary holds a count, then per entry an id, a length and a name. The length is in
    // bytes for narrow pages and in units for UTF-16, hence the doubling.
    for (const auto& [id, b] : stored) {
        if (id != kDictionaryId)
            continue;
        const bool wide = codePage_ == kCodePageUtf16;
        if (b.size() < 4)
            cutShort();
        const uint32_t count = le::get32(b.data());
        size_t at = 4;
        for (uint32_t i = 0; i < count; ++i) {
            // `at` is clamped to b.size() after each padded entry, so this subtraction cannot
            // wrap.
            if (b.size() - at < 8)
                cutShort();
            const uint32_t named = le::get32(&b[at]);
            const uint64_t length = uint64_t{le::get32(&b[at + 4])} * (wide ? 2 : 1);
            at += 8;
            if (length > b.size() - at)
                cutShort();
            dictionary_.push_back({textIn(chars(b, at, length), codePage_), named});
            // E.g. a UTF-16 entry of length 3 at offset 12 covers 6 bytes, so `at` moves to 18 and
            // is then rounded up to 20.
            at += length;
            // With UTF-16, every entry is padded to four bytes.
            if (wide)
                at = std::min(b.size(), (at + 3) / 4 * 4);
        }
    }
    for (const auto& [id, bytes] : stored) {
        if (id == kDictionaryId || id == kCodePageId)
            continue;
        // The link bit is stripped for the lookup, so a link entry finds the name of the property
        // it follows.
        const auto named = std::ranges::find(dictionary_, id & ~kLinkBit, &Named::id);
        if (named == dictionary_.end()) {
            // Appended rather than concatenated: GCC 12 sees a false overlap in "#" + text at
            // -O3.
            std::string key(1, '#');
            key += std::to_string(id);
            kept_.emplace(std::move(key), bytes);
        }
        else if (reserved(named->name) && named->name != kLinkBaseName)
            kept_.emplace(named->name + ((id & kLinkBit) ? "#link" : ""), bytes);
    }
    // Dictionary order decides which _PID_LINKBASE wins: the first one that has a value.
    for (const Named& entry : dictionary_) {
        const auto value = std::ranges::find(stored, entry.id, &std::pair<uint32_t, Bytes>::first);
        if (entry.name == kLinkBaseName && value != stored.end() && !linkBaseId_) {
            linkBaseId_ = entry.id;
            linkBase_ = linkBaseText(value->second);
        }
        if (reserved(entry.name))
            continue;
        // Names with no stored value, names on the dictionary or code-page id, and names on a link
        // id yield no custom property.
        if (value == stored.end() || entry.id == kDictionaryId || entry.id == kCodePageId ||
            (entry.id & kLinkBit))
            continue;
        CustomValue v = valueOf(value->second, codePage_);
        // A property that follows linked content keeps its read text but becomes Other with its
        // stored bytes, so it is shown but not re-encoded.
        if (std::ranges::find(stored, entry.id | kLinkBit, &std::pair<uint32_t, Bytes>::first) !=
            stored.end()) {
            v = CustomValue{CustomType::Other, v.text, "linked to content",
                            std::string(value->second.begin(), value->second.end())};
        }
        // Names that properties_ counts as equal make the section Damaged rather than one silently
        // replacing the other.
        if (!properties_.emplace(entry.name, std::move(v)).second)
            fail(Error::Damaged,
                 engine::format(_("the %s is damaged (the custom properties' dictionary names "
                                  "\"%s\" twice)"),
                                _(what.c_str()), printable(entry.name).c_str()));
    }
}

void UserDefined::check(const std::string& name, const CustomValue& value,
                        unsigned codePage) const {
    if (reserved(name))
        fail(Error::SaveFailed,
             engine::format(_("the custom property name \"%s\" is reserved: names starting with "
                              "_PID_ hold links and other data of the document"),
                            printable(name).c_str()));
    if (name.find('\0') != std::string::npos || value.text.find('\0') != std::string::npos)
        fail(Error::SaveFailed,
             engine::format(_("the custom property \"%s\" contains a null character, which the "
                              "file format cannot store"),
                            printable(name).c_str()));
    // utf16Length counts UTF-16 units, so a character outside the Basic Multilingual Plane counts
    // as two toward 255.
    if (value.type == CustomType::Text && utf16Length(value.text) > 255)
        fail(Error::SaveFailed,
             engine::format(_("the custom property \"%s\" is longer than the 255 characters an "
                              "office document holds in one"),
                            printable(name).c_str()));
    // An existing section keeps its page; otherwise the page that apply() would create it with is
    // checked.
    const unsigned sectionPage = present_ ? codePage_ : codePage;
    if (!storedText(name, sectionPage))
        failUnwritableName(name, sectionPage);
    // Called only for what it throws; the bytes are dropped.
    bytesOf(name, value, sectionPage);
}

void UserDefined::apply(PropertySet& set, const StagedCustom& staged,
                        const std::optional<LinkBaseChange>& linkBase, unsigned codePage) const {
    // A missing DocSummary section is added before the user-defined one, since addSection appends.
    if (!set.hasSection(kDocSummaryFormat))
        set.addSection(kDocSummaryFormat, codePage);
    if (!present_)
        set.addSection(kUserDefinedFormat, codePage);
    // Read back from the set, so a section created just above uses `codePage`.
    const unsigned sectionPage = set.codePage(kUserDefinedFormat);
    std::vector<Named> dictionary = dictionary_;
    // New ids count up from the highest plain id, and at least from 1, which keeps them clear of
    // the dictionary and code-page ids. E.g. ids 0, 1, 2, 5 and 0x01000005 give 5, so the next new
    // id is 6.
    uint32_t highest = 1;
    for (const auto& [id, ignored] : set.properties(kUserDefinedFormat))
        if ((id & 0xFF000000) == 0)
            highest = std::max(highest, id);
    bool renamed = false;
    // A staged nullopt removes the property. Matching uses sameCustomName and skips reserved
    // names, so no staged name can land on a _PID_ entry.
    for (const auto& [name, value] : staged) {
        // Captured by a name of its own: clang before 16 cannot capture a structured binding.
        auto entry = std::ranges::find_if(dictionary, [&given = name](const Named& n) {
            return !reserved(n.name) && sameCustomName(n.name, given);
        });
        if (entry != dictionary.end()) {
            // The property stops following linked content once it is set or removed.
            set.remove(kUserDefinedFormat, entry->id | kLinkBit);
            if (!value) {
                set.remove(kUserDefinedFormat, entry->id);
                dictionary.erase(entry);
                renamed = true;
                continue;
            }
        } else if (!value) {
            continue;
        } else {
            dictionary.push_back({name, ++highest});
            entry = dictionary.end() - 1;
            renamed = true;
        }
        // Goes through bytesOf, so a value still holding its read bytes is stored unchanged.
        set.setRaw(kUserDefinedFormat, entry->id, bytesOf(name, *value, sectionPage));
    }
    if (linkBase) {
        auto entry = std::ranges::find(dictionary, kLinkBaseName, &Named::name);
        // Neither a value nor a form removes the hyperlink base; a form is restored as stored, and
        // otherwise the text builds a new blob.
        if (!linkBase->value && !linkBase->form) {
            if (entry != dictionary.end()) {
                set.remove(kUserDefinedFormat, entry->id);
                dictionary.erase(entry);
                renamed = true;
            }
        } else {
            if (entry == dictionary.end()) {
                dictionary.push_back({std::string(kLinkBaseName), ++highest});
                entry = dictionary.end() - 1;
                renamed = true;
            }
            if (linkBase->form)
                set.restore(kUserDefinedFormat, entry->id, *linkBase->form);
            else
                set.setRaw(kUserDefinedFormat, entry->id, linkBaseValue(*linkBase->value));
        }
    }
    // Changes to values alone leave the stored dictionary as it is.
    if (!renamed)
        return;
    // The dictionary is written anew: its names in the section's code page, padded per entry
    // with UTF-16.
    Bytes bytes;
    le::append32(bytes, static_cast<uint32_t>(dictionary.size()));
    for (const Named& n : dictionary) {
        le::append32(bytes, n.id);
        const auto text = storedText(n.name, sectionPage);
        if (!text)
            failUnwritableName(n.name, sectionPage);
        // Narrow lengths count bytes and UTF-16 lengths count units, both with the null: "Ab" in
        // UTF-16 has length 3 and 6 bytes, padded to 8.
        le::append32(bytes, static_cast<uint32_t>(sectionPage == kCodePageUtf16 ? text->size() / 2
                                                                                : text->size()));
        bytes.insert(bytes.end(), text->begin(), text->end());
        if (sectionPage == kCodePageUtf16)
            pad4(bytes);
    }
    // The narrow entries are unpadded, so the whole value is padded once at the end.
    pad4(bytes);
    set.setRaw(kUserDefinedFormat, kDictionaryId, std::move(bytes));
}

}  // namespace engine::cfb

#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine::cfb {

using Fmtid = std::array<unsigned char, 16>;

// F29F85E0-4FF9-1068-AB91-08002B27B3D9 and D5CDD502-2E9C-101B-9397-08002B2CF9AE, as stored.
inline constexpr Fmtid kSummaryFormat = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                         0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
inline constexpr Fmtid kDocSummaryFormat = {0x02, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                            0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

// The variant types of the values this program reads and writes, and the ids every section
// gives its dictionary and its code page.
inline constexpr uint16_t kI2 = 0x02, kI4 = 0x03, kR8 = 0x05, kBool = 0x0B, kLpstr = 0x1E,
                          kLpwstr = 0x1F, kFiletime = 0x40;
inline constexpr uint32_t kDictionaryId = 0;
inline constexpr uint32_t kCodePageId = 1;

// Throws FormatError (SaveFailed, naming the value `name`) when a string's length field would
// hold `count`, its terminating null included, past what readers take: in UTF-16 units when
// `units`, else in bytes.
void checkStringCount(uint64_t count, bool units, const std::string& name);

// Pads a stored value with zero bytes to a multiple of four, as every value is stored.
inline void pad4(std::vector<unsigned char>& out) {
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// A property-set stream (MS-OLEPS). Properties are kept as the bytes they were stored as, so
// that everything we do not set (dictionaries, thumbnails, dates, unknown types) and every
// section we do not touch is written back unchanged.
class PropertySet {
  public:
    // Throws FormatError(Damaged) naming `what` when the stream cannot be read.
    static PropertySet parse(const std::vector<unsigned char>& stream, const std::string& what);
    static PropertySet empty();

    // The text of a string property; "" when the section or property is missing.
    std::string text(const Fmtid& format, uint32_t id) const;
    bool has(const Fmtid& format, uint32_t id) const;
    // Takes the property out of its section; nothing happens when it is not there.
    void remove(const Fmtid& format, uint32_t id);
    // Stores `utf8` in the section's code page when it can hold every character. Otherwise
    // the section moves to UTF-8 (code page 65001) with all of its strings re-encoded, the
    // dictionary's too; a UTF-16 section (1200) stays so. A section without a CodePage
    // property gets UTF-16 text (VT_LPWSTR) when it holds some already, and otherwise a
    // CodePage for the text it gets. A missing section is created first, with a CodePage
    // property. Throws FormatError (Damaged) for a section whose values cannot be walked, and
    // (SaveFailed, naming the value `name`) for text longer than readers take.
    void setText(const Fmtid& format, uint32_t id, const std::string& utf8,
                 const std::string& name);
    void setFiletime(const Fmtid& format, uint32_t id, uint64_t filetime);
    // The value of a VT_FILETIME property; nullopt when it is missing or of another type.
    std::optional<uint64_t> filetime(const Fmtid& format, uint32_t id) const;
    // The property as stored: its section's code page and its typed value, byte for byte;
    // "" when it is not there.
    std::string storedForm(const Fmtid& format, uint32_t id) const;
    // Puts back a storedForm() as it was. A value in a code page the section has since left
    // for UTF-8 moves to UTF-8 with it. Throws FormatError (SaveFailed) for a form that does
    // not hold a value of a type the format defines.
    void restore(const Fmtid& format, uint32_t id, std::string_view form);
    // The stored bytes of the property (type, padding and value); nullopt when it is missing.
    std::optional<std::vector<unsigned char>> value(const Fmtid& format, uint32_t id) const;
    // Puts back a value() of a type that holds no text, which no code page changes. Throws
    // FormatError (SaveFailed) for bytes that do not hold a value of a type the format defines.
    void restoreValue(const Fmtid& format, uint32_t id, std::string_view bytes);

    std::vector<unsigned char> serialize() const;

    // What the custom properties are built on: the stored bytes of every property of a section
    // (type, padding and value), in the order of its table; empty when the section is missing.
    std::vector<std::pair<uint32_t, std::vector<unsigned char>>> properties(
        const Fmtid& format) const;
    bool hasSection(const Fmtid& format) const { return find(format) != nullptr; }
    // The section's code page; 0 when the section is missing.
    unsigned codePage(const Fmtid& format) const;
    // Appends a section holding its CodePage property.
    void addSection(const Fmtid& format, unsigned codePage);
    void removeSection(const Fmtid& format);
    // A property set of this one's header and its section of `format`, as stored: what
    // serialize() then writes holds that section byte for byte.
    PropertySet only(const Fmtid& format) const;
    // Puts the section of `format` from `from` in place of this one's (after the others when
    // this has none), byte for byte.
    void takeSection(const PropertySet& from, const Fmtid& format);
    // Stores `bytes` as the property's value, as they are.
    void setRaw(const Fmtid& format, uint32_t id, std::vector<unsigned char> bytes);

  private:
    struct Property {
        uint32_t id;
        uint64_t order;  // where its bytes go: the original offset, or after all of them
        std::vector<unsigned char> bytes;
    };
    struct Section {
        Fmtid format;
        std::vector<Property> properties;  // in the order of the section's table
        std::vector<unsigned char> raw;    // the stored bytes, written back while unchanged
        bool changed = false;
        unsigned codePage = 1252;
        bool declared = false;  // whether it has a CodePage property
        std::vector<unsigned char> serialize() const;
    };

    const Section* find(const Fmtid& format) const;
    Section& section(const Fmtid& format);
    void put(Section& section, uint32_t id, std::vector<unsigned char> bytes);
    void reencode(Section& section) const;
    static void declare(Section& section, unsigned codePage);

    std::string what_;
    std::vector<unsigned char> header_;  // byte order, version, system, CLSID
    std::vector<Section> sections_;
};

}  // namespace engine::cfb

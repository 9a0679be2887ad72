#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "engine/cfb/property_set.h"
#include "engine/core/custom_property.h"

namespace engine::cfb {

// D5CDD505-2E9C-101B-9397-08002B2CF9AE, as stored: the second section of the document summary
// information, which holds the custom properties.
inline constexpr Fmtid kUserDefinedFormat = {0x05, 0xD5, 0xCD, 0xD5, 0x9C, 0x2E, 0x1B, 0x10,
                                             0x93, 0x97, 0x08, 0x00, 0x2B, 0x2C, 0xF9, 0xAE};

// The custom properties of a document summary information stream: the named properties of its
// user-defined section. Link entries, reserved "_PID_" names and properties without a name
// are kept as they are and not listed.
class UserDefined {
  public:
    UserDefined() = default;
    // Throws FormatError (Damaged) naming `what` for a dictionary that cannot be read or that
    // names two properties alike.
    UserDefined(const PropertySet& set, const std::string& what);

    const CustomProperties& properties() const { return properties_; }
    bool present() const { return present_; }
    // The hyperlink base, kept under the reserved name _PID_LINKBASE; nullopt when absent.
    const std::optional<std::string>& linkBase() const { return linkBase_; }
    // The id of its property, for its stored form; nullopt when absent.
    std::optional<uint32_t> linkBaseId() const { return linkBaseId_; }
    // What else the section holds, as stored: reserved entries by name, and by "#id" the
    // properties the dictionary does not name. A linked property's link goes with it.
    const std::map<std::string, std::vector<unsigned char>>& kept() const { return kept_; }

    // Throws FormatError (SaveFailed) when the section cannot store `value` under `name`:
    // text its code page cannot hold, a null character, text over 255 UTF-16 units.
    // A missing section would take `codePage`.
    void check(const std::string& name, const CustomValue& value, unsigned codePage) const;
    // What a save does to the hyperlink base: a value to set or nullopt to take it out, or,
    // with `form`, a PropertySet::storedForm() of it to put back as it was.
    struct LinkBaseChange {
        std::optional<std::string> value;
        std::optional<std::string> form;
    };
    // Applies `staged` and `linkBase` to the section of `set`, the one this was read from,
    // adding the section (and the document summary section before it) when it is missing.
    // Properties go in the section's code page; a new section takes `codePage`.
    void apply(PropertySet& set, const StagedCustom& staged,
               const std::optional<LinkBaseChange>& linkBase, unsigned codePage) const;

  private:
    struct Named {
        std::string name;
        uint32_t id;
    };
    bool present_ = false;
    unsigned codePage_ = 0;
    std::vector<Named> dictionary_;  // in stored order, reserved names included
    CustomProperties properties_;
    std::optional<std::string> linkBase_;
    std::optional<uint32_t> linkBaseId_;
    std::map<std::string, std::vector<unsigned char>> kept_;
};

}  // namespace engine::cfb

#pragma once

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

    // Throws FormatError (SaveFailed) when the section cannot store `value` under `name`:
    // text its code page cannot hold, a null character, text over 255 UTF-16 units.
    // A missing section would take `codePage`.
    void check(const std::string& name, const CustomValue& value, unsigned codePage) const;
    // Applies `staged` to the section of `set`, the one this was read from, adding the section
    // (and the document summary section before it) when it is missing. Properties go in the
    // section's code page; a new section takes `codePage`.
    void apply(PropertySet& set, const StagedCustom& staged, unsigned codePage) const;

  private:
    struct Named {
        std::string name;
        uint32_t id;
    };
    bool present_ = false;
    unsigned codePage_ = 0;
    std::vector<Named> dictionary_;  // in stored order, reserved names included
    CustomProperties properties_;
};

}  // namespace engine::cfb

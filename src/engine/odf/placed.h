#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/xml/xml_part.h"

namespace engine::odf {

// An element of a part as stored, with where it stood, so that putting it back after it was
// taken out (with the white space before it) gives the part back byte for byte.
struct Placed {
    // Whether the place is known; a form recorded without it is put back last.
    bool anchored = false;
    // The sibling element it followed, as stored; "" when it came first.
    std::string after;
    std::string space;    // the white space before it
    std::string element;  // its bytes (for a form without a place, every element's)
};

// A form of several parts, each as its length, ":" and its bytes: one added, and one taken
// from `pos` on (nullopt when the form holds none there).
void appendPart(std::string& form, std::string_view part);
std::optional<std::string> takePart(std::string_view form, size_t& pos);

// The stored form of `elements`, each with its place.
std::string placedForm(const xml::XmlPart& xml, const std::vector<pugi::xml_node>& elements);
// The elements a form holds: a form without places (elements alone, as older forms are) is
// one item. Empty when the form is neither.
std::vector<Placed> placedItems(std::string_view form);
// Puts each group's elements back into `parent`, each after the sibling it followed: those
// whose sibling is back already first, and those whose sibling is gone last. Per group, the
// elements added; an item that is not a run of elements adds none.
std::vector<std::vector<pugi::xml_node>> putBack(xml::XmlPart& xml, pugi::xml_node parent,
                                                 const std::vector<std::vector<Placed>>& groups);

}  // namespace engine::odf

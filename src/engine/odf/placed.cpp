/*
 * Turns elements of an XML part into one string that keeps each element's stored bytes, the white
 * space before it and the stored bytes of the element sibling it followed, and puts such elements
 * back. placedForm writes the string, placedItems reads it into Placed items, and putBack inserts
 * them into a parent, each after the sibling whose stored bytes match its anchor.
 */
#include "engine/odf/placed.h"

#include <charconv>

namespace engine::odf {

// Example: "abc" becomes "3:abc", and an empty part becomes "0:"; the length prefix lets a part
// hold any bytes, colons included.
void appendPart(std::string& form, std::string_view part) {
    form += std::to_string(part.size());
    form += ':';
    form += part;
}

std::optional<std::string> takePart(std::string_view form, size_t& pos) {
    size_t length = 0;
    // No digits, no colon after them, or a length that runs past the end all give nullopt and
    // leave pos alone. Example: "3:abc0:" read from 0 gives "abc" and pos 5.
    const auto [end, error] = std::from_chars(form.data() + pos, form.data() + form.size(), length);
    const size_t colon = static_cast<size_t>(end - form.data());
    if (error != std::errc() || colon >= form.size() || form[colon] != ':' ||
        length > form.size() - colon - 1)
        return std::nullopt;
    pos = colon + 1 + length;
    return std::string(form.substr(colon + 1, length));
}

namespace {

// A form with places: "@" before each element's three parts.
constexpr char kItem = '@';

}  // namespace

std::string placedForm(const xml::XmlPart& xml, const std::vector<pugi::xml_node>& elements) {
    std::string form;
    for (pugi::xml_node n : elements) {
        pugi::xml_node previous = n.previous_sibling();
        // Nodes that are not elements are skipped, so the anchor is the nearest preceding element;
        // with none the anchor is empty.
        while (previous && previous.type() != pugi::node_element)
            previous = previous.previous_sibling();
        form += kItem;
        appendPart(form, previous ? xml.stored(previous) : std::string());
        appendPart(form, xml.spaceBefore(n));
        appendPart(form, xml.stored(n));
    }
    return form;
}

std::vector<Placed> placedItems(std::string_view form) {
    if (!form.starts_with(kItem))
        return form.empty() ? std::vector<Placed>{}
                            : std::vector<Placed>{{false, {}, {}, std::string(form)}};
    std::vector<Placed> items;
    for (size_t pos = 0; pos < form.size();) {
        // Every item must open with "@" and hold all three parts; any break empties the whole
        // result, not just the rest of it.
        if (form[pos++] != kItem)
            return {};
        auto after = takePart(form, pos);
        auto space = after ? takePart(form, pos) : std::nullopt;
        auto element = space ? takePart(form, pos) : std::nullopt;
        if (!element)
            return {};
        items.push_back({true, std::move(*after), std::move(*space), std::move(*element)});
    }
    return items;
}

std::vector<std::vector<pugi::xml_node>> putBack(xml::XmlPart& xml, pugi::xml_node parent,
                                                 const std::vector<std::vector<Placed>>& groups) {
    std::vector<std::vector<pugi::xml_node>> added(groups.size());
    std::vector<std::pair<size_t, const Placed*>> waiting;
    for (size_t g = 0; g < groups.size(); ++g) {
        for (const Placed& item : groups[g])
            waiting.emplace_back(g, &item);
    }
    // The node a waiting item goes before, or nullopt while its sibling is not there.
    const auto place = [&](const Placed& item) -> std::optional<pugi::xml_node> {
        if (item.after.empty())
            return parent.first_child();
        for (pugi::xml_node c : parent.children()) {
            if (c.type() == pugi::node_element && xml.stored(c) == item.after)
                return c.next_sibling();
        }
        return std::nullopt;
    };
    // Passes repeat while any item was placed, because an item placed in one pass can be the
    // sibling a later one waits for; what is left when a pass places nothing is appended by the
    // loop below.
    for (bool progress = true; progress;) {
        progress = false;
        std::erase_if(waiting, [&](const auto& w) {
            const auto before = w.second->anchored ? place(*w.second) : std::nullopt;
            if (!before)
                return false;
            for (pugi::xml_node n :
                 xml.addPrinted(parent, w.second->element, *before, w.second->space))
                added[w.first].push_back(n);
            progress = true;
            return true;
        });
    }
    for (const auto& [g, item] : waiting) {
        for (pugi::xml_node n : xml.addPrinted(parent, item->element))
            added[g].push_back(n);
    }
    return added;
}

}  // namespace engine::odf

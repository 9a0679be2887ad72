/*
 * Reads and writes a document's metadata, kept under office:meta in either a separate meta part or
 * a flat single-file document, through xml::XmlPart. Each property lives either in an element of
 * its own (fieldOf) or in user-defined entries found by name (userDefinedNames). Values read are
 * put into one spelling (spelled), and values written are checked (checkStorable) and converted to
 * their stored form (typedText); keywords are many meta:keyword elements, shown as one
 * comma-separated text. restore puts back a property's recorded form; when the property has no
 * element yet, the form waits in pending_ until putBackPending places and checks it.
 */
#include "engine/odf/meta_part.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>

#include "engine/core/custom_property.h"
#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"

namespace engine::odf {

namespace {

using xml::localName;

// An element's namespace URI and local name, and the prefix used when one must be created and no
// prefix is bound to that URI.
struct Field {
    const char* uri;
    const char* local;
    const char* prefix;
};

// Where a property with an element of its own is kept.
std::optional<Field> fieldOf(Property property) {
    switch (property) {
        case Property::Title:
            return Field{ns::kDublinCore, "title", "dc"};
        case Property::Subject:
            return Field{ns::kDublinCore, "subject", "dc"};
        case Property::Author:
            return Field{ns::kMeta, "initial-creator", "meta"};
        case Property::Comments:
            return Field{ns::kDublinCore, "description", "dc"};
        case Property::Keywords:
            return Field{ns::kMeta, "keyword", "meta"};
        case Property::LastSavedBy:
            return Field{ns::kDublinCore, "creator", "dc"};
        case Property::Revision:
            return Field{ns::kMeta, "editing-cycles", "meta"};
        case Property::Created:
            return Field{ns::kMeta, "creation-date", "meta"};
        case Property::Modified:
            return Field{ns::kDublinCore, "date", "dc"};
        case Property::LastPrinted:
            return Field{ns::kMeta, "print-date", "meta"};
        case Property::Language:
            return Field{ns::kDublinCore, "language", "dc"};
        case Property::Template:
            return Field{ns::kMeta, "template", "meta"};
        case Property::EditingTime:
            return Field{ns::kMeta, "editing-duration", "meta"};
        case Property::Application:
            return Field{ns::kMeta, "generator", "meta"};
        // Any other property has no element of its own and goes through user-defined entries.
        // Keywords is listed here, but storedElements, get and set treat it apart, as many
        // elements.
        default:
            break;
    }
    return std::nullopt;
}

// The names of the user-defined entries that hold a property, the one written first. Category,
// Status, Identifier and Version go by the names that keep them what they are when the file is
// converted to the zip family.
std::vector<std::string_view> userDefinedNames(Property property) {
    // userDefined collects entries in this order, so for Category an entry under the first name
    // comes before one named "Category". set only creates the first name.
    switch (property) {
        case Property::Manager:
            return {"Manager"};
        case Property::Company:
            return {"Company"};
        case Property::Category:
            return {"OOXMLCorePropertyCategory", "Category"};
        case Property::Status:
            return {"OOXMLCorePropertyContentStatus"};
        case Property::Identifier:
            return {"OOXMLCorePropertyIdentifier"};
        case Property::Version:
            return {"OOXMLCorePropertyVersion"};
        default:
            return {};
    }
}

// Cuts the given characters from both ends; text made only of them gives an empty string, so "  a
// b\t" gives "a b".
std::string trimmed(std::string_view text, const char* spaces = " \t") {
    const size_t first = text.find_first_not_of(spaces);
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(spaces) - first + 1));
}

constexpr const char* kXlink = "http://www.w3.org/1999/xlink";
constexpr const char* kXmlSpace = " \t\r\n";

// The whole minutes of an xsd:duration ("PT1H2M3S", "P1DT2H"); nullopt for another text or
// one beyond 32 bits of minutes. A year is taken as 365 days and a month as 30.
std::optional<uint64_t> durationMinutes(std::string_view text) {
    // At least three characters ("P1D"), starting with P and not ending in T. Worked example
    // "PT1H2M3S": after T, 1 H adds 3600, 2 M adds 120, 3 S adds 3, so 3723 seconds, 62 minutes.
    if (!text.starts_with('P') || text.size() < 3 || text.back() == 'T')
        return std::nullopt;
    static constexpr std::pair<char, uint64_t> kDateUnits[] = {
        {'Y', 365 * 24 * 3600}, {'M', 30 * 24 * 3600}, {'D', 24 * 3600}};
    static constexpr std::pair<char, uint64_t> kTimeUnits[] = {{'H', 3600}, {'M', 60}, {'S', 1}};
    uint64_t seconds = 0;
    bool time = false;
    size_t unit = 0;
    // M means months before the T and minutes after it, because each part has its own unit table.
    for (size_t pos = 1; pos < text.size();) {
        if (text[pos] == 'T') {
            if (time)
                return std::nullopt;
            time = true;
            unit = 0;
            ++pos;
            continue;
        }
        uint64_t number = 0;
        const auto [end, error] =
            std::from_chars(text.data() + pos, text.data() + text.size(), number);
        // A missing number ("PTH") fails from_chars; a number at the very end has no unit letter.
        if (error != std::errc() || end == text.data() + text.size())
            return std::nullopt;
        pos = static_cast<size_t>(end - text.data());
        // Fractions of a second are dropped, as the minutes are whole.
        if (time && text[pos] == '.') {
            const size_t digits = text.find_first_not_of("0123456789", pos + 1);
            if (digits == pos + 1 || digits == std::string_view::npos || text[digits] != 'S')
                return std::nullopt;
            pos = digits;
        }
        const auto& units = time ? kTimeUnits : kDateUnits;
        // unit only moves forward, so units must come in order and each at most once: in "PT2M1H"
        // the H is looked for after M, unit reaches 3 and the text is refused.
        while (unit < 3 && units[unit].first != text[pos])
            ++unit;
        // Any number above 2^40 is refused.
        if (unit == 3 || number > (uint64_t{1} << 40))
            return std::nullopt;
        seconds += number * units[unit++].second;
        ++pos;
    }
    // Seconds left over are dropped by the division: 3723 gives 62.
    if (seconds / 60 > UINT32_MAX)
        return std::nullopt;
    return seconds / 60;
}

// A stored value in the property's one spelling; text that is not of its type as it stands.
std::string spelled(Property property, const std::string& text) {
    // Dates take the text parseCustomValue gives them; durations become a decimal count of
    // minutes, so "PT1H2M3S" is stored as "62". Text, and anything that does not parse, is
    // returned unchanged.
    switch (propertyType(property)) {
        case PropertyType::Date:
            if (const auto date = parseCustomValue(CustomType::Date, trimmed(text, kXmlSpace)))
                return date->text;
            break;
        case PropertyType::Minutes:
            if (const auto minutes = durationMinutes(trimmed(text, kXmlSpace)))
                return std::to_string(*minutes);
            break;
        case PropertyType::Text:
            break;
    }
    return text;
}

}  // namespace

// True when this format has somewhere to keep the property, an element or a user-defined entry.
bool hasPlace(Property property) {
    return fieldOf(property) || !userDefinedNames(property).empty();
}

// Maps a user-defined entry name back to the property it carries, the first in kEveryProperty
// order; with anyCase the names are compared by sameCustomName.
std::optional<Property> builtInCarriedBy(std::string_view name, bool anyCase) {
    for (Property p : kEveryProperty)
        for (std::string_view carrier : userDefinedNames(p))
            if (anyCase ? sameCustomName(carrier, name) : carrier == name)
                return p;
    return std::nullopt;
}

// XML 1.0 has no way to write most control characters, and OpenDocument no escape for them.
void checkStorable(std::string_view value, const char* what, const char* notUtf8,
                   const char* controlCharacter) {
    for (size_t pos = 0; pos < value.size();) {
        // decodeUtf8 advances pos past the character; an empty result means the bytes are not
        // valid UTF-8.
        const auto c = decodeUtf8(value, pos);
        if (!c)
            fail(Error::SaveFailed, engine::format(notUtf8, what));
        if (!xml::isXmlChar(*c)) {
            char code[16];
            // The character is named by its code point, at least four hex digits, for the
            // controlCharacter message, whose two %s take `what` and this code.
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(*c));
            fail(Error::SaveFailed, engine::format(controlCharacter, what, code));
        }
    }
}

// Splits on commas, trimming spaces and tabs and dropping empty pieces. Worked example: a, "b,
// ""c""" , d gives a, then b, "c" (comma and quotes kept), then d.
std::vector<std::string> splitKeywords(std::string_view value) {
    std::vector<std::string> keywords;
    // The loop runs while start is at most the size, so a trailing comma yields a last, empty
    // piece that is dropped; an empty value yields no keywords.
    for (size_t start = 0; start <= value.size();) {
        size_t at = std::min(value.find_first_not_of(" \t", start), value.size());
        if (at < value.size() && value[at] == '"') {
            // A quoted keyword, its quotes doubled, is taken as it is when only spaces stand
            // between its closing quote and the next comma.
            std::string keyword;
            for (++at; at < value.size(); ++at) {
                if (value[at] == '"' && (at + 1 == value.size() || value[at + 1] != '"'))
                    break;
                at += value[at] == '"' ? 1 : 0;
                keyword += value[at];
            }
            const size_t end = std::min(value.find_first_not_of(" \t", at + 1), value.size());
            // A quoted keyword with no closing quote, or with other text after it, falls through
            // and is split plainly from `start`, its quotes kept as characters.
            if (at < value.size() && (end == value.size() || value[end] == ',')) {
                keywords.push_back(std::move(keyword));
                start = end + 1;
                continue;
            }
        }
        const size_t comma = std::min(value.find(',', start), value.size());
        std::string keyword = trimmed(value.substr(start, comma - start));
        if (!keyword.empty())
            keywords.push_back(std::move(keyword));
        start = comma + 1;
    }
    return keywords;
}

// The counterpart of splitKeywords: a keyword that is empty, has a comma, starts with a quote or
// has spaces at an end is quoted with its quotes doubled, so `b, "c"` is written "b, ""c""" and
// splits back to itself.
std::string joinKeywords(const std::vector<std::string>& keywords) {
    std::string joined;
    for (const std::string& keyword : keywords) {
        if (!joined.empty())
            joined += ", ";
        const bool plain = !keyword.empty() && keyword.find(',') == std::string::npos &&
                           keyword.front() != '"' && trimmed(keyword) == keyword;
        if (plain) {
            joined += keyword;
            continue;
        }
        joined += '"';
        for (char c : keyword)
            joined += c == '"' ? std::string("\"\"") : std::string(1, c);
        joined += '"';
    }
    return joined;
}

// Gives a value in the form the file stores it: typed values go through parsePropertyValue, kept
// as given when they do not parse; keywords are split and joined again, so "a,b" becomes "a, b"
// and a value with no keyword in it becomes nullopt.
std::optional<std::string> asStored(Property property, std::optional<std::string> value) {
    if (value && propertyType(property) != PropertyType::Text)
        return parsePropertyValue(property, *value).value_or(*value);
    if (property != Property::Keywords || !value)
        return value;
    const std::vector<std::string> keywords = splitKeywords(*value);
    return keywords.empty() ? std::nullopt : std::optional<std::string>(joinKeywords(keywords));
}

namespace {

// What a flat file that is not OpenDocument is, as far as its root tells.
std::string otherDocument(const xml::XmlPart& xml) {
    // Two other XML office formats are known by their root's namespace; for anything else the
    // message quotes at most the first 100 characters of the root's name.
    if (xml.isElement(xml.root(), "http://schemas.microsoft.com/office/word/2003/wordml",
                      "wordDocument"))
        return _("it is a Word 2003 XML document, which Quorvane does not edit");
    if (xml.isElement(xml.root(), "urn:schemas-microsoft-com:office:spreadsheet", "Workbook"))
        return _("it is an Excel 2003 XML workbook, which Quorvane does not edit");
    return engine::format(_("it is an XML file whose root element is \"%s\""),
                          std::string(std::string_view(xml.root().name()).substr(0, 100)).c_str());
}

}  // namespace

// A flat file's root must be office:document, and anything else is refused as a file not edited
// (NotEditable); a separate part's root must be office:document-meta, and anything else is
// Damaged.
MetaPart::MetaPart(std::string_view bytes, const std::string& partName, bool flat)
    : xml_(bytes, partName) {
    if (flat && !xml_.isElement(xml_.root(), ns::kOffice, "document"))
        fail(Error::NotEditable,
             engine::format(_("the file is not an OpenDocument file Quorvane edits (%s)"),
                            otherDocument(xml_).c_str()));
    if (!flat && !xml_.isElement(xml_.root(), ns::kOffice, "document-meta"))
        fail(Error::Damaged,
             engine::format(_("the part \"%s\" does not hold OpenDocument metadata"),
                            partName.c_str()));
}

// A new part binds the office, meta and dc prefixes and holds an empty office:meta; office:version
// is set only when a version is given.
MetaPart MetaPart::create(const std::string& version) {
    MetaPart part(xml::XmlPart(
        std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-meta "
                    "xmlns:office=\"") +
            ns::kOffice + "\" xmlns:meta=\"" + ns::kMeta + "\" xmlns:dc=\"" + ns::kDublinCore +
            "\"><office:meta/></office:document-meta>",
        "new metadata"));
    if (!version.empty())
        part.xml_.setAttribute(part.xml_.root(), "office:version", version);
    return part;
}

std::string MetaPart::flatMimetype() const {
    return xml_.attribute(xml_.root(), ns::kOffice, "mimetype").value();
}

pugi::xml_node MetaPart::meta() const {
    return xml_.child(ns::kOffice, "meta");
}

// The new office:meta goes before the root's first element child, after any comments or processing
// instructions in front of it. It takes the root's prefix for the office namespace; when that
// namespace is unbound or the default one, it is named office:meta and office is declared on it.
pugi::xml_node MetaPart::ensureMeta() {
    if (pugi::xml_node existing = meta())
        return existing;
    // office:meta comes first in a document.
    pugi::xml_node root = xml_.root();
    pugi::xml_node first = root.first_child();
    while (first && first.type() != pugi::node_element)
        first = first.next_sibling();
    const auto prefix = xml_.prefixBoundTo(root, ns::kOffice);
    const std::string name = prefix && !prefix->empty() ? *prefix + ":meta" : "office:meta";
    pugi::xml_node node = xml_.addElement(root, name, first);
    if (!prefix || prefix->empty())
        xml_.declare(node, "office", ns::kOffice);
    return node;
}

// The name uses the prefix bound at office:meta for the URI, a bare local name when that URI is
// the default namespace, or preferredPrefix with a declaration on the new element when it is
// unbound.
pugi::xml_node MetaPart::addElement(const char* uri, const char* local, const char* preferredPrefix,
                                    pugi::xml_node before) {
    pugi::xml_node parent = ensureMeta();
    const auto prefix = xml_.prefixBoundTo(parent, uri);
    const std::string name = prefix ? (prefix->empty() ? std::string(local) : *prefix + ":" + local)
                                    : std::string(preferredPrefix) + ":" + local;
    pugi::xml_node node = xml_.addElement(parent, name, before);
    if (!prefix)
        xml_.declare(node, preferredPrefix, uri);
    return node;
}

// Only direct children of office:meta, in document order; when the part has no office:meta, meta()
// is a null node, whose children are empty.
std::vector<pugi::xml_node> MetaPart::elements(std::string_view uri, std::string_view local) const {
    std::vector<pugi::xml_node> found;
    for (pugi::xml_node n : meta().children()) {
        if (xml_.isElement(n, uri, local))
            found.push_back(n);
    }
    return found;
}

// Grouped by name in userDefinedNames order, then in document order within a name.
std::vector<pugi::xml_node> MetaPart::userDefined(Property property) const {
    const std::vector<pugi::xml_node> entries = elements(ns::kMeta, "user-defined");
    std::vector<pugi::xml_node> found;
    for (std::string_view wanted : userDefinedNames(property)) {
        for (pugi::xml_node n : entries) {
            if (xml_.attribute(n, ns::kMeta, "name").value() == wanted)
                found.push_back(n);
        }
    }
    return found;
}

// The elements that a property's recorded form covers: every keyword; otherwise only the first
// matching element, and for LastPrinted the first meta:printed-by too.
std::vector<pugi::xml_node> MetaPart::storedElements(Property property) const {
    if (property == Property::Keywords)
        return elements(ns::kMeta, "keyword");
    const auto field = fieldOf(property);
    std::vector<pugi::xml_node> found =
        field ? elements(field->uri, field->local) : userDefined(property);
    // Only the first element is read by get, so only it is recorded and replaced.
    found.resize(std::min<size_t>(found.size(), 1));
    // Who printed the document is part of the record of its printing.
    if (property == Property::LastPrinted) {
        const std::vector<pugi::xml_node> by = elements(ns::kMeta, "printed-by");
        if (!by.empty())
            found.push_back(by.front());
    }
    return found;
}

std::optional<std::string> MetaPart::form(Property property) const {
    const std::vector<pugi::xml_node> found = storedElements(property);
    if (found.empty())
        return std::nullopt;
    return placedForm(xml_, found);
}

namespace {

[[noreturn]] void cannotPutBack(Property property) {
    fail(Error::SaveFailed, engine::format(_("the %s as stored before cannot be put back "
                                             "(its record is not one of this file's)"),
                                           propertyInWords(property)));
}

}  // namespace

void MetaPart::restore(Property property, std::string_view form) {
    // An empty or unreadable form has no items and is refused.
    std::vector<Placed> items = placedItems(form);
    if (items.empty())
        cannotPutBack(property);
    const std::vector<pugi::xml_node> old = storedElements(property);
    // With nothing to replace there is no place to put the items yet: they wait in pending_ until
    // putBackPending, and ensureMeta makes sure office:meta exists for it.
    if (old.empty()) {
        ensureMeta();
        pending_.push_back({property, {}, std::move(items)});
        return;
    }
    std::vector<pugi::xml_node> added;
    for (const Placed& item : items) {
        // Items go in just before the first old element, under its parent, so the property keeps
        // its place; the old elements are removed only after all items are in.
        for (pugi::xml_node n : xml_.addPrinted(old.front().parent(), item.element, old.front()))
            added.push_back(n);
    }
    for (pugi::xml_node n : old)
        xml_.remove(n);
    checkPutBack(property, added);
}

void MetaPart::checkPutBack(Property property, std::vector<pugi::xml_node> added) const {
    // What was put back must be what the property is read from: every keyword, or its element
    // (the last printed date with who printed it).
    std::vector<pugi::xml_node> found = storedElements(property);
    // Both lists are sorted so that only which nodes they hold is compared, not their order.
    std::ranges::sort(found);
    std::ranges::sort(added);
    if (added.empty() || found != added)
        cannotPutBack(property);
}

// Places every waiting form in one call to putBack, one group per pending entry; added[i] holds
// what was placed for pending_[i]. An entry with no property is a custom property's, checked by
// checkCustomPutBack. pending_ is cleared, so a second call does nothing.
void MetaPart::putBackPending() {
    if (pending_.empty())
        return;
    std::vector<std::vector<Placed>> groups;
    for (const Pending& p : pending_)
        groups.push_back(p.items);
    const auto added = putBack(xml_, meta(), groups);
    for (size_t i = 0; i < pending_.size(); ++i) {
        if (pending_[i].property)
            checkPutBack(*pending_[i].property, added[i]);
        else
            checkCustomPutBack(pending_[i].customName, added[i]);
    }
    pending_.clear();
}

std::optional<std::string> MetaPart::get(Property property) const {
    if (property == Property::Keywords) {
        std::vector<std::string> keywords;
        // An empty one is kept in the file, and shows as nothing.
        for (pugi::xml_node n : elements(ns::kMeta, "keyword")) {
            if (std::string keyword = xml_.textOf(n, "Keywords"); !keyword.empty())
                keywords.push_back(std::move(keyword));
        }
        return keywords.empty() ? std::nullopt : std::optional(joinKeywords(keywords));
    }
    const auto field = fieldOf(property);
    const std::vector<pugi::xml_node> found =
        field ? elements(field->uri, field->local) : userDefined(property);
    if (found.empty())
        return std::nullopt;
    if (property == Property::Template)
        return xml_.attribute(found.front(), kXlink, "href").value();
    return spelled(property, xml_.textOf(found.front(), propertyName(property)));
}

void MetaPart::remove(Property property) {
    const auto field = fieldOf(property);
    // Unlike get, every matching element is removed, not only the first, and for LastPrinted every
    // meta:printed-by as well.
    std::vector<pugi::xml_node> found =
        field ? elements(field->uri, field->local) : userDefined(property);
    if (property == Property::LastPrinted)
        std::ranges::copy(elements(ns::kMeta, "printed-by"), std::back_inserter(found));
    for (pugi::xml_node n : found)
        xml_.remove(n, xml::XmlPart::WithSpace::Before);
}

namespace {

// The text that stores `value` of a property with a type; throws FormatError (SaveFailed) for
// a value that is not of it.
std::string typedText(Property property, const std::string& value) {
    // Revision must be digits only, so "" and "-1" are refused. Dates are stored as
    // parsePropertyValue spells them; a minute count becomes a duration, so 62 is written
    // "PT1H2M0S", which durationMinutes reads back as 62.
    if (property == Property::Revision) {
        // meta:editing-cycles is a count of saves: a non-negative integer.
        if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos)
            fail(Error::SaveFailed,
                 engine::format(_("an OpenDocument file holds the %s as a whole number, which "
                                  "\"%s\" is not"),
                                propertyInWords(property), printable(value).c_str()));
        return value;
    }
    const auto parsed = parsePropertyValue(property, value);
    if (!parsed)
        fail(Error::SaveFailed,
             engine::format(propertyType(property) == PropertyType::Date
                                ? _("the %s \"%s\" is not a date")
                                : _("the %s \"%s\" is not a whole number of minutes"),
                            propertyInWords(property), printable(value).c_str()));
    if (propertyType(property) == PropertyType::Date)
        return *parsed;
    const unsigned long minutes = std::stoul(*parsed);
    return "PT" + std::to_string(minutes / 60) + "H" + std::to_string(minutes % 60) + "M0S";
}

}  // namespace

void MetaPart::set(Property property, const std::string& value) {
    // Every value is checked to be UTF-8 with no character XML cannot hold before anything in the
    // part changes.
    checkStorable(value, propertyInWords(property), _("the %s is not valid UTF-8 text"),
                  _("the %s contains the control character %s, which an OpenDocument file cannot "
                    "store"));
    if (property == Property::Keywords) {
        const std::vector<pugi::xml_node> old = elements(ns::kMeta, "keyword");
        // The new keywords take the place of the first old one.
        for (const std::string& keyword : splitKeywords(value)) {
            pugi::xml_node n = addElement(ns::kMeta, "keyword", "meta",
                                          old.empty() ? pugi::xml_node() : old.front());
            xml_.setText(n, keyword);
        }
        for (pugi::xml_node n : old)
            xml_.remove(n);
        return;
    }
    if (property == Property::Template) {
        // The template is a link: a new one is the simple link that office suites write.
        std::vector<pugi::xml_node> found = elements(ns::kMeta, "template");
        const bool added = found.empty();
        pugi::xml_node link = added ? addElement(ns::kMeta, "template", "meta") : found.front();
        const std::string prefix = xml_.attributePrefix(link, kXlink, "xlink");
        // Only a newly created link gets xlink:type and xlink:actuate; an existing one keeps its
        // attributes, and its href keeps its own prefixed name.
        if (added) {
            xml_.setAttribute(link, prefix + ":type", "simple");
            xml_.setAttribute(link, prefix + ":actuate", "onRequest");
        }
        const pugi::xml_attribute href = xml_.attribute(link, kXlink, "href");
        xml_.setAttribute(link, href ? std::string(href.name()) : prefix + ":href", value);
        return;
    }
    if (const auto field = fieldOf(property)) {
        // Typed properties, and Revision, go through typedText, which refuses a value not of the
        // type before the part changes.
        const std::string text =
            propertyType(property) != PropertyType::Text || property == Property::Revision
                ? typedText(property, value)
                : value;
        const std::vector<pugi::xml_node> found = elements(field->uri, field->local);
        // Only the first matching element is updated; the others are left as they are.
        xml_.setText(
            found.empty() ? addElement(field->uri, field->local, field->prefix) : found.front(),
            text);
        return;
    }
    std::vector<pugi::xml_node> found = userDefined(property);
    pugi::xml_node entry;
    if (found.empty()) {
        // A new entry takes the property's first user-defined name.
        entry = addElement(ns::kMeta, "user-defined", "meta");
        const std::string prefix = xml_.attributePrefix(entry, ns::kMeta, "meta");
        xml_.setAttribute(entry, prefix + ":name", std::string(userDefinedNames(property).front()));
    } else {
        entry = found.front();
        // A typed entry (a number, a date) would no longer match its text.
        if (pugi::xml_attribute type = xml_.attribute(entry, ns::kMeta, "value-type"))
            xml_.setAttribute(entry, type.name(), "string");
    }
    xml_.setText(entry, value);
}

}  // namespace engine::odf

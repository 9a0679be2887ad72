#include "engine/xml/xml_part.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <optional>
#include <set>

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"

namespace engine::xml {

namespace {

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration |
                                   pugi::parse_doctype | pugi::parse_pi | pugi::parse_comments |
                                   pugi::parse_ws_pcdata;

// Far beyond any real part, and low enough that pugixml's recursive node destruction and
// copying stay well inside the stack.
constexpr size_t kMaxDepth = 256;
constexpr size_t kMaxAttributes = 1 << 18;
// Counted in elements, comments and instructions: the text between them (the line breaks of
// a large spreadsheet's rows) is at most one node more, so it is bounded as well.
constexpr size_t kMaxChildren = 1 << 18;

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override {
        text.append(static_cast<const char*>(data), size);
    }
};

}  // namespace

std::string prefixOf(std::string_view qualifiedName) {
    auto colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? std::string()
                                           : std::string(qualifiedName.substr(0, colon));
}

bool isXmlChar(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

std::string_view localName(std::string_view qualifiedName) {
    auto colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

namespace {

// `why` says what is wrong with the part, as the rest of a sentence that begins with its name.
[[noreturn]] void badPart(const std::string& partName, const std::string& why) {
    // TRANSLATORS: the part's name, then what is wrong with it ("is not valid UTF-8 text").
    fail(Error::Damaged, engine::format(_("the part \"%s\" %s"), partName.c_str(), why.c_str()));
}

// The package format allows its XML parts only these two encodings; a part declared in
// another would be read and written as if it were UTF-8. A declaration that names the other
// one, or a second byte-order mark, leaves readers to guess.
void checkEncoding(const pugi::xml_document& doc, pugi::xml_encoding detected,
                   std::string_view bytes, const std::string& partName) {
    const bool utf8 = detected == pugi::encoding_utf8;
    for (pugi::xml_node n : doc.children()) {
        if (n.type() != pugi::node_declaration)
            continue;
        const std::string named = n.attribute("encoding").value();
        const std::string declared = lowerAscii(named);
        if (!declared.empty() && declared != "utf-8" && declared != "utf-16")
            badPart(partName, engine::format(_("is in the encoding \"%s\"; the parts of an office "
                                               "document must be in UTF-8 or UTF-16"),
                                             named.c_str()));
        if (!declared.empty() && (declared == "utf-8") != utf8)
            badPart(partName, engine::format(_("declares the encoding \"%s\" but is in %s"),
                                             named.c_str(), utf8 ? "UTF-8" : "UTF-16"));
    }
    if (!utf8 && detected != pugi::encoding_utf16_le && detected != pugi::encoding_utf16_be)
        badPart(partName,
                _("is not in UTF-8 or UTF-16, as the parts of an office document must be"));
    static constexpr std::array<std::string_view, 3> kDoubleMarks = {
        "\xEF\xBB\xBF\xEF\xBB\xBF", "\xFF\xFE\xFF\xFE", "\xFE\xFF\xFE\xFF"};
    for (std::string_view marks : kDoubleMarks) {
        if (bytes.starts_with(marks))
            badPart(partName, _("starts with two byte-order marks"));
    }
    if (utf8 && !isUtf8(bytes.substr(bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0)))
        badPart(partName, _("is not valid UTF-8 text"));
    if (!utf8 && bytes.size() % 2 != 0)
        badPart(partName, _("is not valid UTF-16 text (it ends in half a character)"));
}

// The parser takes an element that names an attribute twice; XML does not.
void checkAttributes(pugi::xml_node n, const std::string& partName) {
    std::vector<std::string_view> names;
    for (auto a = n.first_attribute(); a; a = a.next_attribute()) {
        names.emplace_back(a.name());
        if (names.size() > kMaxAttributes)
            badPart(partName, _("has an element with implausibly many attributes"));
    }
    std::ranges::sort(names);
    if (const auto twice = std::ranges::adjacent_find(names); twice != names.end())
        badPart(
            partName,
            engine::format(_("is not well-formed XML (an element has the attribute \"%s\" twice)"),
                           std::string(twice->substr(0, 100)).c_str()));
}

void checkShape(const pugi::xml_document& doc, const std::string& partName) {
    walkTree(doc, [&](pugi::xml_node n, size_t depth) {
        if (depth > kMaxDepth)
            badPart(partName, _("nests elements implausibly deep"));
        if (n.first_attribute())
            checkAttributes(n, partName);
        size_t children = 0;
        for (auto c = n.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_pcdata && ++children > kMaxChildren)
                badPart(partName, _("has an element with implausibly many children"));
        }
    });
}

// The declaration, when there is one, comes first (after a byte-order mark) and names XML 1.0.
void checkDeclaration(const pugi::xml_document& doc, pugi::xml_encoding encoding,
                      std::string_view bytes, const std::string& partName) {
    pugi::xml_node declaration;
    for (pugi::xml_node n : doc.children()) {
        if (n.type() == pugi::node_declaration)
            declaration = n;
    }
    if (!declaration)
        return;
    std::string start = "<?xml";
    if (encoding != pugi::encoding_utf8) {
        std::string wide;
        for (char c : start)
            wide +=
                encoding == pugi::encoding_utf16_le ? std::string{c, '\0'} : std::string{'\0', c};
        start = wide;
    }
    for (std::string_view mark : {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"}) {
        if (bytes.starts_with(mark)) {
            bytes.remove_prefix(mark.size());
            break;
        }
    }
    if (!bytes.starts_with(start) || declaration != doc.first_child())
        badPart(partName, _("is not well-formed XML (something comes before the XML declaration)"));
    const std::string_view version = declaration.attribute("version").value();
    if (version != "1.0")
        badPart(partName,
                engine::format(
                    _("is not well-formed XML (it declares the XML version \"%s\", not 1.0)"),
                    std::string(version.substr(0, 20)).c_str()));
}

[[noreturn]] void badCharacter(const std::string& partName, char32_t c) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    badPart(partName,
            engine::format(_("contains the character %s, which XML 1.0 does not allow"), code));
}

// The parser passes control characters in text, attributes and comments through; other
// readers refuse the part. One pass over the bytes finds them wherever they are.
void checkCharacters(std::string_view bytes, pugi::xml_encoding encoding,
                     const std::string& partName) {
    if (encoding == pugi::encoding_utf8) {
        for (size_t pos = 0; pos < bytes.size(); ++pos) {
            const auto byte = static_cast<unsigned char>(bytes[pos]);
            if (byte < 0x20 && !isXmlChar(byte))
                badCharacter(partName, byte);
            // U+FFFE and U+FFFF, the only other characters valid UTF-8 can hold and XML not
            if (byte == 0xEF && bytes.substr(pos + 1, 1) == "\xBF" && pos + 2 < bytes.size() &&
                (bytes[pos + 2] == '\xBE' || bytes[pos + 2] == '\xBF'))
                badCharacter(partName, bytes[pos + 2] == '\xBE' ? 0xFFFE : 0xFFFF);
        }
        return;
    }
    const bool little = encoding == pugi::encoding_utf16_le;
    const auto unit = [&](size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return static_cast<char32_t>(little ? a | (b << 8) : (a << 8) | b);
    };
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const char32_t c = unit(i);
        if (c >= 0xD800 && c <= 0xDBFF && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) <= 0xDFFF) {
            i += 2;
            continue;
        }
        // A byte-order mark is U+FEFF, which XML allows.
        if (!isXmlChar(c))
            badCharacter(partName, c);
    }
}

// The parser leaves a reference to an entity it does not know as literal text, which a save
// would then write as "&amp;name;": the document's meaning would change. It also decodes a
// character reference to a character that XML 1.0 does not allow, which other readers
// refuse. Both are found on a parse that keeps every reference in text and attribute values
// as it stands.
bool isPredefined(std::string_view name) {
    return name == "amp" || name == "lt" || name == "gt" || name == "quot" || name == "apos";
}

// The character a reference such as "#10" or "#x1F" names, if it is a number.
std::optional<char32_t> referencedCharacter(std::string_view name) {
    if (!name.starts_with('#'))
        return std::nullopt;
    const bool hex = name.starts_with("#x");
    const std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty() || digits.size() > 8)
        return std::nullopt;
    char32_t value = 0;
    for (char c : digits) {
        const int digit = hex ? hexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
    return value;
}

bool isAllowedReference(std::string_view name) {
    if (isPredefined(name))
        return true;
    const auto c = referencedCharacter(name);
    return c && isXmlChar(*c);
}

void checkReferences(std::string_view bytes, const std::string& partName) {
    // Most parts hold no reference but XML's own anywhere: then there is nothing to look for.
    bool suspect = false;
    for (size_t amp = bytes.find('&'); amp != std::string_view::npos && !suspect;
         amp = bytes.find('&', amp + 1))
        suspect = !isAllowedReference(bytes.substr(amp + 1, bytes.find(';', amp) - amp - 1));
    if (!suspect)
        return;
    pugi::xml_document raw;
    raw.load_buffer(bytes.data(), bytes.size(), kParseOptions & ~pugi::parse_escapes,
                    pugi::encoding_auto);
    auto check = [&](std::string_view text) {
        for (size_t amp = text.find('&'); amp != std::string_view::npos;
             amp = text.find('&', amp + 1)) {
            const size_t semicolon = text.find(';', amp);
            const std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
            if (semicolon == std::string_view::npos ||
                name.find_first_of(" \t\r\n<>&\"'") != std::string_view::npos)
                badPart(partName, _("is not well-formed XML (a bare \"&\")"));
            if (isAllowedReference(name))
                continue;
            const std::string shown(name.substr(0, std::min<size_t>(name.size(), 40)));
            if (const auto c = referencedCharacter(name))
                badCharacter(partName, *c);
            if (name.starts_with('#'))
                badPart(partName,
                        engine::format(
                            _("is not well-formed XML (the reference \"&%s;\" names no character)"),
                            shown.c_str()));
            badPart(partName, engine::format(
                                  _("refers to the entity \"&%s;\", which is not one of XML's own"),
                                  shown.c_str()));
        }
    };
    walkTree(raw, [&](pugi::xml_node n, size_t) {
        if (n.type() == pugi::node_pcdata)
            check(n.value());
        if (n.type() == pugi::node_element) {
            for (auto a = n.first_attribute(); a; a = a.next_attribute())
                check(a.value());
        }
    });
}

// The package format forbids document type declarations in every part; one could define
// entities that other readers expand and this program would not. Returns whether the part
// names `dtd`, the one declaration a caller may accept.
bool checkDoctype(const pugi::xml_document& doc, const std::string& partName,
                  const ExternalDtd* dtd) {
    for (pugi::xml_node n : doc.children()) {
        if (n.type() != pugi::node_doctype)
            continue;
        const std::string_view value = n.value();
        const std::string publicId = dtd ? "PUBLIC \"" + std::string(dtd->publicId) + '"' : "";
        if (dtd && value.find(publicId) != std::string_view::npos &&
            value.find('[') == std::string_view::npos)
            return true;
        badPart(partName, _("carries a document type declaration, which the parts of an office "
                            "document may not have"));
    }
    return false;
}

// Where the element that starts at `start` ends, just past its end tag. The part is
// well-formed, so a count of the tags that open and close is enough; one pass, no recursion.
size_t elementEnd(std::string_view bytes, size_t start) {
    size_t depth = 0;
    for (size_t pos = start;;) {
        pos = bytes.find('<', pos);
        const std::string_view rest = bytes.substr(pos);
        const auto after = [&](std::string_view close) {
            return pos + rest.find(close) + close.size();
        };
        if (rest.starts_with("<!--")) {
            pos = after("-->");
        } else if (rest.starts_with("<![CDATA[")) {
            pos = after("]]>");
        } else if (rest.starts_with("<?")) {
            pos = after("?>");
        } else if (rest.starts_with("</")) {
            pos = after(">");
            if (--depth == 0)
                return pos;
        } else {
            char quote = 0;
            size_t end = pos + 1;
            for (; end < bytes.size() && (quote || bytes[end] != '>'); ++end) {
                if (quote ? bytes[end] == quote : bytes[end] == '"' || bytes[end] == '\'')
                    quote = quote ? 0 : bytes[end];
            }
            const bool empty = bytes[end - 1] == '/';
            pos = end + 1;
            if (!empty)
                ++depth;
            else if (depth == 0)
                return pos;
        }
    }
}

}  // namespace

XmlPart::XmlPart(std::string_view bytes, const std::string& partName, const ExternalDtd* dtd)
    : doc_(std::make_unique<pugi::xml_document>()), name_(partName) {
    pugi::xml_parse_result result =
        doc_->load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
    if (!result)
        badPart(partName,
                engine::format(_("is not well-formed XML (%s at byte %td)"), result.description(),
                               static_cast<ptrdiff_t>(result.offset)));
    if (!root())
        badPart(partName, _("holds no XML element"));
    checkShape(*doc_, partName);
    checkEncoding(*doc_, result.encoding, bytes, partName);
    checkDeclaration(*doc_, result.encoding, bytes, partName);
    checkCharacters(bytes, result.encoding, partName);
    encoding_ = result.encoding;
    static constexpr std::array<std::string_view, 3> kMarks = {"\xEF\xBB\xBF", "\xFF\xFE",
                                                               "\xFE\xFF"};
    for (std::string_view mark : kMarks) {
        if (bytes.starts_with(mark)) {
            byteOrderMark_ = true;
            if (encoding_ != pugi::encoding_utf8)
                bytes.remove_prefix(mark.size());
        }
    }
    // The parser's offsets count in the text it parsed. A part in UTF-16 is edited as the same
    // text in UTF-8, which it was checked to hold exactly, and written back in UTF-16.
    if (encoding_ == pugi::encoding_utf8) {
        original_ = bytes;
    } else {
        original_ = utf16ToUtf8(bytes, byteOrder());
        doc_->reset();
        if (!doc_->load_buffer(original_.data(), original_.size(), kParseOptions,
                               pugi::encoding_utf8))
            badPart(partName, _("is not well-formed XML"));
    }
    if (checkDoctype(*doc_, partName, dtd))
        fromDtd_.emplace(dtd->prefix, dtd->uri);
    checkReferences(original_, partName);
    refuseRepeatedExpandedNames();
}

const XmlPart::Declarations& XmlPart::declarationsOf(pugi::xml_node element) const {
    auto [it, added] = declarations_.try_emplace(element.internal_object());
    if (added) {
        for (pugi::xml_attribute a : element.attributes()) {
            std::string_view name = a.name();
            if (name == "xmlns")
                it->second.try_emplace("", a.value());
            else if (name.starts_with("xmlns:"))
                it->second.try_emplace(std::string(name.substr(6)), a.value());
        }
    }
    return it->second;
}

void XmlPart::declare(pugi::xml_node element, const std::string& prefix, const char* uri) {
    setAttribute(element, prefix.empty() ? "xmlns" : "xmlns:" + prefix, uri);
    declarations_.erase(element.internal_object());
}

std::string XmlPart::resolve(pugi::xml_node node, const std::string& prefix) const {
    if (prefix == "xml")
        return "http://www.w3.org/XML/1998/namespace";
    for (pugi::xml_node n = node; n.type() == pugi::node_element; n = n.parent()) {
        const Declarations& own = declarationsOf(n);
        if (auto it = own.find(prefix); it != own.end())
            return it->second;
    }
    if (auto it = fromDtd_.find(prefix); it != fromDtd_.end())
        return it->second;
    return {};
}

// Two attributes whose prefixes are bound to one namespace are the same attribute to a
// reader that resolves names ("a:x" and "b:x" with a and b bound alike): XML with namespaces
// does not allow it, and readers would take either value.
void XmlPart::refuseRepeatedExpandedNames() const {
    walkTree(*doc_, [&](pugi::xml_node n, size_t) {
        if (n.type() != pugi::node_element || !n.first_attribute() ||
            !n.first_attribute().next_attribute())
            return;
        // Only a local name that stands twice can repeat; most elements have none, and their
        // prefixes are then never resolved (nor their declarations cached).
        std::vector<std::string_view> locals;
        for (pugi::xml_attribute a : n.attributes())
            locals.push_back(localName(a.name()));
        std::ranges::sort(locals);
        if (std::ranges::adjacent_find(locals) == locals.end())
            return;
        std::vector<std::pair<std::string, std::string_view>> names;  // namespace, local name
        for (pugi::xml_attribute a : n.attributes()) {
            const std::string_view name = a.name();
            if (name == "xmlns" || name.starts_with("xmlns:"))
                continue;
            if (std::string uri = attributeNamespace(n, name); !uri.empty())
                names.emplace_back(std::move(uri), localName(name));
        }
        std::ranges::sort(names);
        if (const auto twice = std::ranges::adjacent_find(names); twice != names.end())
            badPart(name_, engine::format(_("is not well-formed XML (an element has the attribute "
                                            "\"%s\" of \"%s\" twice, under two prefixes)"),
                                          std::string(twice->second.substr(0, 100)).c_str(),
                                          twice->first.substr(0, 100).c_str()));
    });
}

std::string XmlPart::namespaceOf(pugi::xml_node element) const {
    return resolve(element, prefixOf(element.name()));
}

std::string XmlPart::attributeNamespace(pugi::xml_node node, std::string_view qualifiedName) const {
    const std::string prefix = prefixOf(qualifiedName);
    return prefix.empty() ? std::string() : resolve(node, prefix);
}

bool XmlPart::isElement(pugi::xml_node node, std::string_view uri, std::string_view local) const {
    return node.type() == pugi::node_element && localName(node.name()) == local &&
           namespaceOf(node) == uri;
}

pugi::xml_attribute XmlPart::attribute(pugi::xml_node element, std::string_view uri,
                                       std::string_view local) const {
    for (pugi::xml_attribute a : element.attributes()) {
        if (localName(a.name()) == local && attributeNamespace(element, a.name()) == uri)
            return a;
    }
    return {};
}

namespace {

// The text of a property element; nullopt when it holds elements.
std::optional<std::string> plainText(pugi::xml_node element) {
    std::string text;
    for (pugi::xml_node n : element.children()) {
        if (n.type() == pugi::node_element)
            return std::nullopt;
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            text += n.value();
    }
    return text;
}

}  // namespace

std::string XmlPart::textOf(pugi::xml_node element, std::string_view what) const {
    auto text = plainText(element);
    if (!text)
        badPart(name_,
                engine::format(
                    _("holds the %s with elements inside it, which readers take differently"),
                    _(std::string(what).c_str())));
    return std::move(*text);
}

std::string XmlPart::customTextOf(pugi::xml_node element, const std::string& name) const {
    auto text = plainText(element);
    if (!text)
        badPart(name_, engine::format(_("holds the custom property \"%s\" with elements inside "
                                        "it, which readers take differently"),
                                      printable(name).c_str()));
    return std::move(*text);
}

std::optional<std::string> XmlPart::boundPrefix(pugi::xml_node element, std::string_view uri,
                                                bool prefixed) const {
    for (pugi::xml_node n = element; n.type() == pugi::node_element; n = n.parent()) {
        for (const auto& [prefix, bound] : declarationsOf(n)) {
            // Only a declaration that is in force at `element` counts.
            if (bound == uri && !(prefixed && prefix.empty()) && resolve(element, prefix) == uri)
                return prefix;
        }
    }
    for (const auto& [prefix, bound] : fromDtd_) {
        if (bound == uri && resolve(element, prefix) == uri)
            return prefix;
    }
    return std::nullopt;
}

std::optional<std::string> XmlPart::prefixBoundTo(pugi::xml_node element,
                                                  std::string_view uri) const {
    return boundPrefix(element, uri, false);
}

std::string XmlPart::attributePrefix(pugi::xml_node element, const char* uri,
                                     const char* preferredPrefix) {
    // An attribute without a prefix would be in no namespace at all.
    if (auto prefix = boundPrefix(element, uri, true))
        return *prefix;
    declare(element, preferredPrefix, uri);
    return preferredPrefix;
}

bool XmlPart::isOriginal(pugi::xml_node node) const {
    // The parser's names and values lie in its copy of the part; a new node's do not.
    return node.offset_debug() >= 0;
}

std::pair<size_t, size_t> XmlPart::extent(pugi::xml_node element) const {
    const size_t start = static_cast<size_t>(element.offset_debug()) - 1;
    return {start, elementEnd(original_, start)};
}

size_t XmlPart::startOf(pugi::xml_node node) const {
    const auto at = static_cast<size_t>(node.offset_debug());
    switch (node.type()) {
        case pugi::node_element:
            return at - 1;  // "<"
        case pugi::node_comment:
            return at - 4;  // "<!--"
        case pugi::node_cdata:
            return at - 9;  // "<![CDATA["
        case pugi::node_pi:
            return at - 2;  // "<?"
        default:
            return at;
    }
}

// An element that was read gets written anew, with all it holds.
void XmlPart::touch(pugi::xml_node element) {
    // An element put back as it was stored is written anew once it, or anything in it, changes.
    for (pugi::xml_node n = element; n; n = n.parent())
        verbatim_.erase(n.internal_object());
    if (!isOriginal(element))
        return;
    changed_.insert(element.internal_object());
}

pugi::xml_node XmlPart::addElement(pugi::xml_node parent, const std::string& qualifiedName,
                                   pugi::xml_node before) {
    return added(parent, before ? parent.insert_child_before(qualifiedName.c_str(), before)
                                : parent.append_child(qualifiedName.c_str()));
}

pugi::xml_node XmlPart::addCopy(pugi::xml_node parent, pugi::xml_node source,
                                pugi::xml_node before) {
    return added(parent,
                 before ? parent.insert_copy_before(source, before) : parent.append_copy(source));
}

pugi::xml_node XmlPart::added(pugi::xml_node parent, pugi::xml_node node) {
    added_.insert(node.internal_object());
    // One written as "<x/>" has no end tag to put new children before.
    if (isOriginal(parent)) {
        const auto [start, end] = extent(parent);
        if (original_[end - 2] == '/')
            touch(parent);
    }
    return node;
}

void XmlPart::remove(pugi::xml_node element, WithSpace space) {
    if (space == WithSpace::Before && !spaceBefore(element).empty()) {
        const pugi::xml_node before = element.previous_sibling();
        removed_.emplace_back(startOf(before), startOf(element));
        forget(before);
        element.parent().remove_child(before);
    }
    if (isOriginal(element)) {
        auto range = extent(element);
        if (const std::string after = space == WithSpace::After ? spaceAfter(element) : "";
            !after.empty()) {
            range.second += after.size();
            element.parent().remove_child(element.next_sibling());
        }
        removed_.push_back(range);
    }
    forget(element);
    element.parent().remove_child(element);
}

std::string XmlPart::spaceAfter(pugi::xml_node element) const {
    const pugi::xml_node after = element.next_sibling();
    if (!isOriginal(element) || after.type() != pugi::node_pcdata || !isOriginal(after) ||
        std::string_view(after.value()).find_first_not_of(" \t\r\n") != std::string_view::npos)
        return {};
    // As read, up to the markup that follows; a character reference makes it more than space.
    const size_t start = extent(element).second;
    const size_t end = original_.find_first_not_of(" \t\r\n", start);
    if (end == std::string::npos || original_[end] != '<')
        return {};
    return original_.substr(start, end - start);
}

// Freed nodes may come back at the same address as new ones.
void XmlPart::forget(pugi::xml_node node) {
    for (pugi::xml_node n = node;;) {
        changed_.erase(n.internal_object());
        added_.erase(n.internal_object());
        verbatim_.erase(n.internal_object());
        spaceBefore_.erase(n.internal_object());
        declarations_.erase(n.internal_object());
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        while (n != node && !n.next_sibling())
            n = n.parent();
        if (n == node)
            break;
        n = n.next_sibling();
    }
}

void XmlPart::setAttribute(pugi::xml_node element, const std::string& qualifiedName,
                           const std::string& value) {
    pugi::xml_attribute a = element.attribute(qualifiedName.c_str());
    if (!a)
        a = element.append_attribute(qualifiedName.c_str());
    a.set_value(value.c_str());
    touch(element);
}

std::string XmlPart::print(pugi::xml_node node) const {
    StringWriter writer;
    node.print(writer, "", pugi::format_raw, pugi::encoding_utf8);
    // Line ends were normalised when parsing, so a carriage return left in the tree came from
    // a character reference; written raw it would read back as a line feed.
    std::string out;
    out.reserve(writer.text.size());
    for (char c : writer.text) {
        if (c == '\r')
            out += "&#13;";
        else
            out += c;
    }
    return out;
}

std::vector<pugi::xml_node> XmlPart::addPrinted(pugi::xml_node parent, std::string_view printed,
                                                pugi::xml_node before, const std::string& space) {
    const size_t first = std::min(printed.find_first_not_of(" \t\r\n"), printed.size());
    const std::string_view elements =
        printed.substr(first, printed.find_last_not_of(" \t\r\n") + 1 - first);
    pugi::xml_document parsed;
    if (!parsed.load_buffer(elements.data(), elements.size(),
                            pugi::parse_default | pugi::parse_fragment | pugi::parse_ws_pcdata,
                            pugi::encoding_utf8) ||
        !parsed.first_child() || std::ranges::any_of(parsed.children(), [](pugi::xml_node n) {
            return n.type() != pugi::node_element;
        }))
        return {};
    std::vector<pugi::xml_node> copies;
    for (pugi::xml_node n : parsed.children())
        copies.push_back(addCopy(parent, n, before));
    if (copies.size() == 1)
        verbatim_[copies.front().internal_object()] = std::string(printed);
    if (!space.empty())
        spaceBefore_[copies.front().internal_object()] = space;
    return copies;
}

std::string XmlPart::spaceBefore(pugi::xml_node element) const {
    // Plain white space as the part holds it, between two nodes that were read.
    const auto space = [this](pugi::xml_node text, size_t end) {
        if (text.type() != pugi::node_pcdata || !isOriginal(text))
            return std::string();
        const size_t start = startOf(text);
        std::string raw = original_.substr(start, end - start);
        return raw.find_first_not_of(" \t\r\n") == std::string::npos ? raw : std::string();
    };
    if (!isOriginal(element) || element.parent().type() != pugi::node_element)
        return {};
    // An element on a line of its own: the space after it keeps the lines of what follows (an
    // element added last has none, and the space before it belongs to its parent's end tag).
    const pugi::xml_node after = element.next_sibling();
    const pugi::xml_node beyond = after.next_sibling();
    const size_t afterEnd =
        beyond ? startOf(beyond) : original_.rfind('<', extent(element.parent()).second - 1);
    if (!after || (beyond && !isOriginal(beyond)) || space(after, afterEnd).empty())
        return {};
    return space(element.previous_sibling(), startOf(element));
}

std::string XmlPart::stored(pugi::xml_node element) const {
    if (isOriginal(element) && !changed_.contains(element.internal_object())) {
        const auto [start, end] = extent(element);
        return original_.substr(start, end - start);
    }
    const auto verbatim = verbatim_.find(element.internal_object());
    return verbatim != verbatim_.end() ? verbatim->second : print(element);
}

std::string XmlPart::serialize() const {
    // An edited element inside another one is written with it.
    const auto withinEdit = [&](pugi::xml_node n) {
        for (n = n.parent(); n.type() == pugi::node_element; n = n.parent()) {
            if (changed_.contains(n.internal_object()) || added_.contains(n.internal_object()))
                return true;
        }
        return false;
    };
    struct Splice {
        size_t start, end;
        std::string text;
    };
    std::vector<Splice> splices;
    for (pugi::xml_node_struct* changed : changed_) {
        const pugi::xml_node n(changed);
        if (!withinEdit(n)) {
            const auto [start, end] = extent(n);
            splices.push_back({start, end, print(n)});
        }
    }
    // A removed element inside one written anew is gone from what is written.
    for (const auto& range : removed_) {
        const auto [start, end] = range;
        if (std::ranges::none_of(splices, [&range](const Splice& s) {
                return s.start <= range.first && range.second <= s.end;
            }))
            splices.push_back({start, end, {}});
    }
    // New elements go before the first sibling that was read, or before their parent's end tag.
    std::unordered_set<pugi::xml_node_struct*> parents;
    for (pugi::xml_node_struct* added : added_) {
        const pugi::xml_node n(added);
        if (!withinEdit(n) && isOriginal(n.parent()))
            parents.insert(n.parent().internal_object());
    }
    for (pugi::xml_node_struct* parent : parents) {
        std::string run;
        for (pugi::xml_node c : pugi::xml_node(parent).children()) {
            if (added_.contains(c.internal_object())) {
                if (const auto space = spaceBefore_.find(c.internal_object());
                    space != spaceBefore_.end())
                    run += space->second;
                run += stored(c);
            } else if (!run.empty()) {
                const size_t at = startOf(c);
                splices.push_back({at, at, std::move(run)});
                run.clear();
            }
        }
        if (!run.empty()) {
            const size_t at = original_.rfind('<', extent(pugi::xml_node(parent)).second - 1);
            splices.push_back({at, at, std::move(run)});
        }
    }
    std::ranges::stable_sort(splices, [](const Splice& a, const Splice& b) {
        return std::pair(a.start, a.end) < std::pair(b.start, b.end);
    });
    std::string out;
    out.reserve(original_.size());
    size_t copied = 0;
    for (const Splice& s : splices) {
        out.append(original_, copied, s.start - copied);
        out += s.text;
        copied = s.end;
    }
    out.append(original_, copied);
    if (encoding_ == pugi::encoding_utf8)
        return out;
    const ByteOrder order = byteOrder();
    return (byteOrderMark_ ? utf8ToUtf16("\uFEFF", order) : std::string()) +
           utf8ToUtf16(out, order);
}

pugi::xml_node XmlPart::child(std::string_view uri, std::string_view local) const {
    for (pugi::xml_node n : root().children()) {
        if (isElement(n, uri, local))
            return n;
    }
    return {};
}

pugi::xml_node XmlPart::ensureChild(const char* uri, const char* local,
                                    const char* preferredPrefix) {
    if (pugi::xml_node existing = child(uri, local))
        return existing;
    if (auto prefix = prefixBoundTo(root(), uri))
        return addElement(root(), prefix->empty() ? std::string(local) : *prefix + ":" + local);
    const std::string prefix = preferredPrefix ? preferredPrefix : "";
    pugi::xml_node node =
        addElement(root(), prefix.empty() ? std::string(local) : prefix + ":" + local);
    declare(node, prefix, uri);
    return node;
}

void XmlPart::setText(pugi::xml_node element, const std::string& text) {
    touch(element);
    while (pugi::xml_node c = element.first_child()) {
        forget(c);
        element.remove_child(c);
    }
    if (!text.empty())
        element.append_child(pugi::node_pcdata).set_value(text.c_str());
}

}  // namespace engine::xml

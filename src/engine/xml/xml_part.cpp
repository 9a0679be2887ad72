#include "engine/xml/xml_part.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <optional>
#include <set>

#include "engine/core/errors.h"
#include "engine/core/text.h"

namespace engine::xml {

namespace {

constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration |
                                   pugi::parse_doctype | pugi::parse_pi | pugi::parse_comments |
                                   pugi::parse_ws_pcdata;

// Far beyond any real part, and low enough that pugixml's recursive node destruction and
// copying stay well inside the stack.
constexpr size_t kMaxDepth = 256;
constexpr size_t kMaxAttributes = 1 << 18;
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

[[noreturn]] void badPart(const std::string& partName, const std::string& why) {
    fail(Error::Damaged, "the part \"" + partName + "\" " + why);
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
            badPart(partName, "is in the encoding \"" + named +
                                  "\"; the parts of an office document must be in UTF-8 or UTF-16");
        if (!declared.empty() && (declared == "utf-8") != utf8)
            badPart(partName, "declares the encoding \"" + named + "\" but is in " +
                                  (utf8 ? "UTF-8" : "UTF-16"));
    }
    if (!utf8 && detected != pugi::encoding_utf16_le && detected != pugi::encoding_utf16_be)
        badPart(partName, "is not in UTF-8 or UTF-16, as the parts of an office document must be");
    static constexpr std::array<std::string_view, 3> kDoubleMarks = {
        "\xEF\xBB\xBF\xEF\xBB\xBF", "\xFF\xFE\xFF\xFE", "\xFE\xFF\xFE\xFF"};
    for (std::string_view marks : kDoubleMarks) {
        if (bytes.starts_with(marks))
            badPart(partName, "starts with two byte-order marks");
    }
    if (utf8 && !isUtf8(bytes.substr(bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0)))
        badPart(partName, "is not valid UTF-8 text");
}

void checkShape(const pugi::xml_document& doc, const std::string& partName) {
    walkTree(doc, [&](pugi::xml_node n, size_t depth) {
        if (depth > kMaxDepth)
            badPart(partName, "nests elements implausibly deep");
        size_t attributes = 0;
        for (auto a = n.first_attribute(); a; a = a.next_attribute()) {
            if (++attributes > kMaxAttributes)
                badPart(partName, "has an element with implausibly many attributes");
        }
        size_t children = 0;
        for (auto c = n.first_child(); c; c = c.next_sibling()) {
            if (++children > kMaxChildren)
                badPart(partName, "has an element with implausibly many children");
        }
    });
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
                badPart(partName, "is not well-formed XML (a bare \"&\")");
            if (isAllowedReference(name))
                continue;
            const std::string shown(name.substr(0, std::min<size_t>(name.size(), 40)));
            if (name.starts_with('#'))
                badPart(partName, "refers to the character \"&" + shown +
                                      ";\", which XML 1.0 does not allow");
            badPart(partName,
                    "refers to the entity \"&" + shown + ";\", which is not one of XML's own");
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

// A control character written raw, which XML 1.0 does not allow: other readers refuse the
// part, and a save would write it back as a character reference that no reader, this one
// included, accepts. (A reference to one is refused by checkReferences.)
void checkRawCharacters(const pugi::xml_document& doc, const std::string& partName) {
    const auto check = [&](std::string_view text) {
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 || c == '\t' || c == '\n' || c == '\r')
                continue;
            char code[8];
            std::snprintf(code, sizeof code, "%04X", byte);
            badPart(partName, std::string("holds the control character U+") + code +
                                  " written raw, which XML 1.0 does not allow");
        }
    };
    walkTree(doc, [&](pugi::xml_node n, size_t) {
        check(n.name());
        check(n.value());
        for (pugi::xml_attribute a : n.attributes()) {
            check(a.name());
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
        badPart(partName,
                "carries a document type declaration, which the parts of an office document may "
                "not have");
    }
    return false;
}

}  // namespace

XmlPart::XmlPart(std::string_view bytes, const std::string& partName, const ExternalDtd* dtd)
    : doc_(std::make_unique<pugi::xml_document>()) {
    pugi::xml_parse_result result =
        doc_->load_buffer(bytes.data(), bytes.size(), kParseOptions, pugi::encoding_auto);
    if (!result)
        badPart(partName, "is not well-formed XML (" + std::string(result.description()) +
                              " at byte " + std::to_string(result.offset) + ")");
    if (!root())
        badPart(partName, "holds no XML element");
    checkShape(*doc_, partName);
    checkEncoding(*doc_, result.encoding, bytes, partName);
    if (checkDoctype(*doc_, partName, dtd))
        fromDtd_.emplace(dtd->prefix, dtd->uri);
    checkReferences(bytes, partName);
    checkRawCharacters(*doc_, partName);
    encoding_ = result.encoding;
    static constexpr std::array<std::string_view, 3> kMarks = {"\xEF\xBB\xBF", "\xFF\xFE",
                                                               "\xFE\xFF"};
    for (std::string_view mark : kMarks)
        byteOrderMark_ = byteOrderMark_ || bytes.starts_with(mark);
}

const XmlPart::Declarations& XmlPart::declarationsOf(pugi::xml_node element) const {
    auto [it, added] = declarations_.try_emplace(element.internal_object());
    if (added) {
        for (pugi::xml_attribute a : element.attributes()) {
            std::string_view name = a.name();
            // A repeated declaration loses to the first, as attribute lookups find the first.
            if (name == "xmlns")
                it->second.try_emplace("", a.value());
            else if (name.starts_with("xmlns:"))
                it->second.try_emplace(std::string(name.substr(6)), a.value());
        }
    }
    return it->second;
}

void XmlPart::declare(pugi::xml_node element, const std::string& prefix, const char* uri) {
    element.append_attribute(prefix.empty() ? "xmlns" : ("xmlns:" + prefix).c_str()).set_value(uri);
    declarations_.erase(element.internal_object());
}

std::string XmlPart::namespaceOf(pugi::xml_node node, std::string_view qualifiedName) const {
    const std::string prefix = prefixOf(qualifiedName);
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

bool XmlPart::isElement(pugi::xml_node node, std::string_view uri, std::string_view local) const {
    return node.type() == pugi::node_element && localName(node.name()) == local &&
           namespaceOf(node) == uri;
}

std::optional<std::string> XmlPart::prefixBoundTo(pugi::xml_node element,
                                                  std::string_view uri) const {
    for (pugi::xml_node n = element; n.type() == pugi::node_element; n = n.parent()) {
        for (const auto& [prefix, bound] : declarationsOf(n)) {
            // Only a declaration that is in force at `element` counts.
            if (bound == uri && namespaceOf(element, prefix.empty() ? "x" : prefix + ":x") == uri)
                return prefix;
        }
    }
    for (const auto& [prefix, bound] : fromDtd_) {
        if (bound == uri && namespaceOf(element, prefix + ":x") == uri)
            return prefix;
    }
    return std::nullopt;
}

std::string XmlPart::serialize() const {
    // Written as UTF-8 whatever the part came in, so that the one character the writer
    // cannot keep below (a carriage return) can be fixed up in the bytes.
    if (encoding_ != pugi::encoding_utf8) {
        for (pugi::xml_node n : doc_->children()) {
            if (n.type() == pugi::node_declaration && n.attribute("encoding"))
                n.attribute("encoding").set_value("UTF-8");
        }
    }
    StringWriter writer;
    unsigned flags = pugi::format_raw | pugi::format_no_declaration;
    if (byteOrderMark_)
        flags |= pugi::format_write_bom;
    doc_->save(writer, "", flags, pugi::encoding_utf8);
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
        return root().append_child(
            (prefix->empty() ? std::string(local) : *prefix + ":" + local).c_str());
    const std::string prefix = preferredPrefix ? preferredPrefix : "";
    pugi::xml_node node =
        root().append_child((prefix.empty() ? std::string(local) : prefix + ":" + local).c_str());
    declare(node, prefix, uri);
    return node;
}

void XmlPart::setText(pugi::xml_node element, const std::string& text) {
    while (element.first_child())
        element.remove_child(element.first_child());
    // Freed nodes may come back at the same address as new ones.
    declarations_.clear();
    if (!text.empty())
        element.append_child(pugi::node_pcdata).set_value(text.c_str());
}

}  // namespace engine::xml

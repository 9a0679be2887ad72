#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <pugixml.hpp>

namespace engine::xml {

namespace ns {
inline constexpr const char* kDublinCore = "http://purl.org/dc/elements/1.1/";
}  // namespace ns

// Whether XML 1.0 can hold the character at all, escaped or not.
bool isXmlChar(char32_t c);

// "a" of "a:b"; "" without a prefix.
std::string prefixOf(std::string_view qualifiedName);
std::string_view localName(std::string_view qualifiedName);

// Visits every node in document order without recursion, so that depth alone cannot exhaust
// the stack; `visit` learns each node's depth (0 for the document's own children).
template <class Visit>
void walkTree(const pugi::xml_document& doc, Visit visit) {
    size_t depth = 0;
    for (pugi::xml_node n = doc.first_child(); n;) {
        visit(n, depth);
        if (n.first_child()) {
            n = n.first_child();
            ++depth;
            continue;
        }
        while (n && !n.next_sibling()) {
            n = n.parent();
            --depth;
        }
        if (n)
            n = n.next_sibling();
    }
}

// The one document type declaration a part may carry: a reference to an external DTD by its
// public identifier, with no internal subset (which could define entities), where that DTD is
// known to bind `prefix` to `uri` with a fixed attribute. Older OpenDocument writers' manifests
// rely on theirs for the "manifest:" prefix.
struct ExternalDtd {
    std::string_view publicId;
    std::string_view prefix;
    std::string_view uri;
};

// One XML part, edited in place: whatever is not changed is written back as it was read,
// in the part's own encoding, byte-order mark and prefixes.
class XmlPart {
  public:
    // Throws FormatError (Damaged) naming `partName` when the bytes are not well-formed XML,
    // not in UTF-8 or UTF-16 as declared, nested or wide beyond any real part, carry a
    // document type declaration other than `dtd`, or refer to an entity other than XML's own
    // (which would be written back as literal text) or to a character XML 1.0 does not allow.
    XmlPart(std::string_view bytes, const std::string& partName, const ExternalDtd* dtd = nullptr);
    XmlPart(XmlPart&&) noexcept = default;
    XmlPart& operator=(XmlPart&&) noexcept = default;

    pugi::xml_node root() const { return doc_->document_element(); }
    const pugi::xml_document& document() const { return *doc_; }
    std::string serialize() const;

    // The namespace URI of an element or attribute name, resolved through its ancestors.
    // Each element's declarations are read once, however often it is asked about.
    std::string namespaceOf(pugi::xml_node node, std::string_view qualifiedName) const;
    std::string namespaceOf(pugi::xml_node element) const {
        return namespaceOf(element, element.name());
    }
    bool isElement(pugi::xml_node node, std::string_view uri, std::string_view local) const;

    // A child of the root in namespace `uri`; appended with a prefix already bound to `uri`
    // (or `preferredPrefix`, declared on it) when missing.
    pugi::xml_node child(std::string_view uri, std::string_view local) const;
    pugi::xml_node ensureChild(const char* uri, const char* local, const char* preferredPrefix);
    // The prefix that `element` can use for `uri`: "" for the default namespace.
    std::optional<std::string> prefixBoundTo(pugi::xml_node element, std::string_view uri) const;
    // Declares a prefix ("" for the default namespace) on `element`.
    void declare(pugi::xml_node element, const std::string& prefix, const char* uri);
    // Replaces everything inside `element` with `text` (escaped already, may be empty).
    void setText(pugi::xml_node element, const std::string& text);

  private:
    using Declarations = std::unordered_map<std::string, std::string>;  // prefix -> URI
    const Declarations& declarationsOf(pugi::xml_node element) const;

    std::unique_ptr<pugi::xml_document> doc_;
    pugi::xml_encoding encoding_ = pugi::encoding_utf8;
    bool byteOrderMark_ = false;
    mutable std::unordered_map<pugi::xml_node_struct*, Declarations> declarations_;
    Declarations fromDtd_;  // what an accepted external DTD declares on every element
};

}  // namespace engine::xml

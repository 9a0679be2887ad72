#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "engine/core/text.h"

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
// byte for byte. The edits go through the methods below, which note the elements they touch;
// a save writes those elements anew and copies every other byte of the part.
class XmlPart {
  public:
    // Throws FormatError (Damaged) naming `partName` when the bytes are not well-formed XML
    // (a repeated attribute, anything before the XML declaration or a version other than 1.0
    // included), not in UTF-8 or UTF-16 as declared, nested or wide beyond any real part,
    // carry a document type declaration other than `dtd`, refer to an entity other than
    // XML's own (which would be written back as literal text), or hold a character XML 1.0
    // does not allow, raw or referred to.
    XmlPart(std::string_view bytes, const std::string& partName, const ExternalDtd* dtd = nullptr);
    XmlPart(XmlPart&&) noexcept = default;
    XmlPart& operator=(XmlPart&&) noexcept = default;

    const std::string& name() const { return name_; }
    pugi::xml_node root() const { return doc_->document_element(); }
    const pugi::xml_document& document() const { return *doc_; }
    std::string serialize() const;

    // The namespace URI of an element name, or of an attribute of `node` (where a name without
    // a prefix is in no namespace), resolved through its ancestors. Each element's
    // declarations are read once, however often it is asked about.
    std::string namespaceOf(pugi::xml_node element) const;
    std::string attributeNamespace(pugi::xml_node node, std::string_view qualifiedName) const;
    bool isElement(pugi::xml_node node, std::string_view uri, std::string_view local) const;
    // The attribute of `element` named `local` in namespace `uri`; empty when it has none.
    pugi::xml_attribute attribute(pugi::xml_node element, std::string_view uri,
                                  std::string_view local) const;
    // The text of a property element. Throws FormatError (Damaged) naming `what` when it holds
    // elements: readers differ on which of its text they take.
    std::string textOf(pugi::xml_node element, std::string_view what) const;
    // The same for the element of the custom property `name`.
    std::string customTextOf(pugi::xml_node element, const std::string& name) const;

    // A child of the root in namespace `uri`; appended with a prefix already bound to `uri`
    // (or `preferredPrefix`, declared on it) when missing.
    pugi::xml_node child(std::string_view uri, std::string_view local) const;
    pugi::xml_node ensureChild(const char* uri, const char* local, const char* preferredPrefix);
    // The prefix that `element` can use for `uri`: "" for the default namespace.
    std::optional<std::string> prefixBoundTo(pugi::xml_node element, std::string_view uri) const;
    // A prefix (not the default namespace) that attributes of `element` can use for `uri`,
    // declared on `element` as `preferredPrefix` when there is none.
    std::string attributePrefix(pugi::xml_node element, const char* uri,
                                const char* preferredPrefix);

    // The edits. A new element goes before `before`, or last in `parent` when it is empty.
    pugi::xml_node addElement(pugi::xml_node parent, const std::string& qualifiedName,
                              pugi::xml_node before = {});
    // A copy of `source` (from another document) put where addElement() puts a new element.
    pugi::xml_node addCopy(pugi::xml_node parent, pugi::xml_node source,
                           pugi::xml_node before = {});
    // Which white space goes with an element that is removed, so that putting the element
    // back with it restores the part byte for byte: the space after it (see spaceAfter()) or
    // the space between it and the sibling before it (see spaceBefore()).
    enum class WithSpace { No, After, Before };
    void remove(pugi::xml_node element, WithSpace space = WithSpace::No);
    void setAttribute(pugi::xml_node element, const std::string& qualifiedName,
                      const std::string& value);
    // Declares a prefix ("" for the default namespace) on `element`.
    void declare(pugi::xml_node element, const std::string& prefix, const char* uri);
    // Replaces everything inside `element` with `text` (escaped already, may be empty).
    void setText(pugi::xml_node element, const std::string& text);

    // An element as the part holds it: its bytes as read where it is unchanged, else as a
    // save writes it. The stored form of a property, which addPrinted() puts back.
    std::string stored(pugi::xml_node element) const;
    // The white space that was read just after an element, when that is all that stands
    // between it and the next node or its parent's end tag; "" otherwise.
    std::string spaceAfter(pugi::xml_node element) const;
    // The white space between an element that was read and the node before it, as the part
    // holds it, when white space follows the element too (it stands on a line of its own);
    // "" otherwise, or when it is not plain spaces, tabs and line ends.
    std::string spaceBefore(pugi::xml_node element) const;
    // Copies of the elements that `printed` (what stored() gave for each) holds, put where
    // addElement() puts a new element; a single element is written back byte for byte unless
    // it is edited again, after the white space `space`. Nothing is added, and the result is
    // empty, when `printed` is not a run of well-formed elements. White space around a single
    // element in `printed` is written with it.
    std::vector<pugi::xml_node> addPrinted(pugi::xml_node parent, std::string_view printed,
                                           pugi::xml_node before = {},
                                           const std::string& space = {});

  private:
    using Declarations = std::unordered_map<std::string, std::string>;  // prefix -> URI
    const Declarations& declarationsOf(pugi::xml_node element) const;
    std::string resolve(pugi::xml_node node, const std::string& prefix) const;
    // A prefix in force at `element` for `uri`; `prefixed`: not the default namespace.
    std::optional<std::string> boundPrefix(pugi::xml_node element, std::string_view uri,
                                           bool prefixed) const;
    void refuseRepeatedExpandedNames() const;
    bool isOriginal(pugi::xml_node node) const;
    // Where an element that was read starts and ends in `original_`.
    std::pair<size_t, size_t> extent(pugi::xml_node element) const;
    size_t startOf(pugi::xml_node node) const;
    void touch(pugi::xml_node element);
    pugi::xml_node added(pugi::xml_node parent, pugi::xml_node node);
    void forget(pugi::xml_node node);
    std::string print(pugi::xml_node node) const;
    ByteOrder byteOrder() const {
        return encoding_ == pugi::encoding_utf16_be ? ByteOrder::BigEndian
                                                    : ByteOrder::LittleEndian;
    }

    std::unique_ptr<pugi::xml_document> doc_;
    std::string name_;
    pugi::xml_encoding encoding_ = pugi::encoding_utf8;
    bool byteOrderMark_ = false;
    // The bytes as read, in UTF-8 for a part in UTF-16 (see the constructor).
    std::string original_;
    // Elements that were read and are written anew, and elements that are new; both by node.
    std::unordered_set<pugi::xml_node_struct*> changed_;
    std::unordered_set<pugi::xml_node_struct*> added_;
    // New elements written as the bytes they were put back from (see addPrinted()).
    std::unordered_map<pugi::xml_node_struct*, std::string> verbatim_;
    // The white space written before such an element.
    std::unordered_map<pugi::xml_node_struct*, std::string> spaceBefore_;
    // The stretches of `original_` that removed elements took.
    std::vector<std::pair<size_t, size_t>> removed_;
    mutable std::unordered_map<pugi::xml_node_struct*, Declarations> declarations_;
    Declarations fromDtd_;  // what an accepted external DTD declares on every element
};

}  // namespace engine::xml

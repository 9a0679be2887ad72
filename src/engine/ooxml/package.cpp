/*
 * Opens an office zip package and checks it before any property editing. Package::open builds a
 * lenient entry index and confirms that no two entries name one part and that the content types
 * and package relationships exist. It then reads the package relationships, checks the main part's
 * kind, refuses signed packages and loads the core, extended and custom property parts, in that
 * order, because later steps use fields the earlier ones set. resolvePartName turns relationship
 * targets into the normalized part names used throughout. A length-prefixed text form (put/take)
 * packs a preview picture's relationship, content-type override and bytes into one string, and
 * Package::thumbnail finds that picture on first use and caches it.
 */
#include "engine/ooxml/package.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"
#include "engine/ooxml/custom_part.h"
#include "engine/ooxml/property_part.h"

namespace engine::ooxml {

using xml::XmlPart;

namespace {

constexpr const char* kOfficeDocument =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr const char* kOfficeDocumentStrict =
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument";
// Order matters in each of these lists: related() returns a match for the first type listed before
// it tries the second, so the first entry wins when a package carries both.
constexpr std::array<const char*, 2> kCoreRelationships = {relationship::kCore,
                                                           relationship::kCoreLegacy};
constexpr std::array<const char*, 2> kExtendedRelationships = {relationship::kExtended,
                                                               relationship::kExtendedStrict};
constexpr std::array<const char*, 2> kCustomRelationships = {relationship::kCustom,
                                                             relationship::kCustomStrict};
constexpr const char* kSignatureOrigin =
    "http://schemas.openxmlformats.org/package/2006/relationships/digital-signature/origin";

// The main parts this program edits the properties of, by content type (Strict packages use
// the same types). The binary spreadsheet's main part is not XML, but its property parts are.
struct MainType {
    std::string_view contentType;
    Kind kind;
};
constexpr std::array<MainType, 15> kMainTypes = {{
    {"application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml",
     Kind::Presentation},
    {"application/vnd.openxmlformats-officedocument.presentationml.slideshow.main+xml",
     Kind::Presentation},
    {"application/vnd.openxmlformats-officedocument.presentationml.template.main+xml",
     Kind::Presentation},
    {"application/vnd.ms-powerpoint.presentation.macroenabled.main+xml", Kind::Presentation},
    {"application/vnd.ms-powerpoint.slideshow.macroenabled.main+xml", Kind::Presentation},
    {"application/vnd.ms-powerpoint.template.macroenabled.main+xml", Kind::Presentation},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml",
     Kind::Text},
    {"application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
     Kind::Text},
    {"application/vnd.ms-word.document.macroenabled.main+xml", Kind::Text},
    {"application/vnd.ms-word.template.macroenabledtemplate.main+xml", Kind::Text},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml",
     Kind::Spreadsheet},
    {"application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml",
     Kind::Spreadsheet},
    {"application/vnd.ms-excel.sheet.macroenabled.main+xml", Kind::Spreadsheet},
    {"application/vnd.ms-excel.template.macroenabled.main+xml", Kind::Spreadsheet},
    {"application/vnd.ms-excel.sheet.binary.macroenabled.main", Kind::Spreadsheet},
}};

// What a package holds when it is of no kind this program edits, in the user's words.
std::string describeOtherDocument(const std::string& contentType) {
    // Lowercased only for the substring tests; the last message quotes the type as the package
    // spells it.
    const std::string type = lowerAscii(contentType);
    if (type.find("ms-visio") != std::string::npos)
        return _("it is a Visio drawing");
    if (type.find("xps") != std::string::npos)
        return _("it is an XPS document");
    // An empty type is what checkMainPart passes when neither an Override nor a Default matched
    // the main part.
    if (type.empty())
        return _("its main part has no content type");
    return engine::format(_("its main part is of type \"%s\""), contentType.c_str());
}

// Declared noreturn, so a caller reaches its next line only when its check passed.
[[noreturn]] void notAnOfficeDocument(const std::string& why) {
    fail(Error::NotEditable,
         engine::format(_("the file is not an office document Quorvane edits (%s)"), why.c_str()));
}

// The part a package relationship points at; refused when the target cannot name one.
std::string partNameOf(const std::string& target, const std::string& what) {
    // Package relationships are relative to the package root, hence the empty source folder:
    // "word/document.xml" and "/word/document.xml" both give "word/document.xml".
    auto name = resolvePartName("", target);
    if (!name)
        fail(Error::Damaged,
             engine::format(
                 _("its relationship to the %s points at \"%s\", which is not a part name"),
                 _(what.c_str()), target.c_str()));
    return *name;
}

}  // namespace

// Compares through the same lenient form the EntryIndex is keyed by, so a comparison and a lookup
// agree on which names are one part.
bool samePartName(std::string_view a, std::string_view b) {
    return zip::lenientName(a) == zip::lenientName(b);
}

std::optional<std::string> resolvePartName(const std::string& sourceFolder,
                                           const std::string& target) {
    // The fragment and query are dropped: "a/b.xml#x" becomes "a/b.xml".
    const std::string reference = target.substr(0, target.find_first_of("#?"));
    // A scheme or an authority makes it a reference to something outside the package.
    const size_t colon = reference.find(':');
    // A colon before the first slash marks a scheme. With no slash, find() gives npos, so any
    // colon counts: "mailto:x" has its colon at 6 < npos, while "a/b:c" passes.
    if ((colon != std::string::npos && colon < reference.find('/')) || reference.starts_with("//"))
        return std::nullopt;
    // Decoded before the byte check, so an encoded control byte such as "%0A" is refused too.
    std::string path = zip::percentDecoded(reference);
    for (const char byte : path) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x20 || c == 0x7F || c == '\\')
            return std::nullopt;
    }
    // Checked on the undecoded reference, because once "%2F" is decoded it can no longer be told
    // from a real segment separator.
    if (lowerAscii(reference).find("%2f") != std::string::npos)
        return std::nullopt;  // an encoded slash inside a segment
    // sourceFolder must be empty or end with '/'; pointedAtElsewhere passes a folder cut just
    // before "_rels/", which satisfies this.
    if (!path.starts_with('/'))
        path = sourceFolder + path;
    std::vector<std::string> segments;
    size_t start = 0;
    // The "<=" takes the last segment after the final slash, or the whole path when it has none;
    // start then passes size() and ends the loop. Empty segments from leading or doubled slashes
    // are skipped.
    while (start <= path.size()) {
        size_t slash = std::min(path.find('/', start), path.size());
        std::string segment = path.substr(start, slash - start);
        // "word/../docProps/core.xml" resolves to "docProps/core.xml", but "../x" would climb
        // above the root and is refused.
        if (segment == "..") {
            if (segments.empty())
                return std::nullopt;  // above the package's root
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            if (segment.ends_with('.'))
                return std::nullopt;
            segments.push_back(segment);
        }
        start = slash + 1;
    }
    // A target such as "/" or "." names no part.
    if (segments.empty())
        return std::nullopt;
    std::string name;
    for (const std::string& segment : segments)
        name += (name.empty() ? "" : "/") + segment;
    return name;
}

// Each step depends on an earlier one: checkEntries sets contentTypes_ and relationships_, and
// checkMainPart sets kind_, which refuseSigned puts in its message. A failing check leaves through
// fail, so a returned package has passed all of them.
std::unique_ptr<Package> Package::open(std::shared_ptr<const SourceFile> file,
                                       zip::Directory directory) {
    std::unique_ptr<Package> package(
        new Package(zip::EntryIndex(std::move(file), std::move(directory), zip::lenientName)));
    package->checkEntries();
    const Relationships relationships = package->readPackageRelationships();
    package->checkMainPart(relationships);
    package->refuseSigned(relationships);
    package->readPropertyParts(relationships);
    return package;
}

void Package::checkEntries() {
    // Other readers may take either of two names that mean the same part.
    if (const auto& clash = entries_.clash()) {
        const std::string& first = entries_.entry(clash->first).name;
        fail(Error::Damaged,
             engine::format(_("the zip package is damaged (the entries \"%s\" and \"%s\" both name "
                              "the part \"/%s\")"),
                            first.c_str(), entries_.entry(clash->second).name.c_str(),
                            zip::lenientName(first).c_str()));
    }
    // Without these two parts the archive is refused as an ordinary zip, not as a damaged office
    // file.
    auto contentTypes = find("[Content_Types].xml");
    auto packageRels = find("_rels/.rels");
    if (!contentTypes || !packageRels)
        notAnOfficeDocument(_("it is a zip archive, not an office document"));
    contentTypes_ = *contentTypes;
    relationships_ = *packageRels;
}

Package::Relationships Package::readPackageRelationships() const {
    // Only Relationship children in the relationships namespace are kept. Any TargetMode other
    // than exactly "External" is treated as internal.
    XmlPart rels(read(relationships_), directory().entries[relationships_].name);
    if (!rels.isElement(rels.root(), ns::kRelationships, "Relationships"))
        fail(Error::Damaged, _("its package relationships are not a relationships part"));
    Relationships relationships;
    for (pugi::xml_node n : rels.root().children()) {
        if (rels.isElement(n, ns::kRelationships, "Relationship"))
            relationships.push_back(
                {n.attribute("Type").value(), n.attribute("Target").value(),
                 std::string_view(n.attribute("TargetMode").value()) == "External"});
    }
    return relationships;
}

namespace {

// The standard type wins over the older one when a package carries both. Relationships to
// something outside the package do not count.
template <typename Relationship, typename Types>
const Relationship* related(const std::vector<Relationship>& relationships, const Types& types) {
    // Types form the outer loop, so the order of the types list decides priority; within one type,
    // the first relationship in part order is returned.
    for (std::string_view type : types) {
        for (const Relationship& r : relationships) {
            if (r.type == type && !r.external)
                return &r;
        }
    }
    return nullptr;
}

// A property part is found through the one relationship of its type: with two of one type,
// or with one to outside the package, other readers may find the properties elsewhere than
// a save puts them. (One of each type is left to the standard one, as other readers do.)
template <typename Relationship, typename Types>
void refuseAmbiguous(const std::vector<Relationship>& relationships, const Types& types,
                     const std::string& what) {
    // Each type is counted on its own, so one core and one legacy core relationship pass. An
    // external relationship fails at once, even when it is the only one of its type.
    for (std::string_view type : types) {
        size_t count = 0;
        for (const Relationship& r : relationships) {
            if (r.type != type)
                continue;
            if (r.external)
                fail(Error::Damaged,
                     engine::format(_("its relationship to the %s points outside the package"),
                                    _(what.c_str())));
            if (++count == 2)
                fail(Error::Damaged,
                     engine::format(_("it has two relationships to the %s, where the "
                                      "package format allows one"),
                                    _(what.c_str())));
        }
    }
}

}  // namespace

// The package's main part must exist and be of a kind this program edits.
void Package::checkMainPart(const Relationships& relationships) {
    // The transitional type is tried before the Strict one, and strict_ records which of them
    // chose the main part.
    const Relationship* main = related(
        relationships, std::array<std::string_view, 2>{kOfficeDocument, kOfficeDocumentStrict});
    if (!main)
        notAnOfficeDocument(_("the package holds no main document"));
    strict_ = main->type == kOfficeDocumentStrict;
    const std::string mainName = partNameOf(main->target, N_("main document"));
    // A relationship to an absent part counts as damage rather than as a file of another kind.
    if (!find(mainName))
        fail(Error::Damaged,
             engine::format(_("its main part \"%s\" is missing"), mainName.c_str()));

    XmlPart types(read(contentTypes_), directory().entries[contentTypes_].name);
    if (!types.isElement(types.root(), ns::kContentTypes, "Types"))
        fail(Error::Damaged, _("its content types are not a content types part"));
    std::string mainType;
    // The text after the last dot: "word/document.xml" gives "xml". With no dot, rfind's npos + 1
    // wraps to 0 and the whole name is taken.
    const std::string extension = lowerAscii(mainName.substr(mainName.rfind('.') + 1));
    const std::string mainKey = zip::lenientName(mainName);
    // An Override for the main part wins and stops the scan, even after a Default matched.
    // Otherwise each matching Default overwrites the last, so the last matching Default applies.
    for (pugi::xml_node n : types.root().children()) {
        if (types.isElement(n, ns::kContentTypes, "Override") &&
            zip::lenientName(n.attribute("PartName").value()) == mainKey) {
            mainType = n.attribute("ContentType").value();
            break;
        }
        if (types.isElement(n, ns::kContentTypes, "Default") &&
            lowerAscii(n.attribute("Extension").value()) == extension)
            mainType = n.attribute("ContentType").value();
    }
    // Lowercased so the lookup ignores case, which is why kMainTypes is all lowercase.
    const auto known = std::ranges::find(kMainTypes, lowerAscii(mainType), &MainType::contentType);
    if (known == kMainTypes.end())
        notAnOfficeDocument(describeOtherDocument(mainType));
    kind_ = known->kind;
}

// Changing any byte of a signed package would invalidate its signature.
void Package::refuseSigned(const Relationships& relationships) const {
    // Either a signature-origin relationship or any entry under "_xmlsignatures/" counts as
    // signed, compared without case.
    bool signatures =
        related(relationships, std::array<std::string_view, 1>{kSignatureOrigin}) != nullptr;
    for (const auto& entry : directory().entries)
        signatures = signatures || lowerAscii(entry.name).starts_with("_xmlsignatures/");
    if (signatures)
        fail(Error::Signed, signedReason(kind_));
}

void Package::readPropertyParts(const Relationships& relationships) {
    // Property values and their forms are stored by the Property's enum value. The slot is filled
    // in even when the part turns out to be missing.
    auto locate = [&](PartSlot& slot, const Relationship* r, PropertyPart::Kind kind) {
        if (!r)
            return;
        // Set before the entry lookup, so a relationship to a missing part is told apart from no
        // relationship at all.
        slot.related = true;
        slot.name =
            partNameOf(r->target, kind == PropertyPart::Kind::Core ? N_("core properties")
                                                                   : N_("extended properties"));
        slot.entry = find(slot.name);
        if (!slot.entry)
            return;  // a dangling relationship: the part is created on save
        PropertyPart part(kind, read(*slot.entry), slot.name);
        // Only properties of this part's kind that the part actually holds are copied; the others
        // keep whatever values_ and forms_ already held.
        for (Property p : kEveryProperty) {
            if (PropertyPart::kindOf(p) == kind && part.has(p)) {
                values_[static_cast<size_t>(p)] = part.get(p);
                forms_[static_cast<size_t>(p)] = part.form(p);
            }
        }
    };
    // The refusals run before anything is located, so an ambiguous package never has a property
    // part read.
    refuseAmbiguous(relationships, kCoreRelationships, N_("core properties"));
    refuseAmbiguous(relationships, kExtendedRelationships, N_("extended properties"));
    locate(core_, related(relationships, kCoreRelationships), PropertyPart::Kind::Core);
    locate(extended_, related(relationships, kExtendedRelationships), PropertyPart::Kind::Extended);
    refuseAmbiguous(relationships, kCustomRelationships, "custom properties");
    if (const Relationship* r = related(relationships, kCustomRelationships)) {
        custom_.related = true;
        custom_.name = partNameOf(r->target, "custom properties");
        custom_.entry = find(custom_.name);
        // Without the entry, customValues_ is left as it was, while custom_.related still records
        // the relationship.
        if (custom_.entry)
            customValues_ = CustomPart(read(*custom_.entry), custom_.name).properties();
    }
}

namespace {

// A form's fields, each as its length and ":" before its bytes, so that any bytes fit.
void put(std::string& out, std::string_view value) {
    // "abc" becomes "3:abc"; an empty value becomes "0:".
    out += std::to_string(value.size());
    out += ':';
    out += value;
}

void putOptional(std::string& out, const std::optional<std::string>& value) {
    // A '+' marks a present value and "-" an absent one, so an empty present value ("1:+") differs
    // from an absent one ("1:-").
    put(out, value ? "+" + *value : "-");
}

std::optional<std::string_view> take(std::string_view& in) {
    size_t length = 0;
    const char* last = in.data() + in.size();
    // Fails when no digits lead, when nothing follows them, when the next byte is not ':', or when
    // fewer than `length` bytes remain. For "3:abcrest" it returns "abc" and leaves "rest".
    const auto [end, error] = std::from_chars(in.data(), last, length);
    if (error != std::errc() || end == last || *end != ':' ||
        static_cast<size_t>(last - end - 1) < length)
        return std::nullopt;
    const std::string_view value(end + 1, length);
    in.remove_prefix(static_cast<size_t>(end + 1 - in.data()) + length);
    return value;
}

std::optional<size_t> takeNumber(std::string_view& in) {
    const auto text = take(in);
    size_t number = 0;
    // The field must be non-empty and made only of digits: "2:12" gives 12, and "3:12x" fails.
    if (!text || text->empty() ||
        std::from_chars(text->data(), text->data() + text->size(), number).ptr !=
            text->data() + text->size())
        return std::nullopt;
    return number;
}

// nullopt when the field is not an optional value; holding nullopt when it is an absent one.
std::optional<std::optional<std::string>> takeOptional(std::string_view& in) {
    const auto text = take(in);
    // Only a lone "-" is an absent value; "-x" is malformed.
    if (!text || text->empty() || (text->front() == '-' && text->size() != 1))
        return std::nullopt;
    if (text->front() == '-')
        return std::optional<std::string>();
    if (text->front() != '+')
        return std::nullopt;
    return std::optional<std::string>(std::string(text->substr(1)));
}

// Every encoded form starts with this tag, so decode rejects any string that is not one of these
// forms.
constexpr std::string_view kThumbnailTag = "zip package preview picture\n";

}  // namespace

// The field order here must match the order decode reads them in.
std::string ThumbnailForm::encode() const {
    std::string out(kThumbnailTag);
    put(out, partName);
    put(out, relationship);
    put(out, std::to_string(relationshipPlace));
    putOptional(out, override);
    put(out, std::to_string(overridePlace));
    putOptional(out, part);
    return out;
}

// Missing fields, an absent part or leftover bytes all make the form unreadable. The aggregate
// below lists the fields in the struct's order, not in the encoded order.
std::optional<ThumbnailForm> ThumbnailForm::decode(std::string_view form) {
    if (!form.starts_with(kThumbnailTag))
        return std::nullopt;
    form.remove_prefix(kThumbnailTag.size());
    ThumbnailForm decoded;
    const auto partName = take(form);
    const auto relationship = take(form);
    const auto relationshipPlace = takeNumber(form);
    auto override = takeOptional(form);
    const auto overridePlace = takeNumber(form);
    auto part = takeOptional(form);
    if (!partName || !relationship || !relationshipPlace || !override || !overridePlace || !part ||
        !*part || !form.empty())
        return std::nullopt;
    return ThumbnailForm{std::string(*partName), std::move(*part),     std::string(*relationship),
                         *relationshipPlace,     std::move(*override), *overridePlace};
}

// Returns an empty string when no relationships part other than the package's own targets the
// entry; otherwise it returns a reason to show the user.
std::string Package::pointedAtElsewhere(size_t entry) const {
    const std::string wanted = zip::lenientName(directory().entries[entry].name);
    for (size_t i = 0; i < directory().entries.size(); ++i) {
        // "folder/_rels/name.rels" holds the relationships of "folder/name".
        const std::string& name = directory().entries[i].name;
        const std::string lenient = zip::lenientName(name);
        const size_t rels = lenient.rfind("_rels/");
        // Keeps only a ".rels" file directly inside a "_rels" folder. For
        // "word/_rels/document.xml.rels", rels is 5, the source folder is "word/", and a target
        // "media/a.png" resolves to "word/media/a.png".
        if (i == relationships_ || !lenient.ends_with(".rels") || rels == std::string::npos ||
            (rels > 0 && lenient[rels - 1] != '/') ||
            lenient.find('/', rels + 6) != std::string::npos)
            continue;
        // A relationships part that cannot be parsed yields a reason instead of an exception,
        // since it cannot be shown not to point at the entry.
        try {
            const XmlPart part(read(i), name);
            for (pugi::xml_node n : part.root().children()) {
                if (std::string_view(n.attribute("TargetMode").value()) == "External")
                    continue;
                const auto target =
                    resolvePartName(lenient.substr(0, rels), n.attribute("Target").value());
                if (target && zip::lenientName(*target) == wanted)
                    return engine::format(_("the relationships \"%s\" point at it as well"),
                                          name.c_str());
            }
        } catch (const FormatError& e) {
            return engine::format(
                _("the relationships \"%s\" cannot be read to tell whether they point at it (%s)"),
                name.c_str(), e.description().c_str());
        }
    }
    return {};
}

// Computed once and then returned from the cache. The outer emplace also caches the case of a
// package with no preview picture.
const std::optional<Package::Thumbnail>& Package::thumbnail() const {
    if (thumbnail_)
        return *thumbnail_;
    thumbnail_.emplace();
    const XmlPart rels(read(relationships_), directory().entries[relationships_].name);
    pugi::xml_node found;
    // Every preview relationship is counted, so that duplicates are refused; only the first one is
    // kept.
    size_t count = 0;
    Thumbnail thumbnail;
    for (pugi::xml_node n : rels.root().children()) {
        if (!rels.isElement(n, ns::kRelationships, "Relationship") ||
            std::ranges::find(relationship::kThumbnail,
                              std::string_view(n.attribute("Type").value())) ==
                relationship::kThumbnail.end())
            continue;
        if (count++ == 0)
            found = n;
    }
    if (!found)
        return *thumbnail_;
    // The stored text and the whitespace after it, together with the element's place, let the
    // relationship be put back with its layout unchanged.
    thumbnail.form.relationship = rels.stored(found) + rels.spaceAfter(found);
    thumbnail.form.relationshipPlace = elementPlace(found);
    const std::string target = found.attribute("Target").value();
    const auto name = resolvePartName("", target);
    if (name) {
        thumbnail.entry = find(*name);
        // The entry's own spelling of the name, which putting it back uses again.
        thumbnail.form.partName =
            thumbnail.entry ? directory().entries[*thumbnail.entry].name : *name;
    }
    const char* what = _("preview picture");
    // The refusal reasons are tried in this order and only the first applies, though a failure to
    // read the part later replaces whichever was set. The form is still filled in and encoded
    // either way.
    if (count > 1)
        thumbnail.refusal = engine::format(
            _("it has two relationships to the %s, where the package format allows one"), what);
    else if (std::string_view(found.attribute("TargetMode").value()) == "External")
        thumbnail.refusal =
            engine::format(_("its relationship to the %s points outside the package"), what);
    else if (!name)
        thumbnail.refusal = engine::format(
            _("its relationship to the %s points at \"%s\", which is not a part name"), what,
            target.c_str());
    else if (!thumbnail.entry)
        thumbnail.refusal = engine::format(
            _("its relationship to the %s points at the part \"%s\", which the package does not "
              "hold"),
            what, name->c_str());
    if (thumbnail.entry) {
        try {
            thumbnail.form.part = read(*thumbnail.entry);
        } catch (const FormatError& e) {
            thumbnail.refusal = e.description();
        }
        // Only an Override naming the picture is recorded; when a Default covers its extension,
        // override stays absent.
        const XmlPart types(read(contentTypes_), directory().entries[contentTypes_].name);
        for (pugi::xml_node n : types.root().children()) {
            if (types.isElement(n, ns::kContentTypes, "Override") &&
                samePartName(n.attribute("PartName").value(), "/" + thumbnail.form.partName)) {
                thumbnail.form.override = types.stored(n) + types.spaceAfter(n);
                thumbnail.form.overridePlace = elementPlace(n);
                break;
            }
        }
    }
    // Encoded from the finished form, so ThumbnailForm::decode can rebuild the same fields from
    // the string.
    thumbnail.encoded = thumbnail.form.encode();
    thumbnail_->emplace(std::move(thumbnail));
    return *thumbnail_;
}

}  // namespace engine::ooxml

/*
 * Opens OpenDocument files in two forms, a zip package and a single flat XML file, as Document
 * subclasses that edit only the metadata. Package checks the zip as it is built: the mimetype
 * entry must come first and be stored, the manifest must agree with it, and encrypted or signed
 * packages are refused. It then keeps the meta.xml values, forms and custom properties, so later
 * reads never parse the zip again. PackageDocument::write applies staged changes through
 * applyStaged, updates the manifest when meta.xml is new or the preview picture changes, and
 * rewrites the zip, copying every other entry. FlatDocument parses the whole file again for each
 * read and each write. isPackage and looksLikeXml let a caller choose between open and openFlat.
 */
#include <algorithm>
#include <array>
#include <iterator>

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"
#include "engine/document/document.h"
#include "engine/odf/meta_part.h"
#include "engine/odf/odf_document.h"
#include "engine/odf/placed.h"
#include "engine/xml/xml_part.h"
#include "engine/zip/archive.h"
#include "engine/zip/entry_index.h"

namespace engine::odf {

namespace {

// A flat file holds the whole document (its pictures too), so it may be larger than the
// parts of a package, up to a bound.
constexpr uint64_t kMaxFlatSize = 64u << 20;

constexpr const char* kMimetypeEntry = "mimetype";
constexpr const char* kManifestEntry = "META-INF/manifest.xml";
// Manifests of OpenOffice.org 2 and the templates made with it name this DTD, and leave the
// "manifest:" prefix to the declaration it makes.
constexpr xml::ExternalDtd kManifestDtd{"-//OpenOffice.org//DTD Manifest 1.0//EN", "manifest",
                                        ns::kManifest};
constexpr const char* kMetaEntry = "meta.xml";
// The preview picture and whatever else a package keeps of it.
constexpr std::string_view kThumbnails = "Thumbnails/";
// The one entry of a package encrypted as a whole.
constexpr const char* kEncryptedPackage = "encrypted-package";

// Pairs a media type with the Kind it is edited as; a template maps to the same Kind as its
// document type.
struct MediaType {
    std::string_view type;
    Kind kind;
};
constexpr std::array<MediaType, 8> kMediaTypes = {{
    {"application/vnd.oasis.opendocument.presentation", Kind::Presentation},
    {"application/vnd.oasis.opendocument.presentation-template", Kind::Presentation},
    {"application/vnd.oasis.opendocument.text", Kind::Text},
    {"application/vnd.oasis.opendocument.text-template", Kind::Text},
    {"application/vnd.oasis.opendocument.spreadsheet", Kind::Spreadsheet},
    {"application/vnd.oasis.opendocument.spreadsheet-template", Kind::Spreadsheet},
    {"application/vnd.oasis.opendocument.graphics", Kind::Drawing},
    {"application/vnd.oasis.opendocument.graphics-template", Kind::Drawing},
}};

// Matches the whole string exactly and with case, so
// "application/vnd.oasis.opendocument.text-template" gives Kind::Text, while a type with a
// trailing space fails. An unknown type fails NotEditable, and the message quotes at most its
// first 100 characters.
Kind kindOf(const std::string& mediaType) {
    const auto known = std::ranges::find(kMediaTypes, mediaType, &MediaType::type);
    if (known == kMediaTypes.end())
        fail(Error::NotEditable,
             engine::format(_("the file is not an office document Quorvane edits (it is an "
                              "OpenDocument file of type \"%s\")"),
                            mediaType.substr(0, 100).c_str()));
    return known->kind;
}

// OpenDocument names an entry by its exact name: readers of the format take "Meta.xml" or
// "./meta.xml" for entries of their own, not for meta.xml.
std::string exactName(std::string_view name) {
    // EntryIndex uses this as its name key, so lookups and clash checks compare names byte for
    // byte.
    return std::string(name);
}

// Never returns; it wraps `why` into the one Damaged message that every package check uses.
[[noreturn]] void damaged(const std::string& why) {
    fail(Error::Damaged,
         engine::format(_("the OpenDocument package is damaged (%s)"), why.c_str()));
}

// The package as a save needs it: its entries, what its mimetype and manifest say, and the
// values its meta.xml holds.
class Package {
  public:
    Package(std::shared_ptr<const SourceFile> file, zip::Directory directory);

    const SourceFile& file() const { return entries_.file(); }
    const zip::Directory& directory() const { return entries_.directory(); }
    Kind kind() const { return kind_; }
    std::optional<size_t> meta() const { return meta_; }
    size_t manifest() const { return manifest_; }
    const std::string& version() const { return version_; }
    // Both arrays are indexed by the Property's value and sized by kEveryProperty, so each
    // Property must convert to an index below that size.
    std::optional<std::string> stored(Property p) const { return values_[static_cast<size_t>(p)]; }
    const CustomProperties& custom() const { return custom_; }
    std::optional<std::string> form(Property p) const { return forms_[static_cast<size_t>(p)]; }
    std::string read(size_t entry) const { return entries_.readMetadata(entry); }
    bool has(const std::string& name) const { return find(name).has_value(); }
    xml::XmlPart readManifestPart() const {
        // Parses the manifest again on each call, accepting the OpenOffice.org DTD, so each caller
        // that edits it gets its own copy.
        return xml::XmlPart(read(manifest_), directory().entries[manifest_].name, &kManifestDtd);
    }
    // The entries of the preview picture.
    const std::vector<size_t>& thumbnails() const { return thumbnails_; }
    // The preview picture's entries and their manifest entries, as Document::thumbnail() gives
    // them; nullopt when the package has none.
    std::optional<std::string> thumbnail() const;

  private:
    std::optional<size_t> find(const std::string& name) const { return entries_.find(name); }
    void checkEntries() const;
    void checkMimetype();
    void readManifest();
    void refuseSigned() const;

    zip::EntryIndex entries_;
    // Overwritten by checkMimetype, which throws for an unknown type, so after construction this
    // always holds the package's real kind.
    Kind kind_ = Kind::Presentation;
    std::string mimetype_;
    std::string version_;
    // Set by readManifest, which throws when there is no manifest, so once constructed it is
    // always a valid entry index.
    size_t manifest_ = 0;
    // nullopt when the package has no meta.xml; write() then starts from an empty part.
    std::optional<size_t> meta_;
    // Directory indices of every entry under Thumbnails/, in directory order.
    std::vector<size_t> thumbnails_;
    std::array<std::optional<std::string>, kEveryProperty.size()> values_;
    std::array<std::optional<std::string>, kEveryProperty.size()> forms_;
    CustomProperties custom_;
};

// The manifest's entries of the preview picture.
std::vector<pugi::xml_node> thumbnailEntries(const xml::XmlPart& manifest) {
    // Looks only at direct children of the root. The full-path match is a case-sensitive prefix
    // test, so "Thumbnails/thumbnail.png" counts and "thumbnails/x.png" does not.
    std::vector<pugi::xml_node> found;
    for (pugi::xml_node n : manifest.root().children()) {
        if (manifest.isElement(n, ns::kManifest, "file-entry") &&
            std::string_view(manifest.attribute(n, ns::kManifest, "full-path").value())
                .starts_with(kThumbnails))
            found.push_back(n);
    }
    return found;
}

// A preview picture as Package::thumbnail() records it: its manifest entries with their
// places, then each entry's name and bytes.
struct ThumbnailForm {
    std::vector<Placed> manifestEntries;
    std::vector<std::pair<std::string, std::string>> entries;
};

[[noreturn]] void cannotPutBackThumbnail() {
    fail(Error::SaveFailed, _("the preview picture as stored before cannot be put back (its "
                              "record is not one of this file's)"));
}

// Reads the parts that Package::thumbnail() appends. The first part holds the placed manifest
// entries; after it come name and bytes pairs, each name under Thumbnails/. Reading stops at the
// first part that is missing or does not fit, and any such part, or a form with no files at all,
// fails SaveFailed.
ThumbnailForm thumbnailForm(std::string_view form) {
    ThumbnailForm read;
    size_t pos = 0;
    const auto manifest = takePart(form, pos);
    bool whole = manifest.has_value();
    if (whole) {
        read.manifestEntries = placedItems(*manifest);
        // An empty manifest part means the picture had no manifest entries. A non-empty part that
        // yields no placed items is not a form of this file.
        whole = manifest->empty() || !read.manifestEntries.empty();
    }
    while (whole && pos < form.size()) {
        auto name = takePart(form, pos);
        auto bytes = name ? takePart(form, pos) : std::nullopt;
        // Limiting names to Thumbnails/ keeps a put-back form from adding entries anywhere else in
        // the package.
        whole = bytes && std::string_view(*name).starts_with(kThumbnails);
        if (whole)
            read.entries.emplace_back(std::move(*name), std::move(*bytes));
    }
    if (!whole || read.entries.empty())
        cannotPutBackThumbnail();
    return read;
}

// Builds what thumbnailForm() reads back: the manifest entries with their places, then each
// Thumbnails/ entry's name and bytes, in directory order.
std::optional<std::string> Package::thumbnail() const {
    if (thumbnails_.empty())
        return std::nullopt;
    const xml::XmlPart manifest = readManifestPart();
    std::string form;
    appendPart(form, placedForm(manifest, thumbnailEntries(manifest)));
    for (size_t entry : thumbnails_) {
        appendPart(form, directory().entries[entry].name);
        appendPart(form, read(entry));
    }
    return form;
}

// The order matters. Name clashes are refused before any lookup by name. checkMimetype sets kind_
// and mimetype_, which readManifest's encrypted() call and type comparison need, and refuseSigned
// also uses kind_. meta.xml is parsed once here, so a duplicate custom property name fails the
// open itself.
Package::Package(std::shared_ptr<const SourceFile> file, zip::Directory directory)
    : entries_(std::move(file), std::move(directory), exactName) {
    checkEntries();
    checkMimetype();
    readManifest();
    refuseSigned();
    for (size_t i = 0; i < entries_.directory().entries.size(); ++i) {
        if (entries_.entry(i).name.starts_with(kThumbnails))
            thumbnails_.push_back(i);
    }
    if (meta_) {
        // With flat false, MetaPart requires the office:document-meta root.
        const MetaPart part(read(*meta_), kMetaEntry, false);
        for (Property p : kEveryProperty) {
            values_[static_cast<size_t>(p)] = part.get(p);
            forms_[static_cast<size_t>(p)] = part.form(p);
        }
        custom_ = part.customProperties(kMetaEntry);
    }
}

void Package::checkEntries() const {
    if (const auto& clash = entries_.clash())
        damaged(engine::format(_("the entries \"%s\" and \"%s\" name the same file"),
                               entries_.entry(clash->first).name.c_str(),
                               entries_.entry(clash->second).name.c_str()));
}

// Readers recognise the package by its first entry: "mimetype", stored, holding the type.
void Package::checkMimetype() {
    // The mimetype must be the first directory entry. The lookup below only chooses between two
    // messages: the entry is missing, or it is misplaced.
    const auto& entries = directory().entries;
    if (entries.empty() || entries.front().name != kMimetypeEntry) {
        const auto at = find(kMimetypeEntry);
        damaged(at ? _("its \"mimetype\" entry is not the first one")
                   : _("it has no \"mimetype\" entry"));
    }
    const zip::Entry& first = entries.front();
    // Zip method 0 is stored; any compression is refused.
    if (first.method != 0)
        damaged(_("its \"mimetype\" entry is compressed"));
    // The entry must also sit first in the bytes: its local header at dataStart and no entry at a
    // lower offset. A directory that lists mimetype first while its data follows content.xml fails
    // here.
    if (first.localOffset != directory().dataStart ||
        std::ranges::any_of(entries,
                            [&](const zip::Entry& e) { return e.localOffset < first.localOffset; }))
        damaged(_("its \"mimetype\" entry is not the first one in the file"));
    mimetype_ = read(0);
    kind_ = kindOf(mimetype_);
}

void Package::readManifest() {
    const auto at = find(kManifestEntry);
    if (!at)
        damaged(_("it has no manifest"));
    manifest_ = *at;
    const xml::XmlPart manifest = readManifestPart();
    const pugi::xml_node root = manifest.root();
    if (!manifest.isElement(root, ns::kManifest, "manifest"))
        damaged(_("its manifest is not an OpenDocument manifest"));
    const auto attribute = [&](pugi::xml_node n, std::string_view local) {
        return std::string(manifest.attribute(n, ns::kManifest, local).value());
    };
    // Uses kind_, so checkMimetype must run first.
    const auto encrypted = [&] { fail(Error::Encrypted, encryptedReason(kind_)); };
    // Whatever part is encrypted, meta.xml included, a plain meta.xml beside it would give
    // away what the document's owner meant to keep; the whole package may be encrypted too.
    for (const zip::Entry& e : directory().entries) {
        // Names are compared in zip::lenientName form, so any spelling that this form maps onto
        // the encrypted-package entry counts.
        if (zip::lenientName(e.name) == kEncryptedPackage)
            encrypted();
    }
    std::optional<std::string> rootType;
    for (pugi::xml_node n : root.children()) {
        if (!manifest.isElement(n, ns::kManifest, "file-entry"))
            continue;
        const std::string path = attribute(n, "full-path");
        // Only the first entry for "/" gives the type and version; later ones are ignored.
        if (path == "/" && !rootType) {
            rootType = attribute(n, "media-type");
            version_ = attribute(n, "version");
        }
        if (zip::lenientName(path) == kEncryptedPackage)
            encrypted();
        // Encryption data on any entry, whatever part it covers, refuses the whole package.
        for (pugi::xml_node c : n.children()) {
            if (manifest.isElement(c, ns::kManifest, "encryption-data"))
                encrypted();
        }
    }
    if (!rootType)
        damaged(_("its manifest does not name the document's type"));
    // Both sides must match exactly; each is cut to 100 characters only for the message.
    if (*rootType != mimetype_)
        damaged(engine::format(_("its \"mimetype\" entry says \"%s\" and its manifest \"%s\""),
                               mimetype_.substr(0, 100).c_str(), rootType->substr(0, 100).c_str()));
    // Found by its exact name, so a "Meta.xml" entry leaves meta_ empty and the package is treated
    // as having no metadata.
    meta_ = find(kMetaEntry);
}

// Changing any byte that a document signature covers would break it.
void Package::refuseSigned() const {
    // Any entry under META-INF whose name contains "signatures" counts as a signature, except
    // macrosignatures.xml; names are compared in zip::lenientName form.
    for (const zip::Entry& e : directory().entries) {
        const std::string name = zip::lenientName(e.name);
        if (name.starts_with("meta-inf/") && name.find("signatures") != std::string::npos &&
            name != "meta-inf/macrosignatures.xml")
            fail(Error::Signed, signedReason(kind_));
    }
}

// A package: meta.xml is edited or created, the manifest gains it when it is new, and every
// other entry is copied as it is, the mimetype first.
class PackageDocument final : public Document {
  public:
    PackageDocument(std::shared_ptr<const SourceFile> file, zip::Directory directory)
        : package_(std::make_unique<Package>(std::move(file), std::move(directory))) {}
    Family family() const override { return Family::OpenDocument; }
    bool holds(Property property) const override { return hasPlace(property); }
    Kind kind() const override { return package_->kind(); }

  private:
    const SourceFile& file() const override { return package_->file(); }
    std::optional<std::string> storedValue(Property property) const override {
        return package_->stored(property);
    }
    const CustomProperties& storedCustomProperties() const override { return package_->custom(); }
    void checkCustom(const std::string& name, const CustomValue& value) const override {
        MetaPart::checkCustom(name, value);
    }
    std::optional<std::string> formOf(Property property) const override {
        return package_->form(property);
    }
    std::optional<std::string> storedThumbnail() const override { return package_->thumbnail(); }
    std::optional<std::string> asStored(Property property,
                                        std::optional<std::string> value) const override {
        return odf::asStored(property, std::move(value));
    }
    void write(OutputFile& out, std::chrono::system_clock::time_point savedAt) const override;
    std::unique_ptr<Document> reopen(std::shared_ptr<const SourceFile> written) const override;
    // The saved document must be a PackageDocument, as reopen() makes it; its package replaces
    // this one whole.
    void adopt(Document&& saved) override {
        package_ = std::move(static_cast<PackageDocument&>(saved).package_);
    }

    std::unique_ptr<Package> package_;
};

// Only what changes is written: a value staged in another spelling of the stored one (a date
// without its fractions, say) leaves the stored text as it is.
void applyStaged(MetaPart& meta, const Document& document, const Staged& staged,
                 const StoredForms& restored, const StagedCustom& custom) {
    // Properties the document does not change are skipped. A restored form wins over the staged
    // value, and a nullopt value removes the property.
    for (const auto& [property, value] : staged) {
        if (!document.changes(property))
            continue;
        if (const auto form = restored.find(property); form != restored.end())
            meta.restore(property, form->second);
        else if (value)
            meta.set(property, *value);
        else
            meta.remove(property);
    }
    for (const auto& [name, value] : custom) {
        if (value)
            meta.setCustom(name, *value);
        else
            meta.removeCustom(name);
    }
    // Runs last, so every element that restored items followed is back in place before they are
    // put where they stood.
    meta.putBackPending();
}

void PackageDocument::write(OutputFile& out, std::chrono::system_clock::time_point savedAt) const {
    const auto metaEntry = package_->meta();
    // When there is no meta.xml, the baseline is the serialized empty part. If nothing changes it,
    // metaAfter equals metaBefore, and neither a meta.xml nor a manifest entry is added.
    const std::string metaBefore =
        metaEntry ? package_->read(*metaEntry) : MetaPart::create(package_->version()).serialize();
    MetaPart meta =
        metaEntry ? MetaPart(metaBefore, kMetaEntry, false) : MetaPart::create(package_->version());
    applyStaged(meta, *this, staged(), restored(), stagedCustom());
    std::string metaAfter = meta.serialize();
    zip::Edits edits;
    // The parts keep their times when the document keeps its dates.
    edits.keepTimes = !changes(Property::Modified);
    std::optional<xml::XmlPart> manifest;
    // Compares serialized text, so changes that serialize to the same bytes leave the entry to be
    // copied.
    if (metaAfter != metaBefore) {
        if (metaEntry) {
            edits.replaced[*metaEntry] = std::move(metaAfter);
        } else {
            edits.added.emplace_back(kMetaEntry, std::move(metaAfter));
            manifest = package_->readManifestPart();
            pugi::xml_node root = manifest->root();
            const std::string name = root.name();
            // Takes the root's prefix: "manifest:manifest" gives "manifest:file-entry". An
            // unprefixed root gives npos from find, and npos + 1 wraps to 0, so the name is plain
            // "file-entry".
            pugi::xml_node file =
                manifest->addElement(root, name.substr(0, name.find(':') + 1) + "file-entry");
            // Under a default namespace the attributes still need a prefix to be in it.
            const std::string prefix = manifest->attributePrefix(file, ns::kManifest, "manifest");
            manifest->setAttribute(file, prefix + ":full-path", kMetaEntry);
            manifest->setAttribute(file, prefix + ":media-type", "text/xml");
        }
    }
    // The outer optional says whether the picture changes at all; an inner nullopt removes it, and
    // a value puts back the form it holds.
    if (const auto thumbnail = stagedThumbnail()) {
        // Out with the picture the package has, and in with the one put back, if any.
        if (!manifest)
            manifest = package_->readManifestPart();
        // Every current picture entry and its manifest entries are removed first, so a put-back
        // picture replaces the old one instead of adding to it.
        for (size_t entry : package_->thumbnails())
            edits.removed.insert(entry);
        for (pugi::xml_node n : thumbnailEntries(*manifest))
            manifest->remove(n, xml::XmlPart::WithSpace::Before);
        if (*thumbnail) {
            ThumbnailForm form = thumbnailForm(**thumbnail);
            // putBack returns the nodes added for each group; fewer than the form holds means some
            // could not be placed, and the save fails.
            const auto added = putBack(*manifest, manifest->root(), {form.manifestEntries});
            if (added.front().size() != form.manifestEntries.size())
                cannotPutBackThumbnail();
            std::ranges::move(form.entries, std::back_inserter(edits.added));
        }
    }
    // The manifest is rewritten only when meta.xml was added or the picture changed.
    if (manifest)
        edits.replaced[package_->manifest()] = manifest->serialize();
    // savedAt becomes the DOS date and time that zip entries record.
    zip::rewrite(out, package_->file(), package_->directory(), edits,
                 zip::dosDateTime(std::chrono::system_clock::to_time_t(savedAt)));
}

std::unique_ptr<Document> PackageDocument::reopen(std::shared_ptr<const SourceFile> written) const {
    zip::Directory directory = zip::readDirectory(*written);
    auto saved = std::make_unique<PackageDocument>(std::move(written), std::move(directory));
    // Every entry is copied, but for a preview picture taken out.
    const bool thumbnailChanges = stagedThumbnail().has_value();
    // Each original entry must be present by exact name in the written file. Entries under
    // Thumbnails/ are excused only when the picture was staged to change.
    for (const zip::Entry& e : package_->directory().entries) {
        if (!(thumbnailChanges && e.name.starts_with(kThumbnails)) && !saved->package_->has(e.name))
            fail(Error::Damaged, _("parts of the original are missing"));
    }
    return saved;
}

// The single-file XML form: the whole file is one XML document whose office:meta is edited.
class FlatDocument final : public Document {
  public:
    // Parses the whole file once to keep its values, forms and custom properties; load() throws
    // for files over the size bound.
    explicit FlatDocument(std::shared_ptr<const SourceFile> file) : file_(std::move(file)) {
        const MetaPart part = load();
        const std::string mimetype = part.flatMimetype();
        if (mimetype.empty())
            fail(
                Error::Damaged,
                _("the OpenDocument file is damaged (its root does not name the document's type)"));
        kind_ = kindOf(mimetype);
        for (Property p : kEveryProperty) {
            values_[static_cast<size_t>(p)] = part.get(p);
            forms_[static_cast<size_t>(p)] = part.form(p);
        }
        // The file's name appears in error messages, or "document" when the file has none.
        custom_ = part.customProperties(file_->name().empty() ? "document" : file_->name());
    }
    Family family() const override { return Family::OpenDocument; }
    bool holds(Property property) const override { return hasPlace(property); }
    Kind kind() const override { return kind_; }

  private:
    const SourceFile& file() const override { return *file_; }
    std::optional<std::string> storedValue(Property p) const override {
        return values_[static_cast<size_t>(p)];
    }
    const CustomProperties& storedCustomProperties() const override { return custom_; }
    void checkCustom(const std::string& name, const CustomValue& value) const override {
        MetaPart::checkCustom(name, value);
    }
    std::optional<std::string> formOf(Property p) const override {
        return forms_[static_cast<size_t>(p)];
    }
    std::optional<std::string> asStored(Property property,
                                        std::optional<std::string> value) const override {
        return odf::asStored(property, std::move(value));
    }
    // savedAt is not used. The part is parsed again from file_, so every write starts from the
    // current bytes.
    void write(OutputFile& out, std::chrono::system_clock::time_point) const override {
        MetaPart meta = load();
        applyStaged(meta, *this, staged(), restored(), stagedCustom());
        const std::string text = meta.serialize();
        // Refused here, before a byte is written, rather than by the read-back's own bound.
        if (text.size() > kMaxFlatSize)
            fail(Error::SaveFailed,
                 engine::format(
                     _("the values are too large: they would make the file %zu bytes, and an "
                       "OpenDocument XML file may hold at most 64 MiB (%zu bytes)"),
                     text.size(), static_cast<size_t>(kMaxFlatSize)));
        out.write(text.data(), text.size());
    }
    std::unique_ptr<Document> reopen(std::shared_ptr<const SourceFile> written) const override {
        // The written file goes through the full constructor, so a result without a known root
        // type fails here.
        return std::make_unique<FlatDocument>(std::move(written));
    }
    // The saved document must be a FlatDocument, as reopen() makes it.
    void adopt(Document&& saved) override {
        auto& flat = static_cast<FlatDocument&>(saved);
        file_ = std::move(flat.file_);
        values_ = flat.values_;
        custom_ = flat.custom_;
        forms_ = flat.forms_;
    }

    MetaPart load() const {
        // The size is checked before the buffer is allocated, so an oversized file fails without
        // being read.
        if (file_->size() > kMaxFlatSize)
            fail(Error::Damaged,
                 _("the OpenDocument XML file is too large to be edited in memory"));
        std::string bytes(file_->size(), '\0');
        // The buffer shrinks to what readUpTo returned when it returns fewer bytes than the file's
        // size.
        bytes.resize(
            file_->readUpTo(0, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()));
        return MetaPart(bytes, file_->name().empty() ? "document" : file_->name(), true);
    }

    std::shared_ptr<const SourceFile> file_;
    Kind kind_ = Kind::Presentation;
    std::array<std::optional<std::string>, kEveryProperty.size()> values_;
    std::array<std::optional<std::string>, kEveryProperty.size()> forms_;
    CustomProperties custom_;
};

}  // namespace

// Returns false as soon as "[content_types].xml" is seen, the Office Open XML marker, even if a
// mimetype entry is also present. Otherwise it returns true when either the mimetype or the
// manifest entry exists, both compared in zip::lenientName form.
bool isPackage(const zip::Directory& directory) {
    bool odf = false;
    for (const zip::Entry& e : directory.entries) {
        const std::string key = zip::lenientName(e.name);
        if (key == "[content_types].xml")
            return false;
        odf = odf || key == kMimetypeEntry || key == "meta-inf/manifest.xml";
    }
    return odf;
}

// A UTF-8 or UTF-16 byte order mark is enough. Otherwise the first byte after spaces, tabs and
// line breaks must be '<', so "  \n<?xml" passes while empty or all-blank input fails.
bool looksLikeXml(const unsigned char* head, size_t length) {
    const std::string_view bytes(reinterpret_cast<const char*>(head), length);
    if (bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
        bytes.starts_with("\xFE\xFF"))
        return true;
    const size_t first = bytes.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && bytes[first] == '<';
}

// Every package check runs in the constructor, so this throws instead of returning an unchecked
// document.
std::unique_ptr<Document> open(std::shared_ptr<const SourceFile> file, zip::Directory directory) {
    return std::make_unique<PackageDocument>(std::move(file), std::move(directory));
}

std::unique_ptr<Document> openFlat(std::shared_ptr<const SourceFile> file) {
    return std::make_unique<FlatDocument>(std::move(file));
}

}  // namespace engine::odf

/*
 * Presents an Office Open XML package as a Document and saves it by rewriting the zip with only
 * the entries that change. write calls plan, which handles the core and extended property parts,
 * then the custom part, then the content-type and relationship registrations, then the preview
 * picture, each step adding to one Changes record. Later steps read a registry part through
 * registry, so they edit what earlier steps made of it rather than the file's bytes. reopen opens
 * the written file and checks its entry count against what the save should have added or taken
 * out, and adopt takes that package over.
 */
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"
#include "engine/document/document.h"
#include "engine/ooxml/custom_part.h"
#include "engine/ooxml/ooxml_document.h"
#include "engine/ooxml/package.h"
#include "engine/ooxml/property_part.h"

namespace engine::ooxml {

using xml::XmlPart;

namespace {

constexpr const char* kCoreContentType =
    "application/vnd.openxmlformats-package.core-properties+xml";
constexpr const char* kExtendedContentType =
    "application/vnd.openxmlformats-officedocument.extended-properties+xml";

// The name of a new element in the namespace of `root`, with the root's own prefix.
std::string siblingName(pugi::xml_node root, const char* local) {
    // Example: a root "ct:Types" and "Override" give "ct:Override"; a root without a prefix gives
    // plain "Override".
    std::string_view name = root.name();
    auto colon = name.find(':');
    return colon == std::string_view::npos ? local : std::string(name.substr(0, colon + 1)) + local;
}

// What a save changes in the package: rewritten entries, new entries, and what the new
// entries need registered.
struct Changes {
    // The new bytes of an entry, keyed by directory index; a later edit of the same entry
    // overwrites an earlier one, which it was built on through registry.
    std::map<size_t, std::string> replaced;
    // Name and bytes of each entry the package did not hold before.
    std::vector<std::pair<std::string, std::string>> added;
    std::vector<std::pair<std::string, const char*>> overrides;      // part name, content type
    std::vector<std::pair<std::string, const char*>> relationships;  // target, type
    // Directory indexes of entries dropped from the copy.
    std::set<size_t> removed;
    std::optional<std::string> unregistered;  // a part taken out, with its registrations
};

class OoxmlDocument final : public Document {
  public:
    explicit OoxmlDocument(std::unique_ptr<Package> package) : package_(std::move(package)) {}
    Family family() const override { return Family::OfficeOpenXml; }
    // The core and extended properties parts have a place for every one.
    bool holds(Property) const override { return true; }
    Kind kind() const override { return package_->kind(); }

  private:
    const SourceFile& file() const override { return package_->file(); }
    std::optional<std::string> storedValue(Property property) const override {
        return package_->stored(property);
    }
    std::optional<std::string> formOf(Property property) const override {
        return package_->form(property);
    }
    // A date or minutes in their one spelling; an empty one is none.
    std::optional<std::string> asStored(Property property,
                                        std::optional<std::string> value) const override {
        // A date or minutes that does not parse is kept in the spelling given.
        if (!value || propertyType(property) == PropertyType::Text)
            return value;
        if (value->empty())
            return std::nullopt;
        return parsePropertyValue(property, *value).value_or(*value);
    }
    std::optional<std::string> storedThumbnail() const override {
        const auto& thumbnail = package_->thumbnail();
        // The picture's stored form is its encoded string.
        return thumbnail ? std::optional(thumbnail->encoded) : std::nullopt;
    }
    const CustomProperties& storedCustomProperties() const override {
        return package_->customProperties();
    }
    bool holdsCustomPart() const override { return package_->custom().entry.has_value(); }
    void checkCustom(const std::string& name, const CustomValue& value) const override {
        // Word cuts longer values, and Excel stops on them.
        if (value.type == CustomType::Text && utf16Length(value.text) > 255)
            fail(Error::SaveFailed,
                 engine::format(_("the custom property \"%s\" is longer than the 255 characters "
                                  "an office document holds in one"),
                                printable(name).c_str()));
    }
    void write(OutputFile& out, std::chrono::system_clock::time_point savedAt) const override;
    std::unique_ptr<Document> reopen(std::shared_ptr<const SourceFile> written) const override;
    void adopt(Document&& saved) override {
        // saved must be an OoxmlDocument, as reopen returns; the static_cast does not check it.
        package_ = std::move(static_cast<OoxmlDocument&>(saved).package_);
    }

    Changes plan() const;
    void updatePart(const Package::PartSlot& slot, PropertyPart::Kind kind, Changes& changes) const;
    void updateCustomPart(Changes& changes) const;
    xml::XmlPart registry(size_t entry, const Changes& changes) const;
    void unregisterPart(Changes& changes) const;
    void registerNewParts(Changes& changes) const;
    void takeOutThumbnail(Changes& changes) const;
    void putBackThumbnail(const std::string& form, Changes& changes) const;
    std::string freeName(const char* stem, const Changes& changes) const;

    std::unique_ptr<Package> package_;
};

// Tries docProps/<stem>.xml, then <stem>2.xml, <stem>3.xml and on, skipping names the package
// holds or this save already adds. Example: with docProps/core.xml present, a new core part
// becomes docProps/core2.xml.
std::string OoxmlDocument::freeName(const char* stem, const Changes& changes) const {
    for (int n = 1;; ++n) {
        std::string name =
            "docProps/" + std::string(stem) + (n == 1 ? "" : std::to_string(n)) + ".xml";
        bool taken = package_->find(name).has_value();
        for (const auto& added : changes.added)
            taken = taken || added.first == name;
        if (!taken)
            return name;
    }
}

void OoxmlDocument::updatePart(const Package::PartSlot& slot, PropertyPart::Kind kind,
                               Changes& changes) const {
    // A missing part starts as an empty one in the package's Strict or transitional namespaces.
    PropertyPart part = slot.entry ? PropertyPart(kind, package_->read(*slot.entry), slot.name)
                                   : PropertyPart::create(kind, package_->strict());
    std::map<Property, std::string> forms;
    for (const auto& [p, value] : staged()) {
        if (PropertyPart::kindOf(p) != kind)
            continue;
        // A property with a restored stored form is held back for restore; otherwise a value
        // asStored keeps is set, and one it turns into none is removed.
        if (const auto form = restored().find(p); form != restored().end())
            forms.emplace(p, form->second);
        else if (const auto written = asStored(p, value))
            part.set(p, *written);
        else
            part.remove(p);
    }
    // Put back last, each where it was, once what is new has taken its place.
    part.restore(forms);
    if (slot.entry) {
        // An existing part is replaced where it stands; a new one is added below with its content
        // type.
        changes.replaced[*slot.entry] = part.serialize();
        return;
    }
    const bool core = kind == PropertyPart::Kind::Core;
    // A related slot keeps its own name and gets no new relationship; otherwise the part takes a
    // free name and is given a relationship of its kind.
    const std::string name = slot.related ? slot.name : freeName(core ? "core" : "app", changes);
    changes.added.emplace_back(name, part.serialize());
    changes.overrides.emplace_back(name, core ? kCoreContentType : kExtendedContentType);
    if (!slot.related)
        changes.relationships.emplace_back(name, core ? relationship::kCore
                                                 : package_->strict()
                                                     ? relationship::kExtendedStrict
                                                     : relationship::kExtended);
}

void OoxmlDocument::updateCustomPart(Changes& changes) const {
    const Package::PartSlot& slot = package_->custom();
    // Dropping takes the part's entry out and leaves its registrations for registerNewParts to
    // remove.
    if (dropsCustomPart()) {
        if (slot.entry) {
            changes.removed.insert(*slot.entry);
            changes.unregistered = slot.name;
        }
        return;
    }
    // Like the extended part, the custom part is created only for a value.
    if (!std::ranges::any_of(stagedCustom(), [&](const auto& s) { return s.second || slot.entry; }))
        return;
    // Reached when the part exists and something is staged, or when some staged value is not a
    // removal; with no part, removals alone write nothing.
    CustomPart part = slot.entry ? CustomPart(package_->read(*slot.entry), slot.name)
                                 : CustomPart::create(package_->strict());
    for (const auto& [name, value] : stagedCustom()) {
        if (value)
            part.set(name, *value);
        else
            part.remove(name);
    }
    if (slot.entry) {
        changes.replaced[*slot.entry] = part.serialize();
        return;
    }
    const std::string name = slot.related ? slot.name : freeName("custom", changes);
    changes.added.emplace_back(name, part.serialize());
    changes.overrides.emplace_back(name, kCustomContentType);
    if (!slot.related)
        changes.relationships.emplace_back(
            name, package_->strict() ? relationship::kCustomStrict : relationship::kCustom);
}

// A part registered in the content types or the package relationships: edited from what this
// save has made of it so far.
XmlPart OoxmlDocument::registry(size_t entry, const Changes& changes) const {
    const auto replaced = changes.replaced.find(entry);
    return XmlPart(replaced != changes.replaced.end() ? replaced->second : package_->read(entry),
                   package_->directory().entries[entry].name);
}

void OoxmlDocument::unregisterPart(Changes& changes) const {
    // Nodes are gathered before any is removed, so removing does not disturb the walk over the
    // children.
    const auto takeOut = [&](size_t entry, auto registers) {
        XmlPart part = registry(entry, changes);
        std::vector<pugi::xml_node> gone;
        for (pugi::xml_node n : part.root().children())
            if (registers(part, n))
                gone.push_back(n);
        for (pugi::xml_node n : gone)
            part.remove(n);
        changes.replaced[entry] = part.serialize();
    };
    takeOut(package_->contentTypesEntry(), [&](const XmlPart& types, pugi::xml_node n) {
        return types.isElement(n, ns::kContentTypes, "Override") &&
               samePartName(n.attribute("PartName").value(), "/" + *changes.unregistered);
    });
    // Every custom properties relationship goes, of either namespace, not only one naming the
    // dropped part.
    takeOut(package_->relationshipsEntry(), [&](const XmlPart& rels, pugi::xml_node n) {
        const std::string_view type = n.attribute("Type").value();
        return rels.isElement(n, ns::kRelationships, "Relationship") &&
               (type == relationship::kCustom || type == relationship::kCustomStrict);
    });
}

void OoxmlDocument::registerNewParts(Changes& changes) const {
    // Runs first, so the overrides below start from content types that no longer name the dropped
    // part.
    if (changes.unregistered)
        unregisterPart(changes);
    if (!changes.overrides.empty()) {
        const size_t entry = package_->contentTypesEntry();
        XmlPart types = registry(entry, changes);
        pugi::xml_node root = types.root();
        for (const auto& [name, contentType] : changes.overrides) {
            pugi::xml_node override;
            // An existing Override for the name is reused, the last one if several match, and only
            // its content type is set.
            for (pugi::xml_node n : root.children()) {
                if (types.isElement(n, ns::kContentTypes, "Override") &&
                    samePartName(n.attribute("PartName").value(), "/" + name))
                    override = n;
            }
            if (!override) {
                override = types.addElement(root, siblingName(root, "Override"));
                types.setAttribute(override, "PartName", "/" + name);
            }
            types.setAttribute(override, "ContentType", contentType);
        }
        changes.replaced[entry] = types.serialize();
    }
    if (!changes.relationships.empty()) {
        const size_t entry = package_->relationshipsEntry();
        XmlPart rels = registry(entry, changes);
        pugi::xml_node root = rels.root();
        // Ids in use are gathered once; new ids count up from rId1 past them and next never goes
        // back, so no two new relationships share one. Example: with rId1 and rId3 taken, two new
        // ones get rId2 and rId4.
        std::unordered_set<std::string_view> taken;
        for (pugi::xml_node n : root.children())
            taken.insert(n.attribute("Id").value());
        int next = 1;
        for (const auto& [target, type] : changes.relationships) {
            std::string id;
            do {
                id = "rId" + std::to_string(next++);
            } while (taken.contains(id));
            pugi::xml_node r = rels.addElement(root, siblingName(root, "Relationship"));
            rels.setAttribute(r, "Id", id);
            rels.setAttribute(r, "Type", type);
            rels.setAttribute(r, "Target", target);
        }
        changes.replaced[entry] = rels.serialize();
    }
}

Changes OoxmlDocument::plan() const {
    Changes changes;
    // A property part is written only where something in it changes; so a missing one is
    // created only for a value, and removing from it is a no-op.
    const auto update = [&](const Package::PartSlot& slot, PropertyPart::Kind kind) {
        // A part is updated only when a staged property of its kind is marked changed or has a
        // value that differs from the stored one.
        if (std::ranges::any_of(staged(), [&](const auto& s) {
                return PropertyPart::kindOf(s.first) == kind &&
                       (this->changes(s.first) || value(s.first) != storedValue(s.first));
            }))
            updatePart(slot, kind, changes);
    };
    update(package_->core(), PropertyPart::Kind::Core);
    update(package_->extended(), PropertyPart::Kind::Extended);
    // The custom part decides on its own whether it is written.
    updateCustomPart(changes);
    registerNewParts(changes);
    // After the new parts' relationships, which thus take no id it frees.
    if (const auto thumbnail = stagedThumbnail()) {
        if (*thumbnail)
            putBackThumbnail(**thumbnail, changes);
        else
            takeOutThumbnail(changes);
    }
    return changes;
}

void OoxmlDocument::write(OutputFile& out, std::chrono::system_clock::time_point savedAt) const {
    // The plan is built afresh on each write from what is staged at that moment.
    Changes changes = plan();
    // A save that leaves the last-saved date leaves the parts' own dates too.
    zip::rewrite(out, package_->file(), package_->directory(),
                 {std::move(changes.replaced), std::move(changes.added), std::move(changes.removed),
                  !this->changes(Property::Modified)},
                 zip::dosDateTime(std::chrono::system_clock::to_time_t(savedAt)));
}

void OoxmlDocument::takeOutThumbnail(Changes& changes) const {
    const Package::Thumbnail& thumbnail = *package_->thumbnail();
    // A refusal recorded with the picture comes first, else pointedAtElsewhere is asked for one;
    // any non-empty refusal fails the save before changes is touched.
    const std::string refusal = thumbnail.refusal.empty()
                                    ? package_->pointedAtElsewhere(*thumbnail.entry)
                                    : thumbnail.refusal;
    if (!refusal.empty())
        fail(Error::SaveFailed,
             engine::format(_("the preview picture cannot be taken out (%s)"), refusal.c_str()));
    // The picture's entry goes first; the relationship, and the Override when the picture had one,
    // are taken out below.
    changes.removed.insert(*thumbnail.entry);
    const auto takeOut = [&](size_t entry, auto isIt) {
        XmlPart part = registry(entry, changes);
        for (pugi::xml_node n : part.root().children()) {
            if (isIt(part, n)) {
                // Only the first matching node goes, together with the white space after it.
                part.remove(n, xml::XmlPart::WithSpace::After);
                break;
            }
        }
        changes.replaced[entry] = part.serialize();
    };
    takeOut(package_->relationshipsEntry(), [](const XmlPart& rels, pugi::xml_node n) {
        return rels.isElement(n, ns::kRelationships, "Relationship") &&
               std::ranges::find(relationship::kThumbnail,
                                 std::string_view(n.attribute("Type").value())) !=
                   relationship::kThumbnail.end();
    });
    // A Default for the picture's extension stays: it types no part then, which is harmless.
    if (thumbnail.form.override)
        takeOut(package_->contentTypesEntry(), [&](const XmlPart& types, pugi::xml_node n) {
            return types.isElement(n, ns::kContentTypes, "Override") &&
                   samePartName(n.attribute("PartName").value(), "/" + thumbnail.form.partName);
        });
}

void OoxmlDocument::putBackThumbnail(const std::string& form, Changes& changes) const {
    const auto refuse = [](const std::string& why) {
        fail(Error::SaveFailed,
             engine::format(_("the preview picture cannot be put back (%s)"), why.c_str()));
    };
    // Each refuse fails the save; the lines after it rely on that when they dereference thumbnail.
    const auto thumbnail = ThumbnailForm::decode(form);
    if (!thumbnail)
        refuse(_("it is not one this kind of file carries"));
    if (package_->thumbnail())
        refuse(_("the file carries another one"));
    if (package_->find(thumbnail->partName))
        refuse(engine::format(_("the package holds a part \"%s\" already"),
                              thumbnail->partName.c_str()));
    // Each element goes back where it was, as it was.
    const auto putBack = [&](size_t entry, const std::string& printed, size_t place) {
        XmlPart part = registry(entry, changes);
        // The printed element goes before the node nodeForPlace gives for place; printed text that
        // makes anything but one node is refused.
        const auto added = part.addPrinted(part.root(), printed, nodeForPlace(part.root(), place));
        if (added.size() != 1)
            refuse(_("it is not one this kind of file carries"));
        // A relationship whose id another one took meanwhile would make the package invalid.
        const std::string_view id = added.front().attribute("Id").value();
        for (pugi::xml_node n : part.root().children()) {
            // An empty id is not checked; any other equal to a different node's id refuses the
            // put-back.
            if (!id.empty() && n != added.front() && id == n.attribute("Id").value())
                refuse(engine::format(_("its relationship's id \"%s\" is another one's now"),
                                      std::string(id).c_str()));
        }
        changes.replaced[entry] = part.serialize();
    };
    // The relationship goes back first, then the Override if the form had one, then the picture's
    // bytes as a new entry.
    putBack(package_->relationshipsEntry(), thumbnail->relationship, thumbnail->relationshipPlace);
    if (thumbnail->override)
        putBack(package_->contentTypesEntry(), *thumbnail->override, thumbnail->overridePlace);
    changes.added.emplace_back(thumbnail->partName, *thumbnail->part);
}

std::unique_ptr<Document> OoxmlDocument::reopen(std::shared_ptr<const SourceFile> written) const {
    zip::Directory directory = zip::readDirectory(*written);
    auto saved =
        std::make_unique<OoxmlDocument>(Package::open(std::move(written), std::move(directory)));
    // Every entry is copied but for the parts a save adds or takes out (property parts, the
    // preview picture), so the new package holds this one's entries and what changed of those.
    const auto difference = [](const std::optional<size_t>& before,
                               const std::optional<size_t>& after) {
        // +1 for a part only the written file has, -1 for one only this package had, 0 otherwise.
        return (after ? 1 : 0) - (before ? 1 : 0);
    };
    const auto thumbnailEntry = [](const Package& package) {
        const auto& thumbnail = package.thumbnail();
        return thumbnail ? thumbnail->entry : std::nullopt;
    };
    const Package& after = *saved->package_;
    // Example: 10 entries, core kept, a custom part added and the picture taken out give 10 + 0 +
    // 0 + 1 - 1 = 10 entries expected.
    const auto expected = static_cast<ptrdiff_t>(package_->directory().entries.size()) +
                          difference(package_->core().entry, after.core().entry) +
                          difference(package_->extended().entry, after.extended().entry) +
                          difference(package_->custom().entry, after.custom().entry) +
                          difference(thumbnailEntry(*package_), thumbnailEntry(after));
    // Any other count means the write lost or gained entries, and the written file is rejected as
    // damaged.
    if (static_cast<ptrdiff_t>(after.directory().entries.size()) != expected)
        fail(Error::Damaged, _("parts of the original are missing"));
    return saved;
}

}  // namespace

// directory must be the one read from file, as reopen does for a written file.
std::unique_ptr<Document> open(std::shared_ptr<const SourceFile> file, zip::Directory directory) {
    return std::make_unique<OoxmlDocument>(Package::open(std::move(file), std::move(directory)));
}

}  // namespace engine::ooxml

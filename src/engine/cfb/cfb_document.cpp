#include <algorithm>
#include <charconv>
#include <map>
#include <optional>

#include "engine/cfb/cfb_document.h"
#include "engine/cfb/compound_file.h"
#include "engine/cfb/property_set.h"
#include "engine/cfb/user_defined.h"
#include "engine/core/custom_property.h"
#include "engine/core/errors.h"
#include "engine/core/text.h"
#include "engine/core/translation.h"
#include "engine/document/document.h"
#include "engine/io/little_endian.h"

namespace engine::cfb {

namespace {

const std::u16string kSummaryStream = u"\x05SummaryInformation";
const std::u16string kDocSummaryStream =
    u"\x05"
    u"DocumentSummaryInformation";
constexpr uint32_t kThumbnailId = 17;
// The first byte of a custom part's stored form.
constexpr char kWithStream = 'S', kWithoutStream = '-';
constexpr uint32_t kEncryptedToken = 0xF3D1C4DF;
// Property sets are small; a huge one is a broken or hostile file, not one to load.
constexpr uint64_t kMaxPropertyStream = 16 << 20;
// FILETIME counts 100-nanosecond ticks from 1601-01-01 UTC.
constexpr uint64_t kTicksPerSecond = 10'000'000;
constexpr uint64_t kTicksPerMinute = 60 * kTicksPerSecond;
constexpr int64_t kFrom1601To1970 = 11'644'473'600LL;

// Where a built-in property lives: a property of the summary or document summary section.
// The hyperlink base is kept in the user-defined section instead (see UserDefined).
struct Place {
    const Fmtid* format;
    uint32_t id;
};

std::optional<Place> placeOf(Property property) {
    switch (property) {
        case Property::Title:
            return Place{&kSummaryFormat, 2};
        case Property::Subject:
            return Place{&kSummaryFormat, 3};
        case Property::Author:
            return Place{&kSummaryFormat, 4};
        case Property::Keywords:
            return Place{&kSummaryFormat, 5};
        case Property::Comments:
            return Place{&kSummaryFormat, 6};
        case Property::Template:
            return Place{&kSummaryFormat, 7};
        case Property::LastSavedBy:
            return Place{&kSummaryFormat, 8};
        case Property::Revision:
            return Place{&kSummaryFormat, 9};
        case Property::EditingTime:
            return Place{&kSummaryFormat, 10};
        case Property::LastPrinted:
            return Place{&kSummaryFormat, 11};
        case Property::Created:
            return Place{&kSummaryFormat, 12};
        case Property::Modified:
            return Place{&kSummaryFormat, 13};
        case Property::Application:
            return Place{&kSummaryFormat, 18};
        case Property::Category:
            return Place{&kDocSummaryFormat, 2};
        case Property::Manager:
            return Place{&kDocSummaryFormat, 14};
        case Property::Company:
            return Place{&kDocSummaryFormat, 15};
        case Property::Status:
            return Place{&kDocSummaryFormat, 0x1B};
        case Property::Language:
            return Place{&kDocSummaryFormat, 0x1C};
        case Property::Version:
            return Place{&kDocSummaryFormat, 0x1D};
        case Property::Identifier:
        case Property::HyperlinkBase:
            break;
    }
    return std::nullopt;
}

// A date as FILETIME ticks; nullopt for text that is no date, or one a FILETIME cannot hold
// apart from none (zero ticks stand for no date).
std::optional<uint64_t> ticksOf(const std::string& date) {
    const auto parsed = parseCustomValue(CustomType::Date, date);
    if (!parsed)
        return std::nullopt;
    const int64_t seconds = dateOf(*parsed).time_since_epoch().count() + kFrom1601To1970;
    if (seconds <= 0)
        return std::nullopt;
    return static_cast<uint64_t>(seconds) * kTicksPerSecond;
}

std::string dateOfTicks(uint64_t ticks) {
    return dateText(std::chrono::sys_seconds(
        std::chrono::seconds(static_cast<int64_t>(ticks / kTicksPerSecond) - kFrom1601To1970)));
}

// Editing time is a duration kept in a FILETIME: whole minutes of ticks.
std::optional<uint64_t> ticksOfMinutes(const std::string& minutes) {
    uint64_t count = 0;
    const auto [end, error] =
        std::from_chars(minutes.data(), minutes.data() + minutes.size(), count);
    if (error != std::errc() || end != minutes.data() + minutes.size() || minutes.empty() ||
        count > UINT64_MAX / kTicksPerMinute)
        return std::nullopt;
    return count * kTicksPerMinute;
}

// How much of a workbook stream is searched for its globals' FILEPASS record, which follows
// the first BOF; real workbooks place it among the first few records.
constexpr size_t kWorkbookHead = 64 << 10;

[[noreturn]] void encrypted(Kind kind) {
    fail(Error::Encrypted, encryptedReason(kind));
}

// A stream by that name; a storage of the name is no main stream.
std::optional<uint32_t> streamNamed(const CompoundFile& file, std::u16string_view name) {
    auto id = file.find(name);
    return id && file.entry(*id).type == kStream ? id : std::nullopt;
}

// The word-processing File Information Block says whether the document is encrypted (or, with
// the same flag, obfuscated by XOR).
void checkWordEncryption(const CompoundFile& file, uint32_t stream) {
    constexpr uint16_t kEncryptedFlag = 0x0100;   // fEncrypted
    constexpr uint16_t kObfuscatedFlag = 0x8000;  // fObfuscated, meaningful with fEncrypted
    const Bytes head = file.read(stream, 12);
    if (head.size() < 12)
        fail(Error::Damaged, _("the document is damaged (its WordDocument stream is cut short)"));
    const uint16_t flags = le::get16(&head[10]);
    if (flags & kEncryptedFlag)
        fail(Error::Encrypted, flags & kObfuscatedFlag
                                   ? _("the document is protected with a password (obfuscated)")
                                   : _("the document is encrypted with a password"));
}

// A workbook's globals carry a FILEPASS record when the workbook is encrypted or obfuscated.
void checkWorkbookEncryption(const CompoundFile& file, uint32_t stream) {
    constexpr uint16_t kBof = 0x0809, kEof = 0x000A, kFilePass = 0x002F;
    const Bytes head = file.read(stream, kWorkbookHead);
    for (size_t at = 0; at + 4 <= head.size();) {
        const uint16_t type = le::get16(&head[at]);
        if (at == 0 && type != kBof)
            return;  // not a BIFF5 or later workbook: nothing we know to look for
        if (type == kFilePass)
            encrypted(Kind::Spreadsheet);
        if (type == kEof)
            return;
        at += 4 + le::get16(&head[at + 2]);
    }
}

// The document's kind from its main stream; every compound file that is not one this program
// may edit is refused.
Kind checkKind(const CompoundFile& file) {
    if (file.find(u"EncryptedPackage"))
        fail(Error::Encrypted, _("the document is encrypted with a password"));
    Kind kind = Kind::Presentation;
    if (streamNamed(file, u"PowerPoint Document")) {
        if (auto user = streamNamed(file, u"Current User")) {
            Bytes head = file.read(*user, 16);
            if (head.size() == 16 && le::get32(&head[12]) == kEncryptedToken)
                encrypted(kind);
        }
    } else if (auto word = streamNamed(file, u"WordDocument")) {
        kind = Kind::Text;
        checkWordEncryption(file, *word);
    } else if (auto book = streamNamed(file, u"Workbook") ? streamNamed(file, u"Workbook")
                                                          : streamNamed(file, u"Book")) {
        kind = Kind::Spreadsheet;
        checkWorkbookEncryption(file, *book);
    } else if (file.find(u"PP40")) {
        fail(Error::TooOld, _("the presentation was made by a PowerPoint version older than 97, "
                              "whose format is not supported"));
    } else {
        fail(Error::NotEditable, _("the file is not an office document Quorvane edits (it is a "
                                   "compound document of another kind)"));
    }
    // RC4 CryptoAPI encryption moves the property sets of every kind into this stream.
    if (file.find(u"EncryptedSummary"))
        encrypted(kind);
    return kind;
}

std::optional<PropertySet> loadSet(const CompoundFile& file, const std::u16string& name,
                                   const std::string& what) {
    auto id = file.find(name);
    if (!id)
        return std::nullopt;
    if (file.entry(*id).type != kStream)
        fail(Error::Damaged,
             engine::format(_("the %s is damaged (it is not a stream)"), _(what.c_str())));
    if (file.entry(*id).size > kMaxPropertyStream)
        fail(Error::Damaged,
             engine::format(_("the %s is damaged (it is implausibly large)"), _(what.c_str())));
    return PropertySet::parse(file.read(*id), what);
}

struct Contents {
    std::unique_ptr<CompoundFile> file;
    Kind kind;
    std::optional<PropertySet> summary;
    std::optional<PropertySet> docSummary;
    UserDefined custom;

    explicit Contents(std::shared_ptr<const SourceFile> source)
        : file(std::make_unique<CompoundFile>(std::move(source))), kind(checkKind(*file)) {
        summary = loadSet(*file, kSummaryStream, N_("summary information"));
        docSummary = loadSet(*file, kDocSummaryStream, N_("document summary information"));
        if (docSummary)
            custom = UserDefined(*docSummary, N_("document summary information"));
    }

    // The code page a new section of custom properties takes: the one of the sections before
    // it, so that the file's names and values share one.
    unsigned newSectionCodePage() const {
        for (const auto& [set, format] :
             {std::pair(&docSummary, &kDocSummaryFormat), std::pair(&summary, &kSummaryFormat)})
            if (*set && (*set)->hasSection(*format))
                return (*set)->codePage(*format);
        return 1252;
    }

    const std::optional<PropertySet>& setOf(const Place& place) const {
        return place.format == &kSummaryFormat ? summary : docSummary;
    }

    std::optional<std::string> stored(Property property) const {
        if (property == Property::HyperlinkBase)
            return custom.linkBase();
        const auto place = placeOf(property);
        if (!place)
            return std::nullopt;
        const auto& set = setOf(*place);
        if (!set || !set->has(*place->format, place->id))
            return std::nullopt;
        switch (propertyType(property)) {
            case PropertyType::Text:
                return set->text(*place->format, place->id);
            case PropertyType::Date: {
                const auto ticks = set->filetime(*place->format, place->id);
                return ticks && *ticks ? std::optional(dateOfTicks(*ticks)) : std::nullopt;
            }
            case PropertyType::Minutes: {
                const auto ticks = set->filetime(*place->format, place->id);
                return ticks ? std::optional(std::to_string(*ticks / kTicksPerMinute))
                             : std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<std::string> form(Property property) const {
        if (property == Property::HyperlinkBase)
            return custom.linkBaseId() ? std::optional(docSummary->storedForm(kUserDefinedFormat,
                                                                              *custom.linkBaseId()))
                                       : std::nullopt;
        const auto place = placeOf(property);
        if (!place)
            return std::nullopt;
        const auto& set = setOf(*place);
        if (!set || !set->has(*place->format, place->id))
            return std::nullopt;
        return set->storedForm(*place->format, place->id);
    }

    // The user-defined section as stored, in a property set of its own, after a mark of
    // whether the file has a document summary stream at all.
    std::string customPart() const {
        std::string form(1, docSummary ? kWithStream : kWithoutStream);
        if (custom.present()) {
            const Bytes set = docSummary->only(kUserDefinedFormat).serialize();
            form.append(set.begin(), set.end());
        }
        return form;
    }

    // The preview picture: the summary's thumbnail property as stored, its type, size and
    // picture without the padding after it, which a section moved to UTF-8 writes anew (a
    // picture holds no text, so the section's code page is no part of it).
    std::optional<std::string> thumbnail() const {
        constexpr uint16_t kClipboard = 0x47;
        const auto bytes = summary ? summary->value(kSummaryFormat, kThumbnailId) : std::nullopt;
        if (!bytes)
            return std::nullopt;
        size_t end = bytes->size();
        if (end >= 8 && le::get16(bytes->data()) == kClipboard)
            end = std::min<size_t>(end, 8 + uint64_t{le::get32(&(*bytes)[4])});
        return std::string(bytes->begin(), bytes->begin() + static_cast<ptrdiff_t>(end));
    }
};

class CfbDocument final : public Document {
  public:
    explicit CfbDocument(std::shared_ptr<const SourceFile> file) : contents_(std::move(file)) {}
    Family family() const override { return Family::CompoundFile; }
    bool holds(Property property) const override {
        return property == Property::HyperlinkBase || placeOf(property).has_value();
    }
    Kind kind() const override { return contents_.kind; }

  private:
    const SourceFile& file() const override { return contents_.file->file(); }
    std::optional<std::string> storedValue(Property property) const override {
        return contents_.stored(property);
    }
    const CustomProperties& storedCustomProperties() const override {
        return contents_.custom.properties();
    }
    bool holdsCustomPart() const override { return contents_.custom.present(); }
    void checkCustom(const std::string& name, const CustomValue& value) const override {
        contents_.custom.check(name, value, contents_.newSectionCodePage());
    }
    std::optional<std::string> formOf(Property property) const override {
        return contents_.form(property);
    }
    std::optional<std::string> storedThumbnail() const override { return contents_.thumbnail(); }
    std::optional<std::string> storedCustomPart() const override { return contents_.customPart(); }
    // The last-saved date is written from staged() like any property.
    void write(OutputFile& out, std::chrono::system_clock::time_point) const override {
        contents_.file->write(out, streams());
    }
    std::unique_ptr<Document> reopen(std::shared_ptr<const SourceFile> written) const override {
        return std::make_unique<CfbDocument>(std::move(written));
    }
    void adopt(Document&& saved) override {
        contents_ = std::move(static_cast<CfbDocument&>(saved).contents_);
    }

    // The property streams as the staged values make them: only those that change.
    std::map<std::u16string, Bytes> streams() const {
        for (const auto& [property, value] : staged()) {
            if (!value || restored().contains(property))
                continue;  // a value put back as it was stored needs no spelling
            if (value->find('\0') != std::string::npos)
                fail(Error::SaveFailed, engine::format(_("the %s contains a null character, which "
                                                         "the file format cannot store"),
                                                       propertyInWords(property)));
            if (!isUtf8(*value))
                fail(Error::SaveFailed, engine::format(_("the %s is not valid UTF-8 text"),
                                                       propertyInWords(property)));
        }
        std::optional<PropertySet> summary;
        std::optional<PropertySet> docSummary;
        // The set to change, copied from the file's (or made anew) on first use.
        const auto edit = [&](const Fmtid& format) -> PropertySet& {
            const bool first = &format == &kSummaryFormat;
            std::optional<PropertySet>& copy = first ? summary : docSummary;
            if (!copy)
                copy = (first ? contents_.summary : contents_.docSummary)
                           .value_or(PropertySet::empty());
            return *copy;
        };
        std::optional<UserDefined::LinkBaseChange> linkBase;
        for (const auto& [property, value] : staged()) {
            // What stays as it is keeps its bytes; an empty value where there is none is
            // written, so that it reads back as given.
            if (!changes(property) && !(value && !contents_.stored(property)))
                continue;
            const auto form = restored().find(property);
            if (property == Property::HyperlinkBase) {
                linkBase = UserDefined::LinkBaseChange{
                    value, form != restored().end() ? std::optional(form->second) : std::nullopt};
                continue;
            }
            const auto place = placeOf(property);
            if (!place)
                continue;
            PropertySet& set = edit(*place->format);
            if (form != restored().end())
                set.restore(*place->format, place->id, form->second);
            else if (!value)
                set.remove(*place->format, place->id);
            else if (propertyType(property) == PropertyType::Text)
                set.setText(*place->format, place->id, *value, std::string(propertyName(property)));
            else
                set.setFiletime(*place->format, place->id, ticks(property, *value));
        }
        if (const auto picture = stagedThumbnail()) {
            if (*picture)
                edit(kSummaryFormat).restoreValue(kSummaryFormat, kThumbnailId, **picture);
            else
                edit(kSummaryFormat).remove(kSummaryFormat, kThumbnailId);
        }
        const bool customChanges =
            linkBase.has_value() ||
            (dropsCustomPart() ? contents_.custom.present()
                               : std::ranges::any_of(stagedCustom(), [&](const auto& s) {
                                     return s.second || contents_.custom.present();
                                 }));
        if (customChanges) {
            PropertySet& set = edit(kDocSummaryFormat);
            contents_.custom.apply(set, stagedCustom(), linkBase, contents_.newSectionCodePage());
            // Taken out only when nothing is left in it: neither the hyperlink base nor the
            // document's own reserved entries.
            if (dropsCustomPart() &&
                std::ranges::all_of(set.properties(kUserDefinedFormat), [](const auto& p) {
                    return p.first == kDictionaryId || p.first == kCodePageId;
                }))
                set.removeSection(kUserDefinedFormat);
            if (restoredCustomPart())
                putBackCustomPart(set, *restoredCustomPart());
        }
        std::map<std::u16string, Bytes> streams;
        if (summary)
            streams[kSummaryStream] = summary->serialize();
        if (docSummary)
            streams[kDocSummaryStream] = docSummary->serialize();
        return streams;
    }

    // Puts back the user-defined section as `form` holds it, byte for byte (or takes it out
    // when the file had none), when it holds what is staged: the custom properties, the
    // hyperlink base, and the same as the file now of everything else in the section. Each
    // property as written one by one stays otherwise.
    void putBackCustomPart(PropertySet& set, const std::string& form) const {
        const auto damaged = [] {
            fail(Error::SaveFailed,
                 _("a property as stored before cannot be put back (its record is damaged)"));
        };
        if (form.empty() || (form[0] != kWithStream && form[0] != kWithoutStream))
            damaged();
        std::optional<PropertySet> held;
        UserDefined part;
        try {
            if (form.size() > 1) {
                held = PropertySet::parse(Bytes(form.begin() + 1, form.end()),
                                          N_("document summary information"));
                part = UserDefined(*held, N_("document summary information"));
            }
        } catch (const FormatError&) {
            damaged();
        }
        if (part.properties() != customProperties() ||
            part.linkBase() != value(Property::HyperlinkBase) ||
            part.kept() != contents_.custom.kept())
            return;
        if (held)
            set.takeSection(*held, kUserDefinedFormat);
        else
            set.removeSection(kUserDefinedFormat);
    }

    // The FILETIME of a date or an editing time, refused when the format cannot hold it.
    static uint64_t ticks(Property property, const std::string& value) {
        if (propertyType(property) == PropertyType::Minutes) {
            if (const auto ticks = ticksOfMinutes(value))
                return *ticks;
            fail(Error::SaveFailed,
                 engine::format(_("the %s is not a whole number of minutes a compound file holds"),
                                propertyInWords(property)));
        }
        if (const auto ticks = ticksOf(value))
            return *ticks;
        fail(Error::SaveFailed,
             engine::format(_("the %s is not a date a compound file holds: one from "
                              "1601-01-01T00:00:01Z on, spelled as 2026-12-24T09:30:00Z"),
                            propertyInWords(property)));
    }

    Contents contents_;
};

}  // namespace

std::unique_ptr<Document> open(std::shared_ptr<const SourceFile> file) {
    return std::make_unique<CfbDocument>(std::move(file));
}

}  // namespace engine::cfb

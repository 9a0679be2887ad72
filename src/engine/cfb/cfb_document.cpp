#include <algorithm>
#include <map>
#include <optional>

#include "engine/cfb/cfb_document.h"
#include "engine/cfb/compound_file.h"
#include "engine/cfb/property_set.h"
#include "engine/cfb/user_defined.h"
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
constexpr uint32_t kLastSavedId = 13;
constexpr uint32_t kEncryptedToken = 0xF3D1C4DF;
// Property sets are small; a huge one is a broken or hostile file, not one to load.
constexpr uint64_t kMaxPropertyStream = 16 << 20;

struct Place {
    const Fmtid& format;
    uint32_t id;
};

Place placeOf(Property property) {
    switch (property) {
        case Property::Title:
            return {kSummaryFormat, 2};
        case Property::Subject:
            return {kSummaryFormat, 3};
        case Property::Author:
            return {kSummaryFormat, 4};
        case Property::Keywords:
            return {kSummaryFormat, 5};
        case Property::Comments:
            return {kSummaryFormat, 6};
        case Property::Category:
            return {kDocSummaryFormat, 2};
        case Property::Manager:
            return {kDocSummaryFormat, 14};
        case Property::Company:
            return {kDocSummaryFormat, 15};
        default:
            break;
    }
    return {kSummaryFormat, 2};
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

    std::optional<std::string> stored(Property property) const {
        Place place = placeOf(property);
        const auto& set = &place.format == &kSummaryFormat ? summary : docSummary;
        if (!set || !set->has(place.format, place.id))
            return std::nullopt;
        return set->text(place.format, place.id);
    }

    std::optional<std::string> form(Property property) const {
        Place place = placeOf(property);
        const auto& set = &place.format == &kSummaryFormat ? summary : docSummary;
        if (!set || !set->has(place.format, place.id))
            return std::nullopt;
        return set->storedForm(place.format, place.id);
    }
};

// FILETIME: 100-nanosecond ticks since 1601-01-01 UTC.
uint64_t filetimeOf(std::chrono::system_clock::time_point t) {
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>;
    constexpr int64_t kFrom1601To1970 = 11'644'473'600LL * 10'000'000LL;
    int64_t ticks = std::chrono::duration_cast<Ticks>(t.time_since_epoch()).count();
    return static_cast<uint64_t>(std::max<int64_t>(0, ticks + kFrom1601To1970));
}

class CfbDocument final : public Document {
  public:
    explicit CfbDocument(std::shared_ptr<const SourceFile> file) : contents_(std::move(file)) {}
    Family family() const override { return Family::CompoundFile; }
    bool holds(Property property) const override {
        return static_cast<size_t>(property) < kMainProperties.size();
    }
    Kind kind() const override { return contents_.kind; }

  private:
    const SourceFile& file() const override { return contents_.file->file(); }
    std::optional<std::string> storedValue(Property property) const override {
        return holds(property) ? contents_.stored(property) : std::nullopt;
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
    void write(OutputFile& out, std::chrono::system_clock::time_point savedAt) const override {
        contents_.file->write(out, streamsFor(savedAt));
    }
    std::unique_ptr<Document> reopen(std::shared_ptr<const SourceFile> written) const override {
        return std::make_unique<CfbDocument>(std::move(written));
    }
    void adopt(Document&& saved) override {
        contents_ = std::move(static_cast<CfbDocument&>(saved).contents_);
    }

    // The property streams as the staged values make them.
    std::map<std::u16string, Bytes> streamsFor(
        std::chrono::system_clock::time_point savedAt) const {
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
        std::map<std::u16string, Bytes> streams;
        PropertySet summary = contents_.summary.value_or(PropertySet::empty());
        std::optional<PropertySet> docSummary;
        for (const auto& [property, value] : staged()) {
            Place place = placeOf(property);
            PropertySet* set = &summary;
            if (&place.format != &kSummaryFormat) {
                if (!docSummary && !value && !contents_.docSummary)
                    continue;  // nothing there to remove
                if (!docSummary)
                    docSummary = contents_.docSummary.value_or(PropertySet::empty());
                set = &*docSummary;
            }
            if (const auto form = restored().find(property); form != restored().end())
                set->restore(place.format, place.id, form->second);
            else if (value)
                set->setText(place.format, place.id, *value, std::string(propertyName(property)));
            else
                set->remove(place.format, place.id);
        }
        const bool customChanges = dropsCustomPart()
                                       ? contents_.custom.present()
                                       : std::ranges::any_of(stagedCustom(), [&](const auto& s) {
                                             return s.second || contents_.custom.present();
                                         });
        if (customChanges) {
            if (!docSummary)
                docSummary = contents_.docSummary.value_or(PropertySet::empty());
            if (dropsCustomPart())
                docSummary->removeSection(kUserDefinedFormat);
            else
                contents_.custom.apply(*docSummary, stagedCustom(), contents_.newSectionCodePage());
        }
        summary.setFiletime(kSummaryFormat, kLastSavedId, filetimeOf(savedAt));
        streams[kSummaryStream] = summary.serialize();
        if (docSummary)
            streams[kDocSummaryStream] = docSummary->serialize();

        return streams;
    }

    Contents contents_;
};

}  // namespace

std::unique_ptr<Document> open(std::shared_ptr<const SourceFile> file) {
    return std::make_unique<CfbDocument>(std::move(file));
}

}  // namespace engine::cfb

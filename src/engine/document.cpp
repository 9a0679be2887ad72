/*
 * Opens a file by its first bytes and hands it to the opener of its family, and carries out a
 * save: the staged values are reduced to whether they change the file, the new file is written
 * and, through the check given to replaceFile, read back and compared property by property before
 * the document adopts it. The map staged_ holds pending changes until a save writes them or finds
 * they change nothing.
 */
#include "engine/document.h"

#include <array>
#include <cstring>

#include "engine/errors.h"
#include "engine/ooxml/zip_format.h"

namespace engine {

namespace {

constexpr std::array<unsigned char, 4> kZipLocalHeader = {'P', 'K', 3, 4};
constexpr std::array<unsigned char, 4> kZipEmptyArchive = {'P', 'K', 5, 6};
constexpr std::array<unsigned char, 8> kCompoundFileSignature = {0xD0, 0xCF, 0x11, 0xE0,
                                                                 0xA1, 0xB1, 0x1A, 0xE1};

template <size_t N>
bool startsWith(const std::array<unsigned char, 8>& head, size_t length,
                const std::array<unsigned char, N>& magic) {
    // A file shorter than the signature never matches, even though head is zero-filled beyond what
    // was read.
    return length >= N && std::memcmp(head.data(), magic.data(), N) == 0;
}

}  // namespace

bool changesAnything(const Staged& staged,
                     const std::function<std::optional<std::string>(Property)>& stored) {
    for (const auto& [property, value] : staged) {
        const std::optional<std::string> now = stored(property);
        // A set value is compared with the stored one, or "" when none is stored, so setting "" on
        // an absent property is no change; a removal is a change only when a value is stored.
        if (value ? *value != now.value_or("") : now.has_value())
            return true;
    }
    return false;
}

std::optional<std::string> Document::value(Property property) const {
    auto staged = staged_.find(property);
    // A staged entry, passed through asStored, takes precedence over the value the file holds.
    return staged != staged_.end() ? asStored(property, staged->second) : storedValue(property);
}

std::string_view kindName(Kind kind) {
    switch (kind) {
        case Kind::Presentation:
            return "presentation";
        case Kind::Text:
            return "text";
        case Kind::Spreadsheet:
            return "spreadsheet";
        case Kind::Drawing:
            return "drawing";
    }
    return "presentation";
}

std::string_view kindInWords(Kind kind) {
    switch (kind) {
        case Kind::Presentation:
            return "a presentation";
        case Kind::Text:
            return "a text document";
        case Kind::Spreadsheet:
            return "a spreadsheet";
        case Kind::Drawing:
            return "a drawing";
    }
    return "a presentation";
}

std::string_view kindNoun(Kind kind) {
    // "document" for Text, where "text" alone would not name a thing; the tool name for the other
    // kinds.
    return kind == Kind::Text ? "document" : kindName(kind);
}

bool Document::save(std::chrono::system_clock::time_point savedAt,
                    const BeforeReplace& beforeReplace, FolderFlusher& flusher) {
    Staged asWritten;
    // Each staged property is recorded as value() gives it, which is both the input of the change
    // test and what the read-back must find.
    for (const auto& [property, ignored] : staged_)
        asWritten[property] = value(property);
    if (!changesAnything(asWritten, [this](Property p) { return storedValue(p); })) {
        // With nothing to change, the staging is dropped and no file is written.
        staged_.clear();
        return false;
    }
    std::unique_ptr<Document> saved;
    replaceFile(
        file(), [&](OutputFile& out) { write(out, savedAt); },
        [&](std::shared_ptr<const SourceFile> written) {
            try {
                saved = reopen(std::move(written));
            } catch (const FormatError& e) {
                fail(Error::SaveFailed,
                     "the new file could not be read back (" + e.description() + ")");
            }
            // Every property is checked, not only the staged ones, so a write that disturbed an
            // untouched value fails too.
            for (Property p : kAllProperties) {
                const auto staged = asWritten.find(p);
                if (saved->stored(p) !=
                    (staged != asWritten.end() ? staged->second : storedValue(p)))
                    fail(Error::SaveFailed, "the new file did not read back the " +
                                                std::string(propertyName(p)) + " as written");
            }
        },
        beforeReplace, flusher);
    // The checked file is now the one under the name, so further saves start from it.
    adopt(std::move(*saved));
    staged_.clear();
    return true;
}

std::unique_ptr<Document> openDocument(const std::string& path) {
    std::shared_ptr<const SourceFile> file = SourceFile::open(path);
    std::array<unsigned char, 8> head{};
    const size_t length = file->readUpTo(0, head.data(), head.size());
    // Both zip signatures lead to the central directory, which decides between an OpenDocument
    // package and Office Open XML.
    if (startsWith(head, length, kZipLocalHeader) || startsWith(head, length, kZipEmptyArchive)) {
        ooxml::zip::Directory directory = ooxml::zip::readDirectory(*file);
        return odf::isPackage(directory) ? odf::open(std::move(file), std::move(directory))
                                         : ooxml::open(std::move(file), std::move(directory));
    }
    if (startsWith(head, length, kCompoundFileSignature))
        return cfb::open(std::move(file));
    if (odf::looksLikeXml(head.data(), length))
        return odf::openFlat(std::move(file));
    // Tried last: a zip archive found at the end of a file that did not start with one means other
    // data comes before it.
    if (ooxml::zip::endsWithArchive(*file))
        fail(Error::UnknownFormat,
             "the file cannot be edited (other data precedes its zip package, "
             "as in a self-extracting archive)");
    fail(Error::UnknownFormat,
         "the file is not an office document (it is neither a zip package, a compound file nor "
         "an OpenDocument XML file)");
}

std::unique_ptr<Document> openPresentation(const std::string& path) {
    std::unique_ptr<Document> document = openDocument(path);
    // A document that opens but is not a presentation is refused, with its kind named in the
    // message.
    if (document->kind() != Kind::Presentation)
        fail(Error::NotAPresentation, "the file is not a presentation (it is " +
                                          std::string(kindInWords(document->kind())) + ")");
    return document;
}

}  // namespace engine

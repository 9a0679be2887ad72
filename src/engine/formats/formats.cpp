/*
 * Chooses a family for a file by its first eight bytes at most, reading it through one SourceFile
 * that is then handed on. Either zip signature leads to the package directory, which decides
 * between OpenDocument and OOXML. The compound-file signature leads to cfb, and a start that looks
 * like XML leads to flat OpenDocument. A file matching none of these is refused with the likeliest
 * reason. openPresentation opens any document first and then refuses other kinds.
 */
#include "engine/formats/formats.h"

#include <array>
#include <cstring>

#include "engine/cfb/cfb_document.h"
#include "engine/core/errors.h"
#include "engine/odf/odf_document.h"
#include "engine/ooxml/ooxml_document.h"
#include "engine/zip/archive.h"

namespace engine {

namespace {

constexpr std::array<unsigned char, 4> kZipLocalHeader = {'P', 'K', 3, 4};
constexpr std::array<unsigned char, 4> kZipEmptyArchive = {'P', 'K', 5, 6};
constexpr std::array<unsigned char, 8> kCompoundFileSignature = {0xD0, 0xCF, 0x11, 0xE0,
                                                                 0xA1, 0xB1, 0x1A, 0xE1};

// A head shorter than the magic never matches, so a three-byte file is not mistaken for a zip
// package.
template <size_t N>
bool startsWith(const std::array<unsigned char, 8>& head, size_t length,
                const std::array<unsigned char, N>& magic) {
    return length >= N && std::memcmp(head.data(), magic.data(), N) == 0;
}

// A worksheet or workbook of Excel 4.0 or older is a bare BIFF stream, not a compound file: it
// starts with a BOF record of BIFF2, 3 or 4 (or of the later form with a version field below
// BIFF5's) whose sheet type is one those versions define.
bool isOldSpreadsheet(const std::array<unsigned char, 8>& head, size_t length) {
    if (length < 8)
        return false;
    // Little-endian: the bytes 0x09 0x02 at `at` read as 0x0209.
    const auto field = [&](size_t at) {
        return static_cast<uint16_t>(head[at] | head[at + 1] << 8);
    };
    const uint16_t opcode = field(0), size = field(2), version = field(4), type = field(6);
    const bool bof = opcode == 0x0009 || opcode == 0x0209 || opcode == 0x0409 ||
                     (opcode == 0x0809 && version < 0x0500);
    const bool sheetType = type == 0x0010 || type == 0x0020 || type == 0x0040 || type == 0x0100;
    // All three must hold; a record length field outside 4 to 16 rejects the file even when the
    // opcode matches.
    return bof && size >= 4 && size <= 16 && sheetType;
}

}  // namespace

std::unique_ptr<Document> openDocument(const std::string& path) {
    std::shared_ptr<const SourceFile> file = SourceFile::open(path);
    // Zero-filled so that a short file leaves defined bytes; `length` says how many were actually
    // read.
    std::array<unsigned char, 8> head{};
    const size_t length = file->readUpTo(0, head.data(), head.size());
    if (startsWith(head, length, kZipLocalHeader) || startsWith(head, length, kZipEmptyArchive)) {
        zip::Directory directory = zip::readDirectory(*file);
        return odf::isPackage(directory) ? odf::open(std::move(file), std::move(directory))
                                         : ooxml::open(std::move(file), std::move(directory));
    }
    if (startsWith(head, length, kCompoundFileSignature))
        return cfb::open(std::move(file));
    if (odf::looksLikeXml(head.data(), length))
        return odf::openFlat(std::move(file));
    // Reached only when no supported format matched, so this test and the next only choose the
    // reason for refusing.
    if (isOldSpreadsheet(head, length))
        fail(
            Error::TooOld,
            "the file is a spreadsheet of Excel 4.0 or older, whose format Quorvane does not edit");
    if (zip::endsWithArchive(*file))
        fail(Error::UnknownFormat,
             "the file cannot be edited (other data precedes its zip package, "
             "as in a self-extracting archive)");
    fail(Error::UnknownFormat,
         "the file is not an office document (it is neither a zip package, a compound file nor "
         "an OpenDocument XML file)");
}

std::unique_ptr<Document> openPresentation(const std::string& path) {
    std::unique_ptr<Document> document = openDocument(path);
    // The kind is known only after a full open, so errors from opening come before this refusal.
    if (document->kind() != Kind::Presentation)
        fail(Error::NotEditable, "the file is not a presentation (it is " +
                                     std::string(kindInWords(document->kind())) + ")");
    return document;
}

}  // namespace engine

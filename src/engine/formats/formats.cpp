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

template <size_t N>
bool startsWith(const std::array<unsigned char, 8>& head, size_t length,
                const std::array<unsigned char, N>& magic) {
    return length >= N && std::memcmp(head.data(), magic.data(), N) == 0;
}

}  // namespace

std::unique_ptr<Document> openDocument(const std::string& path) {
    std::shared_ptr<const SourceFile> file = SourceFile::open(path);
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
    if (document->kind() != Kind::Presentation)
        fail(Error::NotEditable, "the file is not a presentation (it is " +
                                          std::string(kindInWords(document->kind())) + ")");
    return document;
}

}  // namespace engine

#pragma once

#include <cstddef>
#include <memory>

#include "engine/document/document.h"
#include "engine/zip/archive.h"

namespace engine::odf {

// An OpenDocument package (.odp .odt .ods .odg and their templates); `directory` is the file's,
// as zip::readDirectory() read it.
std::unique_ptr<Document> open(std::shared_ptr<const SourceFile> file, zip::Directory directory);
// The single-file XML form (.fodp .fodt .fods .fodg).
std::unique_ptr<Document> openFlat(std::shared_ptr<const SourceFile> file);
// Whether a zip archive's directory carries an OpenDocument `mimetype` or manifest and no
// content types of the zip family.
bool isPackage(const zip::Directory& directory);
// Whether the file's first bytes can start an XML document: a byte-order mark or "<" after
// optional white space.
bool looksLikeXml(const unsigned char* head, size_t length);

}  // namespace engine::odf

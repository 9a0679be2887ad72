#pragma once

#include <cstddef>

#include "engine/file_io.h"

// How an OpenDocument file is told from the other families (the documents themselves are
// opened by engine::odf::open and openFlat, in engine/document.h).
namespace engine::odf {

// A zip archive that carries an OpenDocument `mimetype` or manifest and no content types of
// the zip family. Throws FormatError (Damaged) when its directory cannot be read.
bool isPackage(const SourceFile& file);
// Whether the file's first bytes can start an XML document: a byte-order mark or "<" after
// optional white space.
bool looksLikeXml(const unsigned char* head, size_t length);

}  // namespace engine::odf

#pragma once

#include <memory>
#include <string>

#include "engine/document/document.h"

namespace engine {

// Opens a document of any family and kind by content, not by name: the file is reached
// once, and everything later reads that one descriptor. Throws FormatError with the reason.
std::unique_ptr<Document> openDocument(const std::string& path);
// The same, for a caller that takes presentations only: another kind is refused
// (NotEditable) with the kind it is.
std::unique_ptr<Document> openPresentation(const std::string& path);

}  // namespace engine

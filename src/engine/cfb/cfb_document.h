#pragma once

#include <memory>

#include "engine/document/document.h"

namespace engine::cfb {

// A compound file with a "PowerPoint Document", "WordDocument", "Workbook" or "Book" stream
// (.ppt .pps .pot .doc .dot .xls .xlt).
std::unique_ptr<Document> open(std::shared_ptr<const SourceFile> file);

}  // namespace engine::cfb

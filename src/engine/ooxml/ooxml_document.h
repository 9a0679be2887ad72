#pragma once

#include <memory>

#include "engine/document/document.h"
#include "engine/zip/archive.h"

namespace engine::ooxml {

// A zip package whose main part is a presentation, word-processing document or spreadsheet
// (.pptx .docx .xlsx .xlsb and their macro-enabled and template forms). `directory` is the
// file's, as zip::readDirectory() read it: the caller that chose the family has it already.
std::unique_ptr<Document> open(std::shared_ptr<const SourceFile> file, zip::Directory directory);

}  // namespace engine::ooxml

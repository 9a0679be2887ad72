#pragma once

#include <string_view>

namespace engine {

// The three families of files, told apart by their container.
enum class Family { OfficeOpenXml, CompoundFile, OpenDocument };
// What a document is, whatever its family.
enum class Kind { Presentation, Text, Spreadsheet, Drawing };

// "presentation", "text", "spreadsheet", "drawing": the names the tool prints and reads.
std::string_view kindName(Kind kind);
// "a presentation", "a text document", ...: the kind in a sentence, in the user's language.
const char* kindInWords(Kind kind);
// That a file of the kind is encrypted, or signed, in the user's language.
const char* encryptedReason(Kind kind);
const char* signedReason(Kind kind);

}  // namespace engine

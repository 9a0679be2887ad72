#include "engine/core/kind.h"

namespace engine {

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
    return kind == Kind::Text ? "document" : kindName(kind);
}

}  // namespace engine

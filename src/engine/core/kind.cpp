#include "engine/core/kind.h"

#include "engine/core/translation.h"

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

const char* kindInWords(Kind kind) {
    switch (kind) {
        case Kind::Presentation:
            return _("a presentation");
        case Kind::Text:
            return _("a text document");
        case Kind::Spreadsheet:
            return _("a spreadsheet");
        case Kind::Drawing:
            return _("a drawing");
    }
    return _("a presentation");
}

// Whole sentences for each kind, since a language may need other words around each noun.
const char* encryptedReason(Kind kind) {
    switch (kind) {
        case Kind::Presentation:
            return _("the presentation is encrypted with a password");
        case Kind::Text:
            return _("the document is encrypted with a password");
        case Kind::Spreadsheet:
            return _("the spreadsheet is encrypted with a password");
        case Kind::Drawing:
            return _("the drawing is encrypted with a password");
    }
    return _("the presentation is encrypted with a password");
}

const char* signedReason(Kind kind) {
    switch (kind) {
        case Kind::Presentation:
            return _(
                "the presentation is digitally signed, and changing it would break the "
                "signature");
        case Kind::Text:
            return _(
                "the document is digitally signed, and changing it would break the "
                "signature");
        case Kind::Spreadsheet:
            return _(
                "the spreadsheet is digitally signed, and changing it would break the "
                "signature");
        case Kind::Drawing:
            return _(
                "the drawing is digitally signed, and changing it would break the "
                "signature");
    }
    return _("the presentation is digitally signed, and changing it would break the signature");
}

}  // namespace engine

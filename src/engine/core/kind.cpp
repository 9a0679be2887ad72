/*
 * Maps each Kind to its fixed tool name and, through one table of English sentences marked with
 * N_, to text translated only when asked for, so the language in force at the call decides the
 * words.
 */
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
    // Reached only for a value outside the enumerators, which the switch does not cover; such a
    // value reads as a presentation.
    return "presentation";
}

namespace {

// What messages say of each kind, as whole sentences, since a language may need other words
// around each noun; translated where they are shown.
struct KindTexts {
    const char* inWords;
    const char* encrypted;
    const char* signedNote;
};

const KindTexts& textsOf(Kind kind) {
    // Indexed by the Kind's numeric value, so each row must sit at its Kind's position; a new Kind
    // needs a row here in the same place.
    static constexpr KindTexts texts[] = {
        // in the order of Kind
        {N_("a presentation"), N_("the presentation is encrypted with a password"),
         N_("the presentation is digitally signed, and changing it would break the signature")},
        {N_("a text document"), N_("the document is encrypted with a password"),
         N_("the document is digitally signed, and changing it would break the signature")},
        {N_("a spreadsheet"), N_("the spreadsheet is encrypted with a password"),
         N_("the spreadsheet is digitally signed, and changing it would break the signature")},
        {N_("a drawing"), N_("the drawing is encrypted with a password"),
         N_("the drawing is digitally signed, and changing it would break the signature")},
    };
    return texts[static_cast<size_t>(kind)];
}

}  // namespace

const char* kindInWords(Kind kind) {
    // The table keeps English keys; the translation happens here, at each call.
    return _(textsOf(kind).inWords);
}

const char* encryptedReason(Kind kind) {
    return _(textsOf(kind).encrypted);
}

const char* signedReason(Kind kind) {
    return _(textsOf(kind).signedNote);
}

}  // namespace engine

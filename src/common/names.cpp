/*
 * Turns a built-in property into its caption in the user's language.
 */
#include "common/names.h"

#include <QCoreApplication>
#include <array>

QString PropertyCaption(engine::Property property) {
    // Indexed by the property's underlying value, so the entries must follow the order of
    // engine::Property; the marker only records each text for translators and leaves the English
    // in the array.
    static constexpr std::array<const char*, engine::kEveryProperty.size()> kCaptions = {
        QT_TRANSLATE_NOOP("Property", "Title"),
        QT_TRANSLATE_NOOP("Property", "Subject"),
        QT_TRANSLATE_NOOP("Property", "Author"),
        QT_TRANSLATE_NOOP("Property", "Manager"),
        QT_TRANSLATE_NOOP("Property", "Company"),
        QT_TRANSLATE_NOOP("Property", "Category"),
        QT_TRANSLATE_NOOP("Property", "Keywords"),
        QT_TRANSLATE_NOOP("Property", "Comments"),
        QT_TRANSLATE_NOOP("Property", "Last saved by"),
        QT_TRANSLATE_NOOP("Property", "Revision"),
        QT_TRANSLATE_NOOP("Property", "Created"),
        QT_TRANSLATE_NOOP("Property", "Last saved"),
        QT_TRANSLATE_NOOP("Property", "Last printed"),
        QT_TRANSLATE_NOOP("Property", "Status"),
        QT_TRANSLATE_NOOP("Property", "Language"),
        QT_TRANSLATE_NOOP("Property", "Identifier"),
        QT_TRANSLATE_NOOP("Property", "Version"),
        QT_TRANSLATE_NOOP("Property", "Template"),
        QT_TRANSLATE_NOOP("Property", "Hyperlink base"),
        QT_TRANSLATE_NOOP("Property", "Editing time"),
        QT_TRANSLATE_NOOP("Property", "Application"),
    };
    // Translated when called, in the same "Property" context the markers use, so a caption with no
    // translation shows in English.
    return QCoreApplication::translate("Property", kCaptions[static_cast<size_t>(property)]);
}

#include "common/names.h"

#include <QCoreApplication>
#include <array>

QString PropertyCaption(engine::Property property) {
    static constexpr std::array<const char*, engine::kMainProperties.size()> kCaptions = {
        QT_TRANSLATE_NOOP("Property", "Title"),    QT_TRANSLATE_NOOP("Property", "Subject"),
        QT_TRANSLATE_NOOP("Property", "Author"),   QT_TRANSLATE_NOOP("Property", "Manager"),
        QT_TRANSLATE_NOOP("Property", "Company"),  QT_TRANSLATE_NOOP("Property", "Category"),
        QT_TRANSLATE_NOOP("Property", "Keywords"), QT_TRANSLATE_NOOP("Property", "Comments"),
    };
    return QCoreApplication::translate("Property", kCaptions[static_cast<size_t>(property)]);
}

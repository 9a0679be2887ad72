/*
 * Installs the program's translation for a locale and, only if that loads, Qt's base translation,
 * keeping both for the object's lifetime. It also supplies the session locale and finds the
 * translations folder.
 */
#include "platform/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

namespace platform {

Translations::Translations(const QLocale& locale, const QString& folder) {
    // Loads files named like quorvane_de.qm. A translator is kept only when both loading and
    // installing succeed, so the destructor removes only installed ones.
    const auto install = [&](const QString& name, const QString& from) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(locale, name, QStringLiteral("_"), from) ||
            !QCoreApplication::installTranslator(translator.get()))
            return false;
        installed_.push_back(std::move(translator));
        return true;
    };
    translated_ = install(QStringLiteral("quorvane"), folder);
    // Qt's texts only beside the program's own: a window half in one language and half in
    // another reads worse than one in English.
    if (translated_)
        install(QStringLiteral("qtbase"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

// Each translator is removed before the vector destroys it.
Translations::~Translations() {
    for (const auto& translator : installed_)
        QCoreApplication::removeTranslator(translator.get());
}

QLocale userLocale() {
    return QLocale::system();
}

// For example, "/usr/lib/quorvane" without a "translations" folder gives
// "/usr/share/quorvane/translations" after cleanPath.
QString translationsFolder(const QString& programFolder) {
    const QString beside = programFolder + QStringLiteral("/translations");
    if (QFileInfo(beside).isDir())
        return beside;
    return QDir::cleanPath(programFolder + QStringLiteral("/../../share/quorvane/translations"));
}

}  // namespace platform

#include "platform/translations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "engine/core/translation.h"

namespace platform {

Translations::Translations(const QLocale& locale, const QString& folder) {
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

void translateEngineReasons(const QString& programFolder, const Translations& windows,
                            const QLocale& locale) {
    engine::bindTranslations(programFolder.toStdString());
    // Qt takes the language from LANG even where the C library lacks that locale and stays in
    // "C", where gettext translates nothing. C.UTF-8 with LANGUAGE gives it the windows' one.
    const char* messages = std::setlocale(LC_MESSAGES, nullptr);
    if (windows.translated() && messages &&
        (std::strcmp(messages, "C") == 0 || std::strcmp(messages, "POSIX") == 0) &&
        std::setlocale(LC_MESSAGES, "C.UTF-8"))
        ::setenv("LANGUAGE", locale.name().toUtf8().constData(), 0);
}

Translations::~Translations() {
    for (const auto& translator : installed_)
        QCoreApplication::removeTranslator(translator.get());
}

QLocale userLocale() {
    return QLocale::system();
}

QString translationsFolder(const QString& programFolder) {
    const QString beside = programFolder + QStringLiteral("/translations");
    if (QFileInfo(beside).isDir())
        return beside;
    return QDir::cleanPath(programFolder + QStringLiteral("/../../share/quorvane/translations"));
}

}  // namespace platform

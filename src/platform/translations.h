#pragma once

#include <QLocale>
#include <QString>
#include <memory>
#include <vector>

class QTranslator;

namespace platform {

// The windows in the user's language: while an object lives, the program's translation for
// `locale` (LANG and the LC_ variables give the system's) is installed, with Qt's own for the
// buttons of its dialogs. English, the language of the source texts, needs none, and a
// language without a translation stays English.
class Translations {
  public:
    Translations(const QLocale& locale, const QString& folder);
    ~Translations();
    Translations(const Translations&) = delete;
    Translations& operator=(const Translations&) = delete;

    // Whether the program's own translation was found.
    bool translated() const { return translated_; }

  private:
    std::vector<std::unique_ptr<QTranslator>> installed_;
    bool translated_ = false;
};

// The language of the user's session, as LANGUAGE, LC_ALL, LC_MESSAGES and LANG give it.
QLocale userLocale();

// Where the program's translations are: "translations" beside the program in a build, and
// share/quorvane/translations of the tree that an installed program's lib/quorvane is in.
QString translationsFolder(const QString& programFolder);

}  // namespace platform

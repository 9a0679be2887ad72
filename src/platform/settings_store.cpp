#include "platform/settings_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <optional>

#include "platform/runtime_errors.h"

namespace platform {

namespace {

// The file's lines as they stand, CR LF and LF alike, so that a save changes one line and keeps
// every other one; a missing file has none.
QStringList readLines(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    // Opening a named pipe would wait for a writer, at start-up.
    if (!info.isFile())
        raise(Error::PermissionDenied,
              QCoreApplication::translate(
                  "SettingsStore",
                  "The settings file \"%1\" cannot be read: it is not a regular file")
                  .arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        raise(Error::PermissionDenied,
              QCoreApplication::translate("SettingsStore",
                                          "The settings file \"%1\" cannot be read: %2")
                  .arg(path, file.errorString()));
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();  // the end of the last line
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    return lines;
}

// A key or value without the blanks around it: hand-edited profile files put spaces and tabs
// around "=", and they do not count.
QStringView withoutBlanks(QStringView text) {
    const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (!text.isEmpty() && blank(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && blank(text.back()))
        text.chop(1);
    return text;
}

// The section that a line opens, if it is a section header ("[name]").
std::optional<QString> sectionOf(const QString& line) {
    const QStringView text = QStringView(line).trimmed();
    if (text.size() < 2 || !text.startsWith(u'[') || !text.endsWith(u']'))
        return std::nullopt;
    return text.sliced(1, text.size() - 2).toString();
}

// Where a key stands in the lines: the line of its entry, or -1, and the line after which a
// new entry of the section goes, its last entry or header (-1 when the section is missing).
struct Place {
    qsizetype entry = -1;
    qsizetype sectionEnd = -1;
};

Place find(const QStringList& lines, const QString& section, const QString& key) {
    Place place;
    bool inSection = false;
    bool inFirstBlock = false;  // a section may stand twice; new entries join the first
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (const std::optional<QString> opened = sectionOf(lines[i])) {
            inSection = *opened == section;
            inFirstBlock = inSection && place.sectionEnd < 0;
            if (inFirstBlock)
                place.sectionEnd = i;
            continue;
        }
        const qsizetype equals = lines[i].indexOf(u'=');
        if (!inSection || equals <= 0)
            continue;
        if (withoutBlanks(QStringView(lines[i]).left(equals)) == key) {
            place.entry = i;
            return place;
        }
        if (inFirstBlock)
            place.sectionEnd = i;
    }
    return place;
}

[[noreturn]] void failWrite(const QString& path, const QString& reason) {
    raise(Error::PathFileAccess,
          QCoreApplication::translate("SettingsStore",
                                      "The settings file \"%1\" cannot be written: %2")
              .arg(path, reason));
}

}  // namespace

QString escapeIniValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // Blanks at either end are escaped too, since reading drops them.
        const bool endBlank = c == u' ' && (i == 0 || i == value.size() - 1);
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F || endBlank)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

QString unescapeIniValue(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\' && i + 1 < text.size() && text[i + 1] == u'\\') {
            out += u'\\';
            ++i;
        } else if (text[i] == u'\\' && i + 3 < text.size() && text[i + 1] == u'x') {
            bool ok = false;
            const ushort code = text.mid(i + 2, 2).toUShort(&ok, 16);
            if (!ok) {
                out += text[i];
                continue;
            }
            out += QChar(code);
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

IniSettingsStore::IniSettingsStore(QString configHome) : configHome_(std::move(configHome)) {
    if (configHome_.isEmpty())
        configHome_ = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome_.isEmpty())
        configHome_ = QDir::homePath() + QStringLiteral("/.config");
}

QString IniSettingsStore::filePath(const QString& appName) const {
    return configHome_ + u'/' + appName + u'/' + appName + QStringLiteral(".ini");
}

QString IniSettingsStore::getSetting(const QString& appName, const QString& section,
                                     const QString& key, const QString& defaultValue) {
    const QStringList lines = readLines(filePath(appName));
    const qsizetype entry = find(lines, section, key).entry;
    if (entry < 0)
        return defaultValue;
    return unescapeIniValue(
        withoutBlanks(QStringView(lines[entry]).sliced(lines[entry].indexOf(u'=') + 1)).toString());
}

void IniSettingsStore::saveSetting(const QString& appName, const QString& section,
                                   const QString& key, const QString& value) {
    const QString path = filePath(appName);
    if (!QDir().mkpath(QFileInfo(path).path()))
        failWrite(path, QCoreApplication::translate("SettingsStore", "its folder cannot be made"));
    QStringList lines = readLines(path);
    const Place place = find(lines, section, key);
    const QString entry = key + u'=' + escapeIniValue(value);
    if (place.entry >= 0) {
        lines[place.entry] = entry;
    } else if (place.sectionEnd >= 0) {
        lines.insert(place.sectionEnd + 1, entry);
    } else {
        lines << u'[' + section + u']' << entry;
    }

    // Written beside the file and renamed over it, so that a crash never leaves half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        failWrite(path, file.errorString());
    file.write((lines.join(u'\n') + u'\n').toUtf8());
    if (!file.commit())
        failWrite(path, file.errorString());
}

}  // namespace platform

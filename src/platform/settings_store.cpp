#include "platform/settings_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <cerrno>

#include "platform/runtime_errors.h"

namespace platform {

namespace {

struct Entry {
    QString section, key, value;
};

QString header(const QString& section) {
    return u'[' + section + u']';
}

// Reads every entry of the file; a missing file holds none.
QList<Entry> readEntries(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        raise(Error::PermissionDenied, QStringLiteral("The settings file \"%1\" cannot be read: %2")
                                         .arg(path, file.errorString()));
    QList<Entry> entries;
    QString section;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const auto equals = line.indexOf(u'=');
        if (equals > 0)
            entries.append({section, line.left(equals), unescapeIniValue(line.mid(equals + 1))});
    }
    return entries;
}

[[noreturn]] void failWrite(const QString& path, int err) {
    raise(err == EACCES || err == EPERM ? Error::PermissionDenied : Error::PathFileAccess,
          QStringLiteral("The settings file \"%1\" cannot be written: %2")
              .arg(path, QString::fromLocal8Bit(strerror(err))));
}

// Writes beside the file and renames over it, so that a crash never leaves half a file.
void writeAtomically(const QString& path, const QByteArray& content) {
    const QByteArray target = QFile::encodeName(path);
    QByteArray temp = target + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);  // created with mode 0600
    if (fd < 0)
        failWrite(path, errno);
    const char* data = content.constData();
    qsizetype left = content.size();
    int err = 0;
    while (left > 0 && err == 0) {
        ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno != EINTR)
            err = errno;
        else if (n > 0)
            data += n, left -= n;
    }
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && ::rename(temp.constData(), target.constData()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp.constData());
        failWrite(path, err);
    }
}

}  // namespace

QString escapeIniValue(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (QChar c : value) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7F)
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
    for (const Entry& e : readEntries(filePath(appName)))
        if (e.section == section && e.key == key)
            return e.value;
    return defaultValue;
}

void IniSettingsStore::saveSetting(const QString& appName, const QString& section,
                                   const QString& key, const QString& value) {
    const QString path = filePath(appName);
    if (!QDir().mkpath(QFileInfo(path).path()))
        failWrite(path, EACCES);
    QList<Entry> entries = readEntries(path);
    auto it = std::find_if(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.section == section && e.key == key; });
    if (it != entries.end())
        it->value = value;
    else
        entries.append({section, key, value});

    // Sections keep the order of their first appearance.
    QStringList sections;
    for (const Entry& e : entries)
        if (!sections.contains(e.section))
            sections.append(e.section);
    QString text;
    for (const QString& s : sections) {
        text += header(s) + u'\n';
        for (const Entry& e : entries)
            if (e.section == s)
                text += e.key + u'=' + escapeIniValue(e.value) + u'\n';
    }
    writeAtomically(path, text.toUtf8());
}

}  // namespace platform

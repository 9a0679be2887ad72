#include "platform/current_properties.h"

#include <sys/stat.h>

#include <QCache>

#include "engine/document.h"
#include "engine/errors.h"
#include "engine/file_io.h"
#include "engine/property.h"
#include "platform/filesystem.h"

namespace platform {

namespace {

// What tells one version of a file from another: the engine's identity, and the time of
// its last change of any kind.
struct Identity {
    engine::FileIdentity file;
    timespec changed;

    bool operator==(const Identity& other) const {
        return file == other.file && changed.tv_sec == other.changed.tv_sec &&
               changed.tv_nsec == other.changed.tv_nsec;
    }
};

size_t qHash(const Identity& identity, size_t seed = 0) {
    return qHashMulti(seed, identity.file.device, identity.file.inode, identity.file.size,
                      identity.file.modified.tv_nsec);
}

// A hostile file may hold a property, or have a name, with line breaks of any kind; each
// shows on one line, and a property's value at a bounded length.
constexpr qsizetype kShownCharacters = 200;

QString withoutBreaks(QString text) {
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return text;
}

QString oneLine(const std::string& text) {
    QString line = withoutBreaks(QString::fromStdString(text));
    if (line.size() > kShownCharacters)
        line = line.left(kShownCharacters) + u'\u2026';
    return line;
}

QString propertyLines(const std::string& path) {
    try {
        const std::unique_ptr<engine::Document> document = engine::openDocument(path);
        QString lines;
        for (const engine::Property property : engine::kAllProperties) {
            const std::string_view name = engine::propertyName(property);
            lines += u'\n' + QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())) +
                     QStringLiteral(": ") + oneLine(document->property(property));
        }
        return lines;
    } catch (const engine::RuntimeError& e) {
        return QStringLiteral("\nCannot be read: ") + oneLine(e.description());
    } catch (const std::exception& e) {
        return QStringLiteral("\nCannot be read: ") + oneLine(e.what());
    }
}

}  // namespace

struct CurrentProperties::Cache {
    QCache<Identity, QString> lines{256};
};

CurrentProperties::CurrentProperties() : cache_(std::make_unique<Cache>()) {}
CurrentProperties::~CurrentProperties() = default;

QString CurrentProperties::describe(const QString& path) {
    const std::string native = fs::nativePath(path);
    const QString shownPath = withoutBreaks(path);
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        ++reads_;
        return shownPath + propertyLines(native);  // says why
    }
    // Anything but a regular file is refused by the engine's open without being opened.
    const Identity identity{engine::FileIdentity::of(st), st.st_ctim};
    if (const QString* known = cache_->lines.object(identity))
        return shownPath + *known;
    ++reads_;
    auto* lines = new QString(propertyLines(native));
    const QString text = shownPath + *lines;
    cache_->lines.insert(identity, lines);
    return text;
}

}  // namespace platform

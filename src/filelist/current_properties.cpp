#include "filelist/current_properties.h"

#include <QCache>

#include "engine/core/errors.h"
#include "engine/core/property.h"
#include "engine/formats/formats.h"
#include "engine/io/file_io.h"
#include "platform/filesystem.h"

// Versions key the cache of what each file read.
namespace platform::fs {
size_t qHash(const FileVersion& version, size_t seed = 0) {
    return qHashMulti(seed, version.file.device, version.file.inode, version.file.size,
                      version.file.modified.tv_nsec);
}
}  // namespace platform::fs

namespace {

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
    QCache<platform::fs::FileVersion, QString> lines{256};
};

CurrentProperties::CurrentProperties() : cache_(std::make_unique<Cache>()) {}
CurrentProperties::~CurrentProperties() = default;

QString CurrentProperties::describe(const QString& path) {
    const std::string native = platform::fs::nativePath(path);
    const QString shownPath = withoutBreaks(path);
    const std::optional<platform::fs::FileVersion> version = platform::fs::versionOf(path);
    if (!version) {
        ++reads_;
        return shownPath + propertyLines(native);  // says why
    }
    // Anything but a regular file is refused by the engine's open without being opened.
    if (const QString* known = cache_->lines.object(*version))
        return shownPath + *known;
    ++reads_;
    auto* lines = new QString(propertyLines(native));
    const QString text = shownPath + *lines;
    cache_->lines.insert(*version, lines);
    return text;
}

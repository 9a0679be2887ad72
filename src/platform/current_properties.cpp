#include "platform/current_properties.h"

#include <sys/stat.h>

#include <QCache>
#include <QFile>
#include <tuple>

#include "engine/document.h"
#include "engine/errors.h"
#include "engine/property.h"

namespace platform {

namespace {

// What tells one version of a file from another.
struct Identity {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;

    bool operator==(const Identity& other) const {
        const auto fields = [](const Identity& i) {
            return std::tuple(i.device, i.inode, i.size, i.modified.tv_sec, i.modified.tv_nsec,
                              i.changed.tv_sec, i.changed.tv_nsec);
        };
        return fields(*this) == fields(other);
    }
};

size_t qHash(const Identity& identity, size_t seed = 0) {
    return qHashMulti(seed, identity.device, identity.inode, identity.size,
                      identity.modified.tv_nsec);
}

// A hostile file may hold a property of any length or with line breaks; each shows on one
// line of bounded length.
constexpr qsizetype kShownCharacters = 200;

QString oneLine(const std::string& text) {
    QString line = QString::fromStdString(text);
    for (QChar& c : line)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u' ';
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
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        ++reads_;
        return path + propertyLines(native.toStdString());  // says why
    }
    // Anything but a regular file is refused by the engine's open without being opened.
    const Identity identity{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    if (const QString* known = cache_->lines.object(identity))
        return path + *known;
    ++reads_;
    auto* lines = new QString(propertyLines(native.toStdString()));
    const QString text = path + *lines;
    cache_->lines.insert(identity, lines);
    return text;
}

}  // namespace platform

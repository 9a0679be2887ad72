#include "filelist/current_properties.h"

#include <QCache>
#include <QCoreApplication>
#include <algorithm>

#include "common/names.h"
#include "engine/core/errors.h"
#include "engine/core/property.h"
#include "engine/document/document.h"
#include "engine/formats/formats.h"
#include "engine/io/file_io.h"
#include "engine/save/safe_save.h"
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

QString refusal(const std::string& reason) {
    return u'\n' + QCoreApplication::translate("CurrentProperties", "Cannot be changed: %1")
                       .arg(oneLine(reason));
}

// What one read of a file found: its property lines, or why the run would refuse to open
// it, in the engine's words, as the run opens it (a presentation or nothing).
struct Reading {
    QString lines;
    bool opened = false;
};

Reading propertyLines(const std::string& path) {
    try {
        return {PropertyLines(*engine::openPresentation(path)), true};
    } catch (const engine::RuntimeError& e) {
        return {refusal(e.description())};
    } catch (const std::exception& e) {
        return {refusal(e.what())};
    }
}

// Why the run's save would refuse to replace a file it could open ("" when it would not):
// asked each time, since a lock file, or a change of permissions, leaves the file as it was.
QString saveRefusal(const std::string& path) {
    try {
        engine::checkReplaceable(*engine::SourceFile::open(path));
        return {};
    } catch (const engine::RuntimeError& e) {
        return refusal(e.description());
    } catch (const std::exception& e) {
        return refusal(e.what());
    }
}

}  // namespace

QString PropertyLines(const engine::Document& document) {
    const auto line = [](const QString& caption, const QString& value) {
        return QCoreApplication::translate("CurrentProperties", "%1: %2").arg(caption, value);
    };
    QString lines;
    for (const engine::Property property : engine::kEveryProperty) {
        const std::string value = document.property(property);
        const bool main =
            std::ranges::find(engine::kMainProperties, property) != engine::kMainProperties.end();
        if (!main && value.empty())
            continue;
        const QString shown =
            engine::propertyType(property) == engine::PropertyType::Minutes
                ? QCoreApplication::translate("CurrentProperties", "%1 min").arg(oneLine(value))
                : oneLine(value);
        lines += u'\n' + line(PropertyCaption(property), shown);
    }
    const engine::CustomProperties custom = document.customProperties();
    if (!custom.empty())
        lines += u'\n' + QCoreApplication::translate("CurrentProperties", "Custom properties:");
    for (const auto& [name, value] : custom)
        lines += QStringLiteral("\n  ") + line(oneLine(name), oneLine(value.text));
    return lines;
}

struct CurrentProperties::Cache {
    QCache<platform::fs::FileVersion, Reading> readings{256};
};

CurrentProperties::CurrentProperties() : cache_(std::make_unique<Cache>()) {}
CurrentProperties::~CurrentProperties() = default;

QString CurrentProperties::describe(const QString& path) {
    const std::string native = platform::fs::nativePath(path);
    const QString shownPath = withoutBreaks(path);
    const std::optional<platform::fs::FileVersion> version = platform::fs::versionOf(path);
    // Anything but a regular file is refused by the engine's open without being opened.
    const Reading* reading = version ? cache_->readings.object(*version) : nullptr;
    Reading fresh;
    if (!reading) {
        ++reads_;
        fresh = propertyLines(native);
        reading = &fresh;
        if (version)
            cache_->readings.insert(*version, new Reading(fresh));
    }
    // A file the run cannot open says so instead of its properties; one that it cannot replace
    // says so above them.
    return shownPath + (reading->opened ? saveRefusal(native) : QString()) + reading->lines;
}

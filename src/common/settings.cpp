/*
 * Reads and writes per-user values through the current platform's settings store, always under the
 * fixed application name and section.
 */
#include "common/settings.h"

#include "platform/platform.h"

namespace Settings {

QString Read(const QString& key, const QString& defaultValue) {
    return platform::current().settings->getSetting(AppName, Section, key, defaultValue);
}

void Write(const QString& key, const QString& value) {
    platform::current().settings->saveSetting(AppName, Section, key, value);
}

}  // namespace Settings

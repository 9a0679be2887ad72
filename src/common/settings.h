#pragma once

#include <QString>

// The program's per-user values: application "Kestrine", section "Quorvane".
namespace Settings {
inline const QString AppName = QStringLiteral("Kestrine");
inline const QString Section = QStringLiteral("Quorvane");

// The keys.
inline const QString Snapshot = QStringLiteral("Snapshot");      // the recorded sample files
inline const QString Extension = QStringLiteral("Extension");    // Add All's last extension
inline const QString LastFolder = QStringLiteral("LastFolder");  // Add All's last folder

QString Read(const QString& key, const QString& defaultValue);
void Write(const QString& key, const QString& value);
}  // namespace Settings

#pragma once

#include <QString>

// The program's per-user values: application "Kestrine", section "Quorvane".
namespace Settings {
inline const QString AppName = QStringLiteral("Kestrine");
inline const QString Section = QStringLiteral("Quorvane");

QString Read(const QString& key, const QString& defaultValue);
void Write(const QString& key, const QString& value);
}  // namespace Settings

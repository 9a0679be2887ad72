#pragma once

#include <QString>

// The text the program calls itself by: captions, settings section, message titles.
inline const QString DisplayName = QStringLiteral("Quorvane");

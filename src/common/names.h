#pragma once

#include <QString>

#include "engine/core/property.h"

// The text the program calls itself by: captions, settings section, message titles.
inline const QString DisplayName = QStringLiteral("Quorvane");

// A built-in property's name as the windows show it, in the user's language ("Title").
QString PropertyCaption(engine::Property property);

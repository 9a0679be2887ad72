#pragma once

#include <QString>

// The part of a path after its last separator; the whole path when it has none.
QString FileNameOfPath(const QString& path);

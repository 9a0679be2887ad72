#pragma once

#include <QString>

// True when the path's last-modification time can be read. Never fails.
bool FileExists(const QString& path);

/*
 * Passes file-existence checks straight through to the platform filesystem layer.
 */
#include "common/files.h"

#include "platform/filesystem.h"

bool FileExists(const QString& path) {
    return platform::fs::exists(path);
}

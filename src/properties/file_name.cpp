/*
 * Takes the text after the path's last '/', or the whole path.
 */
#include "properties/file_name.h"

QString FileNameOfPath(const QString& path) {
    return path.mid(path.lastIndexOf(u'/') + 1);
}

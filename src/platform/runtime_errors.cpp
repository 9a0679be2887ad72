#include "platform/runtime_errors.h"

namespace platform {

QString standardDescription(int number) {
    switch (number) {
        case Err::FileNotFound:
            return QStringLiteral("File not found");
        case Err::PermissionDenied:
            return QStringLiteral("Permission denied");
        case Err::PathFileAccess:
            return QStringLiteral("Path/File access error");
        case Err::PathNotFound:
            return QStringLiteral("Path not found");
        case Err::InvalidPicture:
            return QStringLiteral("Invalid picture");
        case Err::CantCreateObject:
            return QStringLiteral("ActiveX component can't create object");
        case Err::BufferTooSmall:
            return QStringLiteral(
                "The FileName buffer is too small to store the selected "
                "file name(s).");
        default:
            return QStringLiteral("Application-defined or object-defined error");
    }
}

void raise(int number, const QString& description) {
    throw RuntimeError(number, description.toStdString());
}

QString descriptionOf(const RuntimeError& error) {
    return QString::fromStdString(error.description());
}

}  // namespace platform

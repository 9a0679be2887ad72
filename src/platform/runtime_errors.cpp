#include "platform/runtime_errors.h"

#include "engine/core/translation.h"

namespace platform {

QString standardDescription(int number) {
    // The table's texts are whole literals, so each ends with a NUL.
    return QString::fromUtf8(engine::_(engine::errorRow(number).text.data()));
}

void raise(Error code, const QString& description, int systemError) {
    throw RuntimeError(static_cast<int>(code), description.toStdString(), systemError);
}

void raiseErrno(int err, engine::PathKind kind) {
    const Error code = engine::errorForErrno(err, kind);
    raise(code, standardDescription(code), err);
}

QString descriptionOf(const RuntimeError& error) {
    return QString::fromStdString(error.description());
}

}  // namespace platform

#include "platform/runtime_errors.h"

namespace platform {

QString standardDescription(int number) {
    const std::string_view text = engine::errorRow(number).text;
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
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

#pragma once

#include <QString>

#include "engine/core/errors.h"

namespace platform {

using engine::Error;
using engine::RuntimeError;

// The standard text of a run-time error number ("File not found" for 53, ...).
QString standardDescription(int number);
inline QString standardDescription(Error code) {
    return standardDescription(static_cast<int>(code));
}

[[noreturn]] void raise(Error code, const QString& description, int systemError = 0);
[[noreturn]] inline void raise(Error code) {
    raise(code, standardDescription(code));
}

// Raises the run-time error that a failed system call's errno means for a file or folder,
// with its standard text and the errno.
[[noreturn]] void raiseErrno(int err, engine::PathKind kind);

QString descriptionOf(const RuntimeError& error);

}  // namespace platform

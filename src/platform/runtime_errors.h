#pragma once

#include <QString>

#include "engine/runtime_error.h"

namespace platform {

using engine::RuntimeError;

// The run-time error numbers that the program tests for or raises itself.
namespace Err {
inline constexpr int FileNotFound = 53;
inline constexpr int PermissionDenied = 70;
inline constexpr int PathFileAccess = 75;
inline constexpr int PathNotFound = 76;
inline constexpr int InvalidPicture = 481;
inline constexpr int CantCreateObject = 429;
inline constexpr int BufferTooSmall = 20476;
}  // namespace Err

// The usual description of a run-time error number ("File not found" for 53, ...).
QString standardDescription(int number);

[[noreturn]] void raise(int number, const QString& description);
[[noreturn]] inline void raise(int number) {
    raise(number, standardDescription(number));
}

QString descriptionOf(const RuntimeError& error);

}  // namespace platform

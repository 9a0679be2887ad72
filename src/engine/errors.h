#pragma once

#include <string>

#include "engine/runtime_error.h"

namespace engine {

// Every reason the engine can give, declared once. Each reason has its own number so that
// scripts and tests can tell them apart; the first two are the classic file errors.
enum class Error : int {
    FileNotFound = 53,
    PermissionDenied = 70,
    UnknownFormat = 31001,     // neither a zip package nor a compound file
    Damaged = 31002,           // the container or a property part cannot be read
    NotAPresentation = 31003,  // a package or compound file holding another kind of document
    Encrypted = 31004,
    Signed = 31005,
    TooOld = 31006,  // a presentation from before PowerPoint 97
    UnknownProperty = 31010,
    SaveFailed = 31020,
    NoActivePresentation = 31030,
    ServerGone = 31040,  // a member called after the application quit
};

// What the format code throws: the reason in plain words, without the operation and file
// name, which the automation layer adds ("Presentations.Open : Quorvane cannot open ...").
class FormatError : public RuntimeError {
  public:
    FormatError(Error code, const std::string& reason)
        : RuntimeError(static_cast<int>(code), reason) {}
    Error code() const noexcept { return static_cast<Error>(number()); }
};

[[noreturn]] inline void fail(Error code, const std::string& reason) {
    throw FormatError(code, reason);
}

// Maps an errno from opening or reading a file to the matching reason.
[[noreturn]] void failFromErrno(int err, const std::string& what);

}  // namespace engine

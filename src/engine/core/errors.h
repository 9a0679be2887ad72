#pragma once

#include <string>
#include <string_view>

#include "engine/core/runtime_error.h"

namespace engine {

// Every error number the program raises or tests for, engine and windows alike. The
// numbers below 31000 are the classic run-time errors; the engine's own reasons follow,
// each with its own number so that scripts and tests can tell them apart.
enum class Error : int {
    InvalidProcedureCall = 5,
    SubscriptOutOfRange = 9,
    FileNotFound = 53,
    PermissionDenied = 70,
    PathFileAccess = 75,
    PathNotFound = 76,
    ObjectNotSet = 91,
    InvalidFileFormat = 321,
    CantCreateObject = 429,
    AutomationError = 440,  // a failure the automation server gives no number for
    InvalidPicture = 481,
    BufferTooSmall = 20476,
    UnknownFormat = 31001,  // not an office document of any family this program knows
    Damaged = 31002,        // the container or a property part cannot be read
    NotEditable = 31003,    // an office document of a kind this program does not edit,
                            // or of another kind than the caller takes
    Encrypted = 31004,
    Signed = 31005,
    TooOld = 31006,  // a document from before the 97 binary formats
    UnknownProperty = 31010,
    SaveFailed = 31020,
    ChangedWhileSaving = 31021,  // another program or run replaced the file during a save
    NoActivePresentation = 31030,
    ServerGone = 31040,       // a member called after the application quit
    ChangedSinceRun = 31050,  // undo finds a file that is no longer what its run wrote
};

// One row of the error table: the number, its standard text, and whether an error of this
// number that a failed system call caused ends its description with the system's reason.
struct ErrorRow {
    Error code;
    std::string_view text;
    bool carriesErrno;
};

// The table's row for `number`; an unknown number gets a row with the text for
// application-defined errors.
const ErrorRow& errorRow(int number);
inline const ErrorRow& errorRow(Error code) {
    return errorRow(static_cast<int>(code));
}

// What a failed system call's errno means for what it was called on.
enum class PathKind {
    File,
    Folder,
    Document,  // a file opened as a document: anything unexpected means damaged
};
Error errorForErrno(int err, PathKind kind);

// What the format code throws: the reason in plain words, without the operation and file
// name, which the automation layer adds ("Presentations.Open : Quorvane cannot open ...").
class FormatError : public RuntimeError {
  public:
    FormatError(Error code, const std::string& reason, int systemError = 0)
        : RuntimeError(static_cast<int>(code), reason, systemError) {}
};

[[noreturn]] inline void fail(Error code, const std::string& reason, int systemError = 0) {
    throw FormatError(code, reason, systemError);
}

// Fails with the reason for an errno from opening or reading a document; `what` is the
// operation, "open" or "read".
[[noreturn]] void failFromErrno(int err, const std::string& what);

}  // namespace engine

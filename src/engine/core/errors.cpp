#include "engine/core/errors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace engine {

namespace {

constexpr std::array kErrorTable = {
    ErrorRow{Error::InvalidProcedureCall, "Invalid procedure call or argument", false},
    ErrorRow{Error::SubscriptOutOfRange, "Subscript out of range", false},
    ErrorRow{Error::FileNotFound, "File not found", false},
    ErrorRow{Error::PermissionDenied, "Permission denied", false},
    ErrorRow{Error::PathFileAccess, "Path/File access error", false},
    ErrorRow{Error::PathNotFound, "Path not found", false},
    ErrorRow{Error::ObjectNotSet, "Object variable or With block variable not set", false},
    ErrorRow{Error::InvalidFileFormat, "Invalid file format", false},
    ErrorRow{Error::CantCreateObject, "ActiveX component can't create object", false},
    ErrorRow{Error::AutomationError, "Automation error", false},
    ErrorRow{Error::InvalidPicture, "Invalid picture", false},
    ErrorRow{Error::BufferTooSmall,
             "The FileName buffer is too small to store the selected file name(s).", false},
    ErrorRow{Error::UnknownFormat, "The file is not an office document Quorvane knows", false},
    ErrorRow{Error::Damaged, "The file is damaged", true},
    ErrorRow{Error::NotEditable, "The file is not a document Quorvane edits", false},
    ErrorRow{Error::Encrypted, "The document is encrypted", false},
    ErrorRow{Error::Signed, "The document is digitally signed", false},
    ErrorRow{Error::TooOld, "The document is older than the 97 format", false},
    ErrorRow{Error::UnknownProperty, "No such built-in document property", false},
    ErrorRow{Error::SaveFailed, "The file could not be saved", true},
    ErrorRow{Error::ChangedWhileSaving, "The file was changed while it was being saved", false},
    ErrorRow{Error::NoActivePresentation, "No presentation is open", false},
    ErrorRow{Error::ServerGone, "The application has quit", false},
    ErrorRow{Error::ChangedSinceRun, "The file was changed since the run", false},
};

constexpr ErrorRow kApplicationDefined{Error{}, "Application-defined or object-defined error",
                                       false};

std::string describe(int number, const std::string& description, int systemError) {
    if (systemError == 0 || !errorRow(number).carriesErrno)
        return description;
    return description + " (" + std::strerror(systemError) + ")";
}

}  // namespace

const ErrorRow& errorRow(int number) {
    const auto row = std::ranges::find(kErrorTable, number,
                                       [](const ErrorRow& r) { return static_cast<int>(r.code); });
    return row == kErrorTable.end() ? kApplicationDefined : *row;
}

RuntimeError::RuntimeError(int number, const std::string& description, int systemError)
    : std::runtime_error(describe(number, description, systemError)),
      number_(number),
      systemError_(systemError) {}

Error errorForErrno(int err, PathKind kind) {
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            return kind == PathKind::Folder ? Error::PathNotFound : Error::FileNotFound;
        case EACCES:
        case EPERM:
            return Error::PermissionDenied;
        case EISDIR:
            return kind == PathKind::Document ? Error::UnknownFormat : Error::PathFileAccess;
        default:
            return kind == PathKind::Document ? Error::Damaged : Error::PathFileAccess;
    }
}

void failFromErrno(int err, const std::string& what) {
    const Error code = errorForErrno(err, PathKind::Document);
    if (err == ENOTDIR)
        fail(code, "a part of its path is not a folder", err);
    if (err == ELOOP)
        fail(Error::FileNotFound, "its path goes through too many symbolic links", err);
    if (err == ENAMETOOLONG)
        fail(Error::FileNotFound, "its name or path is too long", err);
    switch (code) {
        case Error::FileNotFound:
            fail(code, "the file does not exist", err);
        case Error::PermissionDenied:
            fail(code, "permission to " + what + " the file was denied", err);
        case Error::UnknownFormat:
            fail(code, "it is a folder, not a file", err);
        default:
            fail(code, "the file could not be " + (what == "open" ? "opened" : what), err);
    }
}

}  // namespace engine

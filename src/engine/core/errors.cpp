/*
 * Maps error numbers to their standard texts and turns failed system calls into the engine's
 * FormatError. errorRow searches kErrorTable and falls back to a generic row, and RuntimeError's
 * constructor asks describe whether that row wants the system's reason appended. errorForErrno
 * picks a number for an errno according to the kind of path that failed. failFromErrno pairs that
 * number with a reason in plain words and throws.
 */
#include "engine/core/errors.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "engine/core/translation.h"

namespace engine {

namespace {

// Only the Damaged and SaveFailed rows set carriesErrno, so only those two errors append the
// system's text for errno.
constexpr std::array kErrorTable = {
    ErrorRow{Error::InvalidProcedureCall, N_("Invalid procedure call or argument"), false},
    ErrorRow{Error::SubscriptOutOfRange, N_("Subscript out of range"), false},
    ErrorRow{Error::FileNotFound, N_("File not found"), false},
    ErrorRow{Error::PermissionDenied, N_("Permission denied"), false},
    ErrorRow{Error::PathFileAccess, N_("Path/File access error"), false},
    ErrorRow{Error::PathNotFound, N_("Path not found"), false},
    ErrorRow{Error::ObjectNotSet, N_("Object variable or With block variable not set"), false},
    ErrorRow{Error::InvalidFileFormat, N_("Invalid file format"), false},
    ErrorRow{Error::CantCreateObject, N_("ActiveX component can't create object"), false},
    ErrorRow{Error::AutomationError, N_("Automation error"), false},
    ErrorRow{Error::InvalidPicture, N_("Invalid picture"), false},
    ErrorRow{Error::BufferTooSmall,
             N_("The FileName buffer is too small to store the selected file name(s)."), false},
    ErrorRow{Error::UnknownFormat, N_("The file is not an office document Quorvane knows"), false},
    ErrorRow{Error::Damaged, N_("The file is damaged"), true},
    ErrorRow{Error::NotEditable, N_("The file is not a document Quorvane edits"), false},
    ErrorRow{Error::Encrypted, N_("The document is encrypted"), false},
    ErrorRow{Error::Signed, N_("The document is digitally signed"), false},
    ErrorRow{Error::TooOld, N_("The document is older than the 97 format"), false},
    ErrorRow{Error::UnknownProperty, N_("No such built-in document property"), false},
    ErrorRow{Error::SaveFailed, N_("The file could not be saved"), true},
    ErrorRow{Error::ChangedWhileSaving, N_("The file was changed while it was being saved"), false},
    ErrorRow{Error::NoActivePresentation, N_("No presentation is open"), false},
    ErrorRow{Error::ServerGone, N_("The application has quit"), false},
    ErrorRow{Error::ChangedSinceRun, N_("The file was changed since the run"), false},
};

// Returned for any number not in the table; its code is Error{}, which is 0, not the number that
// was asked for.
constexpr ErrorRow kApplicationDefined{Error{}, N_("Application-defined or object-defined error"),
                                       false};

// Appends strerror only when an errno was given and the row allows it: SaveFailed with ENOSPC
// reads "reason (<strerror text>)", while FileNotFound with an errno keeps the reason alone.
std::string describe(int number, const std::string& description, int systemError) {
    if (systemError == 0 || !errorRow(number).carriesErrno)
        return description;
    return description + " (" + std::strerror(systemError) + ")";
}

}  // namespace

const ErrorRow& errorRow(int number) {
    // Compares each row's code as an int, so any int can be looked up, including numbers outside
    // the enum.
    const auto row = std::ranges::find(kErrorTable, number,
                                       [](const ErrorRow& r) { return static_cast<int>(r.code); });
    return row == kErrorTable.end() ? kApplicationDefined : *row;
}

// The message is fixed when the exception is built; number_ and systemError_ keep the raw values
// for callers that test them.
RuntimeError::RuntimeError(int number, const std::string& description, int systemError)
    : std::runtime_error(describe(number, description, systemError)),
      number_(number),
      systemError_(systemError) {}

// ENOENT on a folder gives PathNotFound (76) and on a file or document FileNotFound (53); unlisted
// errnos make a document Damaged and any other path a PathFileAccess error.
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
    const bool opening = what == "open";
    // ENOTDIR maps to FileNotFound for a document but has its own reason, so it is tested before
    // the switch.
    if (err == ENOTDIR)
        fail(code, _("a part of its path is not a folder"), err);
    // ELOOP and ENAMETOOLONG would fall to Damaged in errorForErrno; here they are reported as a
    // missing file instead.
    if (err == ELOOP)
        fail(Error::FileNotFound, _("its path goes through too many symbolic links"), err);
    if (err == ENAMETOOLONG)
        fail(Error::FileNotFound, _("its name or path is too long"), err);
    // Each fail throws, so no case falls through to the next; the other errnos reach default as
    // Damaged, which carries errno, so EIO, for one, shows its system text after the reason.
    switch (code) {
        case Error::FileNotFound:
            fail(code, _("the file does not exist"), err);
        case Error::PermissionDenied:
            fail(code,
                 opening ? _("permission to open the file was denied")
                         : _("permission to read the file was denied"),
                 err);
        case Error::UnknownFormat:
            fail(code, _("it is a folder, not a file"), err);
        default:
            fail(code,
                 opening ? _("the file could not be opened") : _("the file could not be read"),
                 err);
    }
}

}  // namespace engine

/*
 * Checks the engine's error table: the standard text for each number, the error chosen from an
 * errno together with the kind of path it was read for, and how a runtime error carries its errno
 * beside its description.
 */
#include "engine/core/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace {

TEST(ErrorTable, GivesEachNumberItsStandardText) {
    EXPECT_EQ(engine::errorRow(engine::Error::FileNotFound).text, "File not found");
    EXPECT_EQ(engine::errorRow(75).text, "Path/File access error");
    // A number with no row of its own falls back to the generic application-defined text.
    EXPECT_EQ(engine::errorRow(12345).text, "Application-defined or object-defined error");
}

TEST(ErrorTable, ReadsAnErrnoForWhatItWasCalledOn) {
    struct Case {
        int err;
        engine::PathKind kind;
        engine::Error expected;
    };
    using engine::Error;
    using engine::PathKind;
    // One errno maps differently by path kind: EISDIR on a document means an unknown format but on
    // a plain file an access error, and EIO damages a document yet is an access error on a folder.
    const Case cases[] = {
        {ENOENT, PathKind::File, Error::FileNotFound},
        {ENOTDIR, PathKind::Folder, Error::PathNotFound},
        {ENOENT, PathKind::Document, Error::FileNotFound},
        {EPERM, PathKind::Document, Error::PermissionDenied},
        {EISDIR, PathKind::Document, Error::UnknownFormat},
        {EISDIR, PathKind::File, Error::PathFileAccess},
        {EIO, PathKind::Document, Error::Damaged},
        {EIO, PathKind::Folder, Error::PathFileAccess},
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::errorForErrno(c.err, c.kind), c.expected) << std::strerror(c.err);
}

// The errno travels as data; only numbers whose row says so name it in their description.
TEST(ErrorTable, CarriesTheErrnoAsData) {
    const engine::RuntimeError damaged(static_cast<int>(engine::Error::Damaged), "reading failed",
                                       EIO);
    EXPECT_EQ(damaged.systemError(), EIO);
    EXPECT_EQ(damaged.description(), std::string("reading failed (") + std::strerror(EIO) + ")");

    // Number 75 keeps its text unchanged while still carrying EIO, whereas Damaged above gets the
    // strerror text appended in parentheses.
    const engine::RuntimeError access(75, "Path/File access error", EIO);
    EXPECT_EQ(access.systemError(), EIO);
    EXPECT_EQ(access.description(), "Path/File access error");

    try {
        engine::failFromErrno(EACCES, "open");
        FAIL() << "no error";
    } catch (const engine::FormatError& e) {
        EXPECT_EQ(e.code(), engine::Error::PermissionDenied);
        EXPECT_EQ(e.systemError(), EACCES);
        EXPECT_EQ(e.description(), "permission to open the file was denied");
    }
}

}  // namespace

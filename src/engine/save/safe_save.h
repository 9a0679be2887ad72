#pragma once

// The safe replace of a file: what a save checks first, and the replace itself. Its parts
// live beside it: metadata (what a copy carries over), temporary_names and new_file (the new
// file, its names and their clean-up), office_lock (LibreOffice's lock file), folder_flush.

#include <functional>
#include <memory>

#include "engine/io/file_io.h"
#include "engine/io/output_file.h"
#include "engine/save/folder_flush.h"
#include "engine/save/temporary_names.h"

namespace engine {

// Called with the identity (device, inode, size, modification time) that the new file will
// have under the original's name, once it is complete, flushed and checked, just before it
// replaces the original. If it throws, nothing is replaced and the error propagates.
using BeforeReplace = std::function<void(const FileIdentity& written)>;

// Refuses, with the reason, a file the user may not or should not change: read-only, not the
// user's to write, marked unchangeable, with several names, or open in LibreOffice. What
// replaceFile checks first; a dry run asks the same.
void checkReplaceable(const SourceFile& original);

// Replaces `original` in its folder without ever risking it, after refusing what
// checkReplaceable refuses, or a file whose owner, access rights or attributes the new file
// could not keep. From before the first check to the rename the original is locked (an
// exclusive open file description lock), so that runs take turns on a file: a run that finds
// it locked waits a few seconds, then refuses.
// `write` fills a new file that no name shows until it is complete. The new file gets the
// original's owner and group, mode, access control list and extended attributes, and file
// attributes, is flushed to disk, and is handed to `verify` open for reading (with the
// original's folder and name). Only if the name still leads to the file that was opened is
// it then renamed over it; else the save fails with Error::ChangedWhileSaving. On any failure
// nothing of the new file is left, the original stays as it was, and a FormatError says why.
// It returns once `flusher` has flushed the folder after the rename.
void replaceFile(const SourceFile& original, const std::function<void(OutputFile&)>& write,
                 const std::function<void(std::shared_ptr<const SourceFile> written)>& verify,
                 const BeforeReplace& beforeReplace, FolderFlusher& flusher = flushAtOnce());

}  // namespace engine

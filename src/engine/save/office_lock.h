#pragma once

// LibreOffice marks a document it has open with a lock file beside it, .~lock.NAME#; changing
// the file under it would be overwritten by its next save, or confuse it.

#include <sys/types.h>

#include "engine/io/file_io.h"

namespace engine {

// Refuses `original` while its office lock file exists, naming who has it open; when the lock
// names this computer and no LibreOffice of that user runs here, the message says the lock is
// left over and can be deleted, with its path.
void refuseIfOpenInOffice(const SourceFile& original);

// Whether a LibreOffice process (soffice.bin, or its launcher soffice) of `user` runs on this
// computer, from /proc; true when /proc cannot be read, as nothing then says otherwise.
bool officeRunsAs(uid_t user);

}  // namespace engine

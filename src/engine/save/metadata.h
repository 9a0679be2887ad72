#pragma once

// What a saved copy carries over from the original: owner and group, mode, access control
// list and extended attributes, and file attributes (chattr).

#include <sys/stat.h>

#include <optional>

namespace engine {

// The chattr attributes of a file, or nullopt where its file system has none.
std::optional<unsigned> fileFlags(int fd);

// Gives the new file `fd` the original's owner and group, first: fchown clears set-id bits.
// Refuses, as not the user's to write, a file whose owner the copy could not keep.
void giveOwner(const struct stat& original, int fd);

// Gives the new file `to` the rest, in this order (a new file may have inherited the
// folder's default ACL): mode, ACL and extended attributes, file attributes. Fails, leaving
// the original alone, with what could not be carried.
void carryMetadata(const struct stat& original, int from, int to, std::optional<unsigned> flags);

}  // namespace engine

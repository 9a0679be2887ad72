#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// Reads up to `length` bytes at `offset`, retrying short reads; returns how many were read,
// fewer only at the end of the file. A read error throws FormatError (Damaged).
size_t readUpTo(int fd, uint64_t offset, unsigned char* into, size_t length);

}  // namespace engine

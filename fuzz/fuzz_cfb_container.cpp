// Compound-file opening, reading and writing: the whole path of a .ppt through the engine,
// saved to memory and opened again.
#include <cstdint>

#include "engine/cfb/cfb_document.h"
#include "memory_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::roundTrip(data, size, [](auto source) { return engine::cfb::open(source); });
    return 0;
}

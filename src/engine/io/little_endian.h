/*
 * Reads and writes unsigned 16-, 32- and 64-bit integers stored lowest byte first, either in place
 * in a raw buffer or appended to the end of a byte vector. Each wider form is built from two
 * halves of the next narrower one, with the low half at the lower address.
 */
#pragma once

#include <cstdint>
#include <vector>

// Little-endian fields, as both container formats and the property sets store them.
namespace engine::le {

inline uint16_t get16(const unsigned char* p) {
    // p[1] is promoted to int before the shift, so the bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t get32(const unsigned char* p) {
    return static_cast<uint32_t>(get16(p)) | static_cast<uint32_t>(get16(p + 2)) << 16;
}
inline uint64_t get64(const unsigned char* p) {
    // Each 32-bit half is widened before the shift by 32, which would be out of range on a 32-bit
    // value.
    return static_cast<uint64_t>(get32(p)) | static_cast<uint64_t>(get32(p + 4)) << 32;
}

inline void set16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void set32(unsigned char* p, uint32_t v) {
    set16(p, static_cast<uint16_t>(v));
    set16(p + 2, static_cast<uint16_t>(v >> 16));
}
inline void set64(unsigned char* p, uint64_t v) {
    set32(p, static_cast<uint32_t>(v));
    set32(p + 4, static_cast<uint32_t>(v >> 32));
}

inline void append16(std::vector<unsigned char>& out, uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
}
inline void append32(std::vector<unsigned char>& out, uint32_t v) {
    append16(out, static_cast<uint16_t>(v));
    append16(out, static_cast<uint16_t>(v >> 16));
}
inline void append64(std::vector<unsigned char>& out, uint64_t v) {
    append32(out, static_cast<uint32_t>(v));
    append32(out, static_cast<uint32_t>(v >> 32));
}

}  // namespace engine::le

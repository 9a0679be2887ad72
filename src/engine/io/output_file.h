#pragma once

#include <cstdint>
#include <vector>

#include "engine/io/file_io.h"

namespace engine {

// Buffered writer over the new file of a save. It writes at its own position, so that ranges
// copied by the kernel can sit between buffered writes. Throws FormatError on any failure.
class OutputFile {
  public:
    explicit OutputFile(int fd);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const void* data, size_t size);
    void write(const std::vector<unsigned char>& bytes) { write(bytes.data(), bytes.size()); }
    // Overwrites bytes already written (a header patched after the data).
    void writeAt(uint64_t offset, const void* data, size_t size);
    // Copies `length` bytes of `source` at `offset`: from memory when the source is held
    // there, else with copy_file_range, so that a file system that can share extents does.
    void copyFrom(const SourceFile& source, uint64_t offset, uint64_t length);
    uint64_t position() const { return position_; }
    void flush();

  private:
    void writeOut(const unsigned char* data, size_t size, uint64_t offset);
    void startWriteback();

    int fd_;
    uint64_t position_ = 0;
    uint64_t flushed_ = 0;        // where the buffer starts
    uint64_t writebackFrom_ = 0;  // what the disk has not yet been asked to write
    std::vector<unsigned char> buffer_;
};

// Fails with the reason for an errno from writing a new file or its folder's entries: no
// space, no permission, a read-only file system, or the system's own words.
[[noreturn]] void failWrite(int err);

}  // namespace engine

/*
 * Writes the new file of a save at explicit offsets. write() gathers small pieces in a 1 MiB
 * buffer and sends large ones straight to the file, copyFrom() moves ranges of a source file from
 * memory or through copy_file_range, and writeAt() patches bytes written earlier. Three offsets
 * are kept: position_ is the logical end, flushed_ is where the buffer begins in the file, and
 * writebackFrom_ is the first byte not yet handed to sync_file_range. Every write errno becomes a
 * FormatError through failWrite().
 */
#include "engine/io/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/core/errors.h"
#include "engine/core/seams.h"

namespace engine {

namespace {

constexpr size_t kBufferSize = 1 << 20;
// How much is written before the disk is asked to start on it: the final flush then waits for
// the last step only, not for the whole file.
constexpr uint64_t kWritebackStep = 8 << 20;

// A test's chance to fail a write that would end at `end`.
void injectedWriteFault(uint64_t end) {
    // The check runs before any byte moves, so an injected failure leaves every offset unchanged.
    if (const int err = seams::writeError(end))
        failWrite(err);
}

}  // namespace

// Full disk, quota, permission and read-only errors get their own message; any other errno falls
// through to the generic message with the errno attached.
void failWrite(int err) {
    if (err == ENOSPC || err == EDQUOT)
        fail(Error::SaveFailed, "there is not enough space on the disk");
    if (err == EACCES || err == EPERM)
        fail(Error::PermissionDenied, "permission to write in the file's folder was denied");
    if (err == EROFS)
        fail(Error::PermissionDenied, "the file is on a read-only file system");
    fail(Error::SaveFailed, "writing the new file failed", err);
}

OutputFile::OutputFile(int fd) : fd_(fd) {
    buffer_.reserve(kBufferSize);
}

void OutputFile::writeOut(const unsigned char* data, size_t size, uint64_t offset) {
    while (size > 0) {
        // pwrite may write fewer bytes than asked, so the loop advances by what was written until
        // nothing is left, retrying on EINTR.
        ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failWrite(errno);
        }
        data += n;
        offset += static_cast<uint64_t>(n);
        size -= static_cast<size_t>(n);
    }
}

void OutputFile::startWriteback() {
    // A hint is sent only after at least 8 MiB have gathered since the last one, so with 1 MiB
    // flushes it goes out on every eighth flush.
    if (flushed_ - writebackFrom_ < kWritebackStep)
        return;
    // Only a hint: the fsync that ends every save waits for the data and reports any failure.
    ::sync_file_range(fd_, static_cast<off_t>(writebackFrom_),
                      static_cast<off_t>(flushed_ - writebackFrom_), SYNC_FILE_RANGE_WRITE);
    writebackFrom_ = flushed_;
}

void OutputFile::flush() {
    if (buffer_.empty())
        return;
    writeOut(buffer_.data(), buffer_.size(), flushed_);
    flushed_ += buffer_.size();
    buffer_.clear();
    startWriteback();
    seams::duringWrite();
}

void OutputFile::write(const void* data, size_t size) {
    injectedWriteFault(position_ + size);
    const auto* bytes = static_cast<const unsigned char*>(data);
    // A piece that would not fit beside the buffered bytes sends them out first, so bytes reach
    // the file in order.
    if (buffer_.size() + size > kBufferSize)
        flush();
    // The buffer is always empty here for a piece of 1 MiB or more: any buffered bytes would have
    // pushed the sum past kBufferSize and been flushed.
    if (size >= kBufferSize) {
        writeOut(bytes, size, flushed_);
        flushed_ += size;
        startWriteback();
    } else {
        buffer_.insert(buffer_.end(), bytes, bytes + size);
    }
    position_ += size;
}

void OutputFile::writeAt(uint64_t offset, const void* data, size_t size) {
    // Flushing first stops a later flush from writing the buffered copy of these bytes over the
    // patch.
    flush();
    writeOut(static_cast<const unsigned char*>(data), size, offset);
}

void OutputFile::copyFrom(const SourceFile& source, uint64_t offset, uint64_t length) {
    // Compared as length > size - offset so that offset + length cannot overflow.
    if (offset > source.size() || length > source.size() - offset)
        fail(Error::Damaged, "the file is shorter than its own directory says (truncated)");
    if (const auto* bytes = source.contents()) {
        write(bytes->data() + offset, static_cast<size_t>(length));
        return;
    }
    // The buffer must be written before the kernel copies, because copy_file_range writes at
    // flushed_, right behind it.
    injectedWriteFault(position_ + length);
    flush();
    loff_t from = static_cast<loff_t>(offset);
    while (length > 0) {
        loff_t to = static_cast<loff_t>(flushed_);
        // The kernel advances both from and to by what it copied; each call copies at most 8 MiB,
        // so a writeback hint can follow every step.
        const ssize_t n = ::copy_file_range(source.fd(), &from, fd_, &to,
                                            std::min<uint64_t>(length, kWritebackStep), 0);
        if (n < 0 && errno == EINTR)
            continue;
        // These errnos, like a result of 0, only mean the kernel will not copy between this pair;
        // they fall through to the buffered copy, which resumes at from.
        if (n < 0 && errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP && errno != ENOSYS)
            failWrite(errno);
        if (n <= 0) {
            // The kernel cannot copy between these two: through a buffer, then.
            std::vector<unsigned char> chunk(std::min<uint64_t>(length, kBufferSize));
            while (length > 0) {
                const size_t want = static_cast<size_t>(std::min<uint64_t>(length, chunk.size()));
                if (source.readUpTo(static_cast<uint64_t>(from), chunk.data(), want) < want)
                    fail(Error::Damaged,
                         "the file is shorter than its own directory says (truncated)");
                writeOut(chunk.data(), want, flushed_);
                from += static_cast<loff_t>(want);
                flushed_ += want;
                length -= want;
                startWriteback();
            }
            break;
        }
        // The kernel advanced to by n.
        flushed_ = static_cast<uint64_t>(to);
        length -= static_cast<uint64_t>(n);
        startWriteback();
    }
    // No bytes are buffered after a copy, so the logical end is the flushed end.
    position_ = flushed_;
}

}  // namespace engine

#pragma once
// The bytes of a data file, in order, for the scanner and the value readers, which share one
// position in them. The source streams through a bounded buffer, so a file of any size is read
// in bounded memory, and it ends at the physical end, at a read error, or at the first byte 0x1A
// (that byte and everything after it are never delivered). Once it has ended, it tells which of
// the three ended it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace lhp::header {

class ByteSource {
public:
    explicit ByteSource(std::size_t bufferSize = 256 * 1024);
    virtual ~ByteSource() = default;
    ByteSource(const ByteSource&) = delete;
    ByteSource& operator=(const ByteSource&) = delete;

    // The bytes from the current position that are in the buffer now; empty only at the end.
    std::string_view available();
    // At least min(n, bytes left) bytes from the current position, refilling as needed;
    // n must not exceed the buffer size.
    std::string_view peek(std::size_t n);
    // Consumes n bytes (n <= the size of the last view handed out).
    void advance(std::size_t n) { m_begin += n; }
    bool atEnd() { return available().empty(); }
    // Bytes consumed so far.
    std::size_t offset() const { return m_consumed + m_begin; }

    // After the end: the errno of the read that failed, 0 when the source ended otherwise.
    int readError() const { return m_readError; }
    // After the end: the offset of the first byte not delivered (the size of the text read).
    std::size_t endOffset() const { return m_consumed + m_end; }
    // After the end: true when a byte 0x1A ended the source (it lies at endOffset()).
    bool endedAtEndOfText() const { return m_endOfText; }

protected:
    // Reads up to `capacity` bytes into `buffer`: the number read, 0 at the end, or -errno
    // after a read error (EINTR is the implementation's to retry).
    virtual std::ptrdiff_t readSome(char* buffer, std::size_t capacity) = 0;

private:
    bool fill(std::size_t wanted);

    // Left uninitialised: zeroing it would cost more than reading a small file.
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    std::size_t m_consumed = 0; // bytes dropped from the buffer's front by earlier refills
    bool m_ended = false;
    bool m_endOfText = false;
    int m_readError = 0;
};

// A file descriptor (not owned, not closed).
class FdSource : public ByteSource {
public:
    explicit FdSource(int fd, std::size_t bufferSize = 256 * 1024)
        : ByteSource(bufferSize), m_fd(fd) {}

protected:
    std::ptrdiff_t readSome(char* buffer, std::size_t capacity) override;
    // One read(2) call; a test stands in a failing one here.
    virtual ssize_t readFd(int fd, char* buffer, std::size_t capacity);

private:
    int m_fd;
};

// Bytes in memory, handed out at most `chunk` bytes per read (to test chunk boundaries).
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes, std::size_t chunk = SIZE_MAX,
                          std::size_t bufferSize = 256 * 1024)
        : ByteSource(bufferSize), m_bytes(bytes), m_chunk(chunk) {}

protected:
    std::ptrdiff_t readSome(char* buffer, std::size_t capacity) override;

private:
    std::string_view m_bytes;
    std::size_t m_chunk;
};

} // namespace lhp::header

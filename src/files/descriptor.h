#pragma once
// File descriptors for the safe writer: an owning handle, whole writes and reads that retry on
// EINTR, and the buffered sink the new text is written through. Each function returns 0 or the
// errno of the call that failed.

#include "files/safe_writer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace lhp::files::detail {

constexpr std::size_t ChunkSize = std::size_t{1} << 20;

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset();
    // Returns 0 or the error of close(), which some file systems (NFS, FUSE) use to report a
    // write that failed late. EINTR is not an error: Linux has released the descriptor anyway.
    int close();

private:
    int m_fd = -1;
};

int writeAll(int fd, const char* data, std::size_t size);

// Reads `fd` from its current position to its end in chunks, handing each to `take`, which
// returns false to stop early.
int readChunks(int fd, const std::function<bool(std::string_view)>& take);

// Copies `from` (from its current position to its end) to the current position of `to`.
int copyAll(int from, int to);

int rewind(int fd);
int syncFd(int fd);

// True for the errors that say the process or the disk ran short (a full disk or quota, too many
// open files): a write that met one may work once other staged files are out of the way.
bool isShortage(int error);

// A 64-bit FNV-1a checksum, fed piece by piece.
class Checksum {
public:
    void feed(std::string_view bytes);
    std::uint64_t value() const { return m_value; }

private:
    std::uint64_t m_value = 0xcbf29ce484222325ull;
};

// The size and checksum of `fd` read from its start to its end.
int sumOf(int fd, std::int64_t& size, std::uint64_t& sum);

// Writes into a descriptor in chunks of about ChunkSize, so that a producer handing over a few
// bytes at a time does not cost a system call each. The first error sticks.
class FdSink final : public Sink {
public:
    explicit FdSink(int fd) : m_fd(fd) {}
    bool write(std::string_view bytes) override;
    bool flush();
    int error() const { return m_error; }

private:
    int m_fd;
    int m_error = 0;
    std::string m_buffer; // grows as needed: most files written are a few KiB
};

} // namespace lhp::files::detail

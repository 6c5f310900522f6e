/*
 * Wraps the POSIX descriptor calls the file layer writes through. Fd owns a descriptor, and
 * writeAll and readChunks loop until all bytes are moved, retrying EINTR. copyAll and sumOf are
 * built on readChunks. FdSink gathers small writes in a buffer and hands them to writeAll in large
 * pieces. Every function returns 0 or an errno value and never throws.
 */
#include "files/descriptor.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace lhp::files::detail {

void Fd::reset() {
    // The result of close is ignored here; callers that need a late write error use close()
    // instead.
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    m_fd = -1;
}

int Fd::close() {
    // The handle is emptied before closing, so a failed close still leaves nothing to close again
    // in the destructor.
    const int fd = std::exchange(m_fd, -1);
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) {
        return errno;
    }
    return 0;
}

int writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return ENOSPC; // a write that makes no progress would loop forever
        }
        data += n;
        // A partial write moves on: writing 10 bytes where write returns 4 loops again with the
        // remaining 6 from data + 4.
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

int readChunks(int fd, const std::function<bool(std::string_view)>& take) {
    std::vector<char> buffer(ChunkSize);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return errno;
        }
        // End of file and an early stop by take both return 0, so stopping early is not an error.
        if (n == 0 || !take(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) {
            return 0;
        }
    }
}

int copyAll(int from, int to) {
    int writeError = 0;
    const int readError = readChunks(from, [&](std::string_view chunk) {
        writeError = writeAll(to, chunk.data(), chunk.size());
        return writeError == 0;
    });
    // A read error wins; a write error stops the reading through take's false return and is
    // returned when the read itself succeeded.
    return readError != 0 ? readError : writeError;
}

int rewind(int fd) {
    return ::lseek(fd, 0, SEEK_SET) < 0 ? errno : 0;
}

int syncFd(int fd) {
    return ::fsync(fd) != 0 ? errno : 0;
}

bool isShortage(int error) {
    return error == ENOSPC || error == EDQUOT || error == EMFILE || error == ENFILE;
}

void Checksum::feed(std::string_view bytes) {
    for (const char c : bytes) {
        m_value = (m_value ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    }
}

int sumOf(int fd, std::int64_t& size, std::uint64_t& sum) {
    Checksum checksum;
    // The size is reset before reading, and sum is set even when reading fails, so on error both
    // reflect only the bytes read so far.
    size = 0;
    if (const int error = rewind(fd)) {
        return error;
    }
    const int error = readChunks(fd, [&](std::string_view chunk) {
        checksum.feed(chunk);
        size += static_cast<std::int64_t>(chunk.size());
        return true;
    });
    sum = checksum.value();
    return error;
}

bool FdSink::write(std::string_view bytes) {
    if (m_error != 0) {
        return false;
    }
    // Strictly less: an empty buffer given exactly ChunkSize bytes takes the flush path and is
    // written directly.
    if (m_buffer.size() + bytes.size() < ChunkSize) {
        m_buffer.append(bytes);
        return true;
    }
    if (!flush()) {
        return false;
    }
    // After a flush, a piece of ChunkSize or more goes straight to the descriptor instead of
    // through the buffer.
    if (bytes.size() >= ChunkSize) {
        m_error = writeAll(m_fd, bytes.data(), bytes.size());
        return m_error == 0;
    }
    m_buffer.append(bytes);
    return true;
}

bool FdSink::flush() {
    if (m_error == 0) {
        m_error = writeAll(m_fd, m_buffer.data(), m_buffer.size());
    }
    // The buffer is emptied even after an error, so a failed sink does not keep holding bytes.
    m_buffer.clear();
    return m_error == 0;
}

} // namespace lhp::files::detail

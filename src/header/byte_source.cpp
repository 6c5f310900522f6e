/*
 * Buffers a source's bytes in one fixed block. available() and peek() call fill() only when too
 * little is buffered. fill() slides the unconsumed bytes to the front and asks readSome() for
 * more, which FdSource takes from a descriptor and MemorySource from a view.
 */
#include "header/byte_source.h"

#include "header/field_edits.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace lhp::header {

ByteSource::ByteSource(std::size_t bufferSize)
    : m_buffer(std::make_unique_for_overwrite<char[]>(bufferSize)), m_capacity(bufferSize) {}

std::string_view ByteSource::available() {
    if (m_begin == m_end) {
        // A refill is tried only when the buffer is empty, so the view comes back empty only once
        // the source has ended.
        fill(1);
    }
    return {m_buffer.get() + m_begin, m_end - m_begin};
}

std::string_view ByteSource::peek(std::size_t n) {
    if (m_end - m_begin < n) {
        fill(n);
    }
    return {m_buffer.get() + m_begin, m_end - m_begin};
}

// Moves the unconsumed bytes to the buffer's front and reads until `wanted` bytes are there or
// the source ends. Each read is scanned for 0x1A, which ends the source for good.
bool ByteSource::fill(std::size_t wanted) {
    // Compaction leaves offset() unchanged. With begin 5 and end 8, three bytes move to the front,
    // m_consumed grows by 5 and m_begin drops to 0.
    if (m_begin > 0) {
        const std::size_t kept = m_end - m_begin;
        std::memmove(m_buffer.get(), m_buffer.get() + m_begin, kept);
        m_consumed += m_begin;
        m_begin = 0;
        m_end = kept;
    }
    while (!m_ended && m_end < wanted && m_end < m_capacity) {
        const std::ptrdiff_t n = readSome(m_buffer.get() + m_end, m_capacity - m_end);
        if (n <= 0) {
            // A return of 0 leaves readError() at 0, and a negative return stores its errno.
            m_readError = static_cast<int>(-n);
            m_ended = true;
            break;
        }
        const auto got = static_cast<std::size_t>(n);
        const void* stop = std::memchr(m_buffer.get() + m_end, endOfText, got);
        if (stop) {
            // m_end is cut back to the 0x1A, so endOffset() then points at that byte.
            m_end = static_cast<std::size_t>(static_cast<const char*>(stop) - m_buffer.get());
            m_ended = true;
            m_endOfText = true;
            break;
        }
        m_end += got;
    }
    return m_end >= wanted;
}

std::ptrdiff_t FdSource::readSome(char* buffer, std::size_t capacity) {
    for (;;) {
        const ssize_t got = readFd(m_fd, buffer, capacity);
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR) {
            return -errno;
        }
    }
}

ssize_t FdSource::readFd(int fd, char* buffer, std::size_t capacity) {
    return ::read(fd, buffer, capacity);
}

std::ptrdiff_t MemorySource::readSome(char* buffer, std::size_t capacity) {
    // This returns 0 once the view is used up, which ends the source.
    const std::size_t n = std::min({capacity, m_chunk, m_bytes.size()});
    std::memcpy(buffer, m_bytes.data(), n);
    m_bytes.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
}

} // namespace lhp::header

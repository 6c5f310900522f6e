/*
 * Opens a data file for reading and turns each way that can fail into a ReadStatus. readDataFile
 * and scanDataFile then run the scanner over an FdSource on the open descriptor. After that,
 * noteEnd records a read error with its offset. The descriptor stays open through the scan and
 * closes when the DataFile is dropped.
 */
#include "header/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

namespace lhp::header {

bool identityOf(int fd, FileIdentity& identity) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        return false;
    }
    identity = FileIdentity::of(status);
    return true;
}

DataFile::DataFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer. It is cleared before reading.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        m_status.outcome = ReadOutcome::CannotOpen;
        m_status.osError = errno;
        return;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        m_status.outcome = ReadOutcome::CannotOpen;
        m_status.osError = S_ISDIR(status.st_mode) ? EISDIR : S_ISREG(status.st_mode) ? errno : 0;
        m_status.isFolder = S_ISDIR(status.st_mode);
        ::close(fd);
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // Reads on the descriptor block normally from here. The flag is cleared only after the type
    // check has passed.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        m_status.outcome = ReadOutcome::CannotOpen;
        m_status.osError = errno;
        ::close(fd);
        return;
    }
    // Comes from the same fstat as the type check, so it describes the very file that was opened.
    m_status.identity = FileIdentity::of(status);
    m_fd = fd;
}

DataFile::~DataFile() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void DataFile::noteEnd(const ByteSource& source) {
    // Without a read error the outcome stays Whole, as the constructor left it.
    if (source.readError() != 0) {
        m_status.outcome = ReadOutcome::ReadError;
        m_status.osError = source.readError();
        m_status.errorOffset = source.endOffset();
    }
}

DataFileValues readDataFile(const std::string& path, std::size_t bufferSize) {
    DataFileValues result;
    DataFile file(path);
    if (file.isOpen()) {
        // One byte more than the file, so that its end is seen in the first read.
        const auto size = static_cast<std::size_t>(std::max<std::int64_t>(
            file.status().identity.size + 1, static_cast<std::int64_t>(smallFileBuffer)));
        FdSource source(file.fd(), std::min(bufferSize, size));
        FieldSeen seen{};
        ValueStore store;
        scanHeader(source, seen, store);
        file.noteEnd(source);
        result.values = std::move(store.values);
    }
    result.status = file.status();
    return result;
}

ReadStatus scanDataFile(const std::string& path, FieldSeen& fieldSeen, FieldSink& sink) {
    DataFile file(path);
    if (file.isOpen()) {
        FdSource source(file.fd());
        scanHeader(source, fieldSeen, sink);
        file.noteEnd(source);
    }
    return file.status();
}

} // namespace lhp::header

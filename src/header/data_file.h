#pragma once
// Opening and reading a data file: the one way every reader opens one. Only a regular file is
// read; anything else (a folder, a FIFO, a device) is refused at once, without blocking: the
// open does not wait for a FIFO's writer, and the type is checked on the open descriptor, so a
// file swapped for something else between a look-up and the open is refused too.

#include "files/identity.h"
#include "header/byte_source.h"
#include "header/field_table.h"
#include "header/scanner.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace lhp::header {

// The identity of a file as it was read: a writer compares it with the file it is about to
// replace, to tell whether someone changed or replaced that file in between.
using files::FileIdentity;

// The identity of the open file `fd`; false when fstat fails.
bool identityOf(int fd, FileIdentity& identity);

enum class ReadOutcome {
    Whole,      // read to its end (or to a byte 0x1A, which ends the text)
    CannotOpen, // osError: errno of open or fstat, or 0 when the file is not a regular one
    ReadError,  // osError: errno of the read that failed at errorOffset
};

// How reading a data file ended.
struct ReadStatus {
    ReadOutcome outcome = ReadOutcome::Whole;
    int osError = 0;
    bool isFolder = false;         // CannotOpen: the path names a folder
    std::uint64_t errorOffset = 0; // ReadError: the offset of the first byte not read
    FileIdentity identity;         // not CannotOpen: the file as it was opened

    bool whole() const { return outcome == ReadOutcome::Whole; }
};

// An open data file (a regular file, read only); closed when dropped.
class DataFile {
public:
    // Opens `path`; on failure fd() is -1 and status() tells why.
    explicit DataFile(const std::string& path);
    ~DataFile();
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    int fd() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    const ReadStatus& status() const { return m_status; }
    // Records how `source` (reading fd()) ended, once it has: Whole or ReadError.
    void noteEnd(const ByteSource& source);

private:
    int m_fd = -1;
    ReadStatus m_status;
};

// The sixteen values of a data file and how reading it ended. On a read error the values are
// those read up to there (the desktop program shows them; everything else refuses the file).
struct DataFileValues {
    ReadStatus status;
    FieldValues values;
};

// The smallest read buffer: a small file is read through a buffer of about its size (a
// catalogue of many small files is dominated by the cost of opening them, not of reading).
constexpr std::size_t smallFileBuffer = 16 * 1024;

// Reads the header of the data file at `path` through a buffer of at most `bufferSize` bytes
// (less for a file smaller than that, never less than smallFileBuffer).
DataFileValues readDataFile(const std::string& path, std::size_t bufferSize = 256 * 1024);

// Scans the data file at `path` into `sink`, with `fieldSeen` as the load's flags (the window's
// load, which fills its fields as values arrive).
ReadStatus scanDataFile(const std::string& path, FieldSeen& fieldSeen, FieldSink& sink);

} // namespace lhp::header

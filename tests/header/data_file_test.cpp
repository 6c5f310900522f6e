#include "header/byte_source.h"
#include "header/data_file.h"
#include "header/scanner.h"
#include "settings/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using namespace lhp::header;
using lhp::settings::testing::runUnprivileged;
using lhp::settings::testing::TempFolder;
using lhp::settings::testing::writeBytes;

namespace {

// A file descriptor source whose reads hand out at most `chunk` bytes and whose call number
// `failingCall` (1-based) fails with `error`, as a disk does with EIO.
class FailingFdSource : public FdSource {
public:
    FailingFdSource(int fd, std::size_t chunk, int failingCall, int error)
        : FdSource(fd, 64), m_chunk(chunk), m_failingCall(failingCall), m_error(error) {}

    int calls = 0;

protected:
    ssize_t readFd(int fd, char* buffer, std::size_t capacity) override {
        if (++calls == m_failingCall) {
            errno = m_error;
            return -1;
        }
        return FdSource::readFd(fd, buffer, std::min(capacity, m_chunk));
    }

private:
    std::size_t m_chunk;
    int m_failingCall;
    int m_error;
};

const std::string headerText = ";*Title\"Moon\"\r\n;*Composer\"Ludwig\"\r\n;*Comment\"c\"\r\n";

struct InjectedCase {
    const char* name;
    int failingCall;
    int error;
    int expectedError;          // readError() once the source has ended
    std::size_t expectedOffset; // endOffset(): the bytes read before the failure
    std::string title, composer;
};

// Reads of 10 bytes: call N fails after 10 * (N - 1) bytes were read.
TEST(ByteSourceReadError, AFailedReadEndsTheSourceAndSaysWhereAndWhy) {
    const InjectedCase cases[] = {
        {"first read", 1, EIO, EIO, 0, "", ""},
        {"inside the title's value", 2, EIO, EIO, 10, "Mo", ""},
        {"inside the composer's value", 4, EIO, EIO, 30, "Moon", "Ludw"},
        {"at the end of the file", 6, EIO, EIO, headerText.size(), "Moon", "Ludwig"},
        {"an interrupted read is retried", 2, EINTR, 0, headerText.size(), "Moon", "Ludwig"},
    };
    TempFolder folder;
    writeBytes(folder / "a.lir", headerText);
    for (const auto& c : cases) {
        const int fd = ::open((folder / "a.lir").c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        FailingFdSource source(fd, 10, c.failingCall, c.error);
        FieldSeen seen{};
        ValueStore store;
        scanHeader(source, seen, store);
        ::close(fd);
        EXPECT_EQ(source.readError(), c.expectedError) << c.name;
        EXPECT_EQ(source.endOffset(), c.expectedOffset) << c.name;
        EXPECT_FALSE(source.endedAtEndOfText()) << c.name;
        // What was read before the failure is kept, as the window's load shows it; a value
        // cut by the failure holds what was read of it.
        EXPECT_EQ(store.values[index(Field::Title)], c.title) << c.name;
        EXPECT_EQ(store.values[index(Field::Composer)], c.composer) << c.name;
    }
}

TEST(ByteSourceReadError, EndOfTextIsToldApartFromTheEndOfTheFile) {
    MemorySource stopped(std::string_view("ab\x1a"
                                          "cd",
                                          5));
    EXPECT_EQ(stopped.available(), "ab");
    stopped.advance(2);
    EXPECT_TRUE(stopped.atEnd());
    EXPECT_TRUE(stopped.endedAtEndOfText());
    EXPECT_EQ(stopped.endOffset(), 2u);
    EXPECT_EQ(stopped.readError(), 0);

    MemorySource plain("abcd");
    plain.advance(plain.available().size());
    EXPECT_TRUE(plain.atEnd());
    EXPECT_FALSE(plain.endedAtEndOfText());
    EXPECT_EQ(plain.endOffset(), 4u);
}

class DataFileTest : public ::testing::Test {
protected:
    TempFolder m_folder;
};

struct OpenCase {
    const char* name;
    std::string path;
    ReadOutcome outcome;
    int osError;
    bool isFolder;
};

// Nothing but a regular file is read, and refusing never blocks: a FIFO without a writer and a
// device that never ends are refused at once (ctest's time bound stops the run if not).
TEST_F(DataFileTest, OnlyARegularFileIsRead) {
    writeBytes(m_folder / "a.lir", headerText);
    writeBytes(m_folder / "eot.lir", std::string(";*Title\"t\"\x1a;*Composer\"c\""));
    ASSERT_EQ(::mkfifo((m_folder / "fifo").c_str(), 0644), 0);
    ::mkdir((m_folder / "folder").c_str(), 0755);
    const OpenCase cases[] = {
        {"regular file", m_folder / "a.lir", ReadOutcome::Whole, 0, false},
        {"0x1A ends the text, not the read", m_folder / "eot.lir", ReadOutcome::Whole, 0, false},
        {"FIFO", m_folder / "fifo", ReadOutcome::CannotOpen, 0, false},
        {"endless device", "/dev/zero", ReadOutcome::CannotOpen, 0, false},
        {"folder", m_folder / "folder", ReadOutcome::CannotOpen, EISDIR, true},
        {"missing", m_folder / "missing.lir", ReadOutcome::CannotOpen, ENOENT, false},
    };
    for (const auto& c : cases) {
        const DataFileValues read = readDataFile(c.path);
        EXPECT_EQ(read.status.outcome, c.outcome) << c.name;
        EXPECT_EQ(read.status.osError, c.osError) << c.name;
        EXPECT_EQ(read.status.isFolder, c.isFolder) << c.name;
    }
    EXPECT_EQ(readDataFile(m_folder / "a.lir").values[index(Field::Composer)], "Ludwig");
    const FieldValues stopped = readDataFile(m_folder / "eot.lir").values;
    EXPECT_EQ(stopped[index(Field::Title)], "t");
    EXPECT_EQ(stopped[index(Field::Composer)], "");
}

TEST_F(DataFileTest, AFileTheUserMayNotReadIsCannotOpen) {
    const std::string file = m_folder / "secret.lir";
    // Root's own file, out of reach of nobody; a user who is not root simply may not read it.
    writeBytes(file, headerText, ::geteuid() == 0 ? 0600 : 0);
    const auto answer = runUnprivileged([&] {
        const ReadStatus status = readDataFile(file).status;
        return std::to_string(static_cast<int>(status.outcome)) + " " +
               std::to_string(status.osError);
    });
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, std::to_string(static_cast<int>(ReadOutcome::CannotOpen)) + " " +
                           std::to_string(EACCES));
}

// The identity handed out is the file's as it was read; any later change to the file shows.
TEST_F(DataFileTest, IdentityTellsTheFileThatWasReadFromAChangedOne) {
    const std::string file = m_folder / "a.lir";
    writeBytes(file, headerText);
    const FileIdentity read = readDataFile(file).status.identity;
    struct stat now {};
    ASSERT_EQ(::stat(file.c_str(), &now), 0);
    EXPECT_EQ(read.inode, now.st_ino);
    EXPECT_EQ(read.size, static_cast<std::int64_t>(headerText.size()));
    EXPECT_EQ(readDataFile(file).status.identity, read);
    // What a writer compares it with: the identity of the file it has open.
    const int fd = ::open(file.c_str(), O_RDONLY);
    FileIdentity open;
    ASSERT_TRUE(identityOf(fd, open));
    ::close(fd);
    EXPECT_EQ(open, read);

    writeBytes(file + ".new", headerText);
    ASSERT_EQ(::rename((file + ".new").c_str(), file.c_str()), 0);
    EXPECT_FALSE(readDataFile(file).status.identity == read) << "replaced by another file";

    const FileIdentity before = readDataFile(file).status.identity;
    ::truncate(file.c_str(), 3);
    EXPECT_FALSE(readDataFile(file).status.identity == before) << "truncated";
}

} // namespace

/*
 * Tests writeFile, which replaces a file with what a Producer writes to a Sink, given the Former
 * text. The tests expect two ways of replacing: a new file renamed over the target (new inode,
 * inPlace false), or rewriting the target's own inode when it has hard links (inPlace true). They
 * check the kept mode, owner, extended attributes, links, backup and modification time; that a
 * failing producer or a refused target leaves every name as it was; and the error fields and
 * messages. They also check writeWholeFile and readWholeFile. Each test works in the fixture's
 * folder, naming files through path() and listing them through entries().
 */
#include "files/safe_writer.h"

#include "file_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace lhp::files {
namespace {

using testing::FileFixture;
using testing::prefixing;
using testing::readRaw;
using testing::statOf;
using testing::writeRaw;

// The lambda owns its moved-in copy of text, so the Producer stays valid after constant returns;
// it ignores the former text and drops the result of out.write.
Producer constant(std::string text) {
    return [text = std::move(text)](const Former&, Sink& out) -> Status {
        out.write(text);
        return {};
    };
}

// Fills size bytes from seed, stepping by 7 and wrapping in char, so 'a' gives "ah..." at the
// start. Without the i / 4096 term the bytes would repeat every 256, and a block written at the
// wrong offset could still compare equal.
std::string bigText(std::size_t size, char seed) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>(seed + i * 7 + i / 4096);
    return text;
}

class SafeWriter : public FileFixture {};

// No case has hard links, so each one must take the rename way, with inPlace false.
TEST_F(SafeWriter, PutsTheNewTextInFrontOfTheFormerOne) {
    struct Case {
        const char* name;
        std::optional<std::string> former; // nullopt: the file does not exist
    };
    // The big case is (5 << 20) / 2 + 3 = 2621443 bytes, so the text does not end on a whole 1 MiB
    // boundary.
    const Case cases[] = {
        {"missing", std::nullopt},
        {"empty", std::string()},
        // ";*Title\"曲\"" in code page 932, with a NUL and a 0x1A that must pass untouched
        {"small", std::string(";*Title\"\x8b\xc8\"\r\n\x00\x1a", 14)},
        // several read and write chunks
        {"big", bigText((5u << 20) / 2 + 3, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        // For the missing case nothing is written, so writeFile has to create the file and report
        // created.
        if (c.former)
            writeRaw(file, *c.former);
        const auto written = writeFile(file, prefixing("HEAD\r\n"));
        ASSERT_TRUE(written) << written.error().messageWithReason();
        EXPECT_EQ(readRaw(file), "HEAD\r\n" + c.former.value_or(""));
        EXPECT_EQ(written->target, file);
        EXPECT_EQ(written->created, !c.former);
        EXPECT_FALSE(written->inPlace);
    }
    // No temporary file is left beside the targets.
    EXPECT_EQ(entries(), (std::set<std::string>{"missing", "empty", "small", "big"}));
}

// Each piece gets its own seed, so a piece that is dropped, repeated or moved changes the bytes.
// The sizes include a zero-byte piece, and 1 + ((1 << 20) - 1) adds up to exactly 1 MiB.
TEST_F(SafeWriter, SinkKeepsTheOrderOfPiecesOfEverySize) {
    // Pieces below, at and above the writer's buffer, which hands big pieces straight through.
    const std::size_t sizes[] = {1, (1u << 20) - 1, 1, 2u << 20, 7, 1u << 20, 0, 3, 1u << 20};
    std::string expected;
    std::vector<std::string> pieces;
    char seed = 'A';
    for (std::size_t size : sizes) {
        pieces.push_back(bigText(size, seed++));
        expected += pieces.back();
    }
    const auto written = writeFile(path("f"), [&](const Former&, Sink& out) -> Status {
        for (const std::string& piece : pieces) {
            EXPECT_TRUE(out.write(piece));
        }
        return {};
    });
    ASSERT_TRUE(written);
    // The comparison goes through EXPECT_TRUE so that a failure does not print several megabytes
    // of text.
    EXPECT_TRUE(readRaw(path("f")) == expected);
}

// The target has one link, so the rename way is taken. The new inode must get the former mode,
// owner, group and attributes.
TEST_F(SafeWriter, KeepsModeOwnerAndExtendedAttributes) {
    // 02750 carries the set-group-ID bit, which must survive too.
    const mode_t modes[] = {0640, 0604, 0755, 0600, 02750};
    // A umask that would change every one of them if the new file kept its own mode.
    const mode_t oldMask = ::umask(0077);
    for (mode_t mode : modes) {
        SCOPED_TRACE(mode);
        const std::string file = path("f" + std::to_string(mode));
        writeRaw(file, "old");
        // Only root can give the file to someone else; then the writer must give it back.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
        }
        // After chown, which clears the set-group-ID bit.
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        // Extended attributes may be unsupported where the test runs, so they are checked only
        // when setting one worked.
        const bool xattrs = ::setxattr(file.c_str(), "user.lhp", "kept", 4, 0) == 0;
        const struct stat before = statOf(file);

        ASSERT_TRUE(writeFile(file, constant("new")));
        const struct stat after = statOf(file);
        EXPECT_EQ(readRaw(file), "new");
        // The mask keeps the permission and special bits and drops the file type bits from
        // st_mode.
        EXPECT_EQ(after.st_mode & 07777, mode);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_NE(after.st_ino, before.st_ino) << "expected a new file renamed over the old one";
        if (xattrs) {
            char value[16] = {};
            // getxattr returns the value's length, 4. The zero-filled 16-byte buffer leaves the
            // value terminated for EXPECT_STREQ.
            EXPECT_EQ(::getxattr(file.c_str(), "user.lhp", value, sizeof value), 4);
            EXPECT_STREQ(value, "kept");
        }
    }
    ::umask(oldMask);
}

// A new file gets 0666 with the umask's bits cleared; for example, 027 gives 0640. The old mask is
// put back before any assertion can leave the loop.
TEST_F(SafeWriter, NewFileTakesItsModeFromTheUmask) {
    const struct {
        mode_t mask;
        mode_t mode;
    } cases[] = {{022, 0644}, {027, 0640}, {077, 0600}, {0, 0666}};
    for (const auto& c : cases) {
        const mode_t oldMask = ::umask(c.mask);
        const std::string file = path("new" + std::to_string(c.mask));
        const auto written = writeFile(file, constant("x"));
        ::umask(oldMask);
        ASSERT_TRUE(written);
        EXPECT_EQ(statOf(file).st_mode & 07777, c.mode) << "umask " << c.mask;
    }
}

// writeFile must change the file a link leads to and leave every link as it was. No name may
// appear in either folder except the file created through the dangling link.
TEST_F(SafeWriter, WritesThroughSymbolicLinksAndKeepsThem) {
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> links; // name, what it points to
        std::string written;                                    // the name given to writeFile
        std::string real;                                       // the file that must change
        bool exists;
    };
    // "from another folder" points to ../real4, which only resolves correctly against the link's
    // own folder, not the current one. "chain" needs three links to be followed.
    const Case cases[] = {
        {"relative", {{"l1", "real1"}}, "l1", "real1", true},
        {"chain", {{"c1", "c2"}, {"c2", "c3"}, {"c3", "real2"}}, "c1", "real2", true},
        {"absolute", {{"abs", path("sub/real3")}}, "abs", "sub/real3", true},
        {"from another folder", {{"sub/up", "../real4"}}, "sub/up", "real4", true},
        {"into another folder", {{"down", "sub/real5"}}, "down", "sub/real5", true},
        {"dangling", {{"d1", "sub/created"}}, "d1", "sub/created", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [name, to] : c.links) {
            ASSERT_EQ(::symlink(to.c_str(), path(name).c_str()), 0);
        }
        if (c.exists)
            writeRaw(path(c.real), "old");
        const auto before = entries(), beforeSub = entries("sub");

        const auto written = writeFile(path(c.written), constant("new"));
        ASSERT_TRUE(written) << written.error().messageWithReason();
        EXPECT_EQ(readRaw(path(c.real)), "new");
        EXPECT_EQ(written->created, !c.exists);
        // equivalent compares file identity, because target may spell the resolved path
        // differently from path(c.real).
        EXPECT_TRUE(std::filesystem::equivalent(written->target, path(c.real)));
        for (const auto& [name, to] : c.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(path(name))) << name;
            EXPECT_EQ(std::filesystem::read_symlink(path(name)), to);
        }
        // Only the dangling case may add a name, the one its link points to.
        auto expectedSub = beforeSub;
        if (!c.exists)
            expectedSub.insert("created");
        EXPECT_EQ(entries(), before);
        EXPECT_EQ(entries("sub"), expectedSub);
    }
}

// A second hard link makes the writer rewrite the shared inode. The inode number, link count and
// mode must stay, and both names must see the new text.
TEST_F(SafeWriter, KeepsHardLinks) {
    writeRaw(path("a"), "old text");
    ASSERT_EQ(::chmod(path("a").c_str(), 0640), 0);
    ASSERT_EQ(::link(path("a").c_str(), path("b").c_str()), 0);
    const struct stat before = statOf(path("a"));

    const auto written = writeFile(path("a"), prefixing("new\n"));
    ASSERT_TRUE(written) << written.error().messageWithReason();
    EXPECT_TRUE(written->inPlace);
    EXPECT_FALSE(written->created);
    EXPECT_EQ(readRaw(path("a")), "new\nold text");
    EXPECT_EQ(readRaw(path("b")), "new\nold text");
    const struct stat after = statOf(path("b"));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    // The backup copy of the former text is gone.
    EXPECT_EQ(entries(), (std::set<std::string>{"a", "b"}));
}

// For each way, the target must keep its bytes, inode, modification time and neighbours when the
// producer fails after handing over some data. This holds both for a failed Status and for a
// thrown exception.
TEST_F(SafeWriter, FailingProducerLeavesTheTargetAsItWas) {
    struct Case {
        const char* name;
        bool hardLinked;     // the in-place way, where the target has been changed already
        std::size_t written; // bytes handed over before failing
        bool throws;         // fails by an exception instead of a failed Status
    };
    const Case cases[] = {
        {"rename, nothing written", false, 0, false},
        {"rename, much written", false, 3u << 20, false},
        {"rename, exception", false, 100, true},
        {"in place, nothing written", true, 0, false},
        {"in place, much written", true, 3u << 20, false},
        {"in place, exception", true, 3u << 20, true},
    };
    // The former text is 100000 bytes, so the 3 MiB cases run past it. In place, the file must
    // then be cut back as well as rewritten.
    const std::string old = bigText(100000, 'o');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        writeRaw(file, old);
        if (c.hardLinked) {
            ASSERT_EQ(::link(file.c_str(), (file + ".link").c_str()), 0);
        }
        // The times are set to a fixed past value, so a rewrite that restored the bytes but
        // touched the file would show a different st_mtim.
        const timespec oldTimes[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), oldTimes, 0), 0);
        const struct stat before = statOf(file);
        const auto namesBefore = entries();

        const Producer failing = [&](const Former&, Sink& out) -> Status {
            out.write(bigText(c.written, 'n'));
            if (c.throws)
                throw std::runtime_error("producer gave up");
            return fail(Failure::CannotOpen, "other.lir", EIO, "producer gave up");
        };
        if (c.throws) {
            // The exception must come out of writeFile as it was thrown, not turned into a Status.
            EXPECT_THROW(writeFile(file, failing), std::runtime_error);
        } else {
            const auto written = writeFile(file, failing);
            ASSERT_FALSE(written);
            // The producer's own error comes back unchanged.
            EXPECT_EQ(written.error().failure, Failure::CannotOpen);
            EXPECT_EQ(written.error().path, "other.lir");
            EXPECT_EQ(written.error().osError, EIO);
        }
        EXPECT_TRUE(readRaw(file) == old);
        const struct stat after = statOf(file);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        // No temporary or backup name is left behind.
        EXPECT_EQ(entries(), namesBefore);
    }
}

// Every refusal must come before the producer runs, must give the name exactly as passed in, and
// must create nothing.
TEST_F(SafeWriter, RefusesWithTheMessageOfTheCase) {
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
    writeRaw(path("plain"), "old");
    ASSERT_EQ(::symlink("nowhere", path("dangling").c_str()), 0);
    ASSERT_EQ(::symlink("loop2", path("loop1").c_str()), 0);
    ASSERT_EQ(::symlink("loop1", path("loop2").c_str()), 0);
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    struct Case {
        const char* name;
        std::string given;
        IfMissing ifMissing;
        Failure failure;
        int osError;
    };
    // A missing folder on the path gives CannotCreate. A missing file with IfMissing::Fail, or a
    // dangling link, gives CannotOpen with ENOENT. The FIFO is refused without a system error, so
    // osError is 0.
    const Case cases[] = {
        {"a folder", path("folder"), IfMissing::Create, Failure::CannotOpen, EISDIR},
        {"a folder named with a slash", path("folder/"), IfMissing::Create, Failure::CannotOpen,
         EISDIR},
        {"a missing folder", path("none/new.lir"), IfMissing::Create, Failure::CannotCreate,
         ENOENT},
        {"a file used as a folder", path("plain/new.lir"), IfMissing::Create, Failure::CannotCreate,
         ENOTDIR},
        {"a missing file that must exist", path("gone.lir"), IfMissing::Fail, Failure::CannotOpen,
         ENOENT},
        {"a dangling link to a file that must exist", path("dangling"), IfMissing::Fail,
         Failure::CannotOpen, ENOENT},
        {"a loop of links", path("loop1"), IfMissing::Create, Failure::CannotOpen, ELOOP},
        {"an empty name", "", IfMissing::Create, Failure::CannotOpen, ENOENT},
        {"a FIFO", path("fifo"), IfMissing::Create, Failure::CannotOpen, 0},
    };
    const auto namesBefore = entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool produced = false;
        WriteOptions options;
        options.ifMissing = c.ifMissing;
        const auto written = writeFile(
            c.given,
            [&](const Former&, Sink& out) -> Status {
                produced = true;
                out.write("new");
                return {};
            },
            options);
        ASSERT_FALSE(written);
        EXPECT_FALSE(produced);
        EXPECT_EQ(written.error().failure, c.failure);
        EXPECT_EQ(written.error().osError, c.osError) << written.error().messageWithReason();
        EXPECT_EQ(written.error().path, c.given);
        // With no errno to explain the refusal, what must carry the reason instead.
        if (c.osError == 0) {
            EXPECT_FALSE(written.error().what.empty());
        }
    }
    EXPECT_EQ(entries(), namesBefore);
    // The folder case must not have left a temporary file inside the folder.
    EXPECT_TRUE(entries("folder").empty());
    EXPECT_EQ(readRaw(path("plain")), "old");
}

// With keepBackup, NAME.bak must hold the former text with its mode and modification time, and
// must replace an older NAME.bak. In place, the hard link must still see the new text.
TEST_F(SafeWriter, KeepsTheFormerTextAsBak) {
    struct Case {
        const char* name;
        bool hardLinked;
        bool bakPresent; // an older NAME.bak is replaced
    };
    const Case cases[] = {
        {"rename", false, false},
        {"rename, older bak", false, true},
        {"in place", true, false},
        {"in place, older bak", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        writeRaw(file, "former");
        ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        std::set<std::string> expected{c.name, std::string(c.name) + ".bak"};
        if (c.hardLinked) {
            ASSERT_EQ(::link(file.c_str(), (file + ".link").c_str()), 0);
            expected.insert(std::string(c.name) + ".link");
        }
        if (c.bakPresent)
            writeRaw(file + ".bak", "older");
        // utimensat takes access time first and modification time second, so oldTimes[1] is the
        // modification time. Its 123 ns checks that sub-second precision is copied.
        const timespec oldTimes[2] = {{981158400, 0}, {981158400, 123}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), oldTimes, 0), 0);

        WriteOptions options;
        options.keepBackup = true;
        const auto written = writeFile(file, constant("newer"), options);
        ASSERT_TRUE(written) << written.error().messageWithReason();
        EXPECT_EQ(readRaw(file), "newer");
        EXPECT_EQ(readRaw(file + ".bak"), "former");
        EXPECT_EQ(statOf(file + ".bak").st_mode & 07777, 0640u);
        // The backup is the former file as it was, modification time included.
        EXPECT_EQ(statOf(file + ".bak").st_mtim.tv_sec, oldTimes[1].tv_sec);
        EXPECT_EQ(statOf(file + ".bak").st_mtim.tv_nsec, oldTimes[1].tv_nsec);
        if (c.hardLinked) {
            EXPECT_EQ(readRaw(file + ".link"), "newer");
        }
        EXPECT_EQ(entries(), expected);
        // The names are removed so the next case's entries() holds only its own files.
        std::filesystem::remove(file);
        std::filesystem::remove(file + ".bak");
        std::filesystem::remove(file + ".link");
    }
    // Nothing is kept for a file that did not exist, and no temporary file is left.
    WriteOptions options;
    options.keepBackup = true;
    ASSERT_TRUE(writeFile(path("fresh"), constant("x"), options));
    EXPECT_EQ(entries(), (std::set<std::string>{"fresh"}));
}

// A non-empty folder named NAME.bak cannot be replaced by a file, so the backup step fails with
// EISDIR. The error must be CannotCreate for the target, with the reason naming NAME.bak. In the
// in-place case the test does not expect the word "replacing ".
TEST_F(SafeWriter, FailureMessagesNameTheStepAndThePathItConcerns) {
    struct Case {
        const char* name;
        bool hardLinked;
        std::vector<std::string> said; // in messageWithReason(), in this order
    };
    const Case cases[] = {
        {"a.lir",
         false,
         {"ファイル ", "/a.lir を作成できません.", "replacing ", "/a.lir.bak", strerror(EISDIR)}},
        {"b.lir", true, {"ファイル ", "/b.lir を作成できません.", "/b.lir.bak", strerror(EISDIR)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = path(c.name);
        writeRaw(file, "old");
        if (c.hardLinked) {
            ASSERT_EQ(::link(file.c_str(), (file + ".link").c_str()), 0);
        }
        // NAME.bak is a folder that is not empty, so nothing can replace it.
        ASSERT_EQ(::mkdir((file + ".bak").c_str(), 0755), 0);
        writeRaw(file + ".bak/inside", "x");
        const auto namesBefore = entries();
        WriteOptions options;
        options.keepBackup = true;
        const auto written = writeFile(file, prefixing("new "), options);
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().failure, Failure::CannotCreate);
        EXPECT_EQ(written.error().message(), "ファイル " + file + " を作成できません.");
        const std::string message = written.error().messageWithReason();
        std::size_t at = 0;
        // Each search starts at the previous match, so the parts must appear in order. Once one
        // part is missing, every later search also gives npos.
        for (const std::string& part : c.said) {
            at = message.find(part, at);
            EXPECT_NE(at, std::string::npos) << "missing \"" << part << "\" in " << message;
        }
        // The target keeps its text, and no name appears or goes.
        EXPECT_EQ(readRaw(file), "old");
        EXPECT_EQ(entries(), namesBefore);
    }
}

// Covers both ways with and without preserveMtime. inPlace must follow hardLinked alone.
TEST_F(SafeWriter, KeepsTheModificationTimeWhenAsked) {
    const timespec oldTimes[2] = {{981158400, 0}, {981158400, 123}}; // 2001-02-03
    for (bool hardLinked : {false, true}) {
        for (bool preserve : {false, true}) {
            const std::string file =
                path(std::string(hardLinked ? "linked" : "single") + (preserve ? "-kept" : ""));
            SCOPED_TRACE(file);
            writeRaw(file, "old");
            if (hardLinked) {
                ASSERT_EQ(::link(file.c_str(), (file + ".link").c_str()), 0);
            }
            ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), oldTimes, 0), 0);

            WriteOptions options;
            options.preserveMtime = preserve;
            const auto written = writeFile(file, constant("new"), options);
            ASSERT_TRUE(written);
            EXPECT_EQ(written->inPlace, hardLinked);
            const struct stat after = statOf(file);
            EXPECT_EQ(readRaw(file), "new");
            if (preserve) {
                // With preserveMtime, the former modification time must come back to the
                // nanosecond.
                EXPECT_EQ(after.st_mtim.tv_sec, oldTimes[1].tv_sec);
                EXPECT_EQ(after.st_mtim.tv_nsec, oldTimes[1].tv_nsec);
            } else {
                // Without it, the modification time must be the time of the write, more than 86400
                // seconds after the old one.
                EXPECT_GT(after.st_mtim.tv_sec, oldTimes[1].tv_sec + 86400);
            }
        }
    }
}

// The bytes include NUL, 0x1A, CR LF and 0xFF, and must come back unchanged. An empty text must
// give an empty file, and a missing folder must give CannotCreate.
TEST_F(SafeWriter, WriteWholeFileAndReadWholeFileRoundTrip) {
    const std::string bytes("\x83\x5e\x00\x1a\r\n\xff", 7); // タ, NUL, EOF mark, CR LF, 0xFF
    ASSERT_TRUE(writeWholeFile(path("f"), bytes));
    const auto read = readWholeFile(path("f"));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, bytes);

    ASSERT_TRUE(writeWholeFile(path("f"), ""));
    EXPECT_EQ(readWholeFile(path("f")).value(), "");

    const Status refused = writeWholeFile(path("none/f"), "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().failure, Failure::CannotCreate);
}

// Both a missing name and a folder give CannotOpen, the errno of the cause and the name as passed
// in.
TEST_F(SafeWriter, ReadWholeFileRefusesWhatIsNoFile) {
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
    const struct {
        std::string given;
        int osError;
    } cases[] = {{path("missing"), ENOENT}, {path("folder"), EISDIR}};
    for (const auto& c : cases) {
        const auto read = readWholeFile(c.given);
        ASSERT_FALSE(read) << c.given;
        EXPECT_EQ(read.error().failure, Failure::CannotOpen);
        EXPECT_EQ(read.error().osError, c.osError);
        EXPECT_EQ(read.error().path, c.given);
    }
}

} // namespace
} // namespace lhp::files

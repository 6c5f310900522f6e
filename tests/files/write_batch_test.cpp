// The batch of the safe writer: many files staged, flushed together and renamed in order, each
// written as writeFile would write it.

#include "files/safe_writer.h"

#include "file_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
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

// The results a batch tells, with the number of the stage() call each belongs to.
struct Told {
    // Holds the index given to keep(), so a test can check the order in which results arrive and
    // see which stage() call told none.
    std::size_t call;
    Result<WriteReport> result;
};

// m_told collects every result the batch tells, in the order the batch calls its Done callbacks.
// It lives on the fixture, so it outlasts each batch inside a test.
class WriteBatchTest : public FileFixture {
protected:
    // A `done` that keeps the result of call number `call`.
    WriteBatch::Done keep(std::size_t call) {
        // Captures this, so the fixture must outlive any batch still holding this callback; each
        // call appends one Told, which makes m_told's order the telling order.
        return [this, call](const Result<WriteReport>& result) {
            m_told.push_back({call, result});
        };
    }
    std::vector<Told> m_told;
};

// Pads the index to three digits, e.g. numbered("f", 7) gives "f007". Names then sort in index
// order for indices below 1000.
std::string numbered(const char* name, std::size_t i) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%03zu", name, i);
    return text;
}

TEST_F(WriteBatchTest, WritesEveryFileAsWriteFileWould) {
    // Every sixth file alike; 300 files in a batch of 64, which commits itself when full.
    enum Kind { New, Mode, Owner, Link, Backup, Mtime, Kinds };
    // 300 = 4 * 64 + 44: the batch commits itself four times, so 256 results are told and 44 files
    // stay staged until commit().
    constexpr std::size_t Count = 300, Capacity = 64;
    // utimensat takes {access, modification}; the modification time carries 123 ns, so the check
    // also covers nanoseconds.
    const timespec oldTimes[2] = {{981158400, 0}, {981158400, 123}};
    // Only root may chown to 65534; any other user leaves the owner as the effective uid, which
    // the Owner check expects.
    const bool root = ::geteuid() == 0;
    // With umask 022, a New file must come out 0644 (0666 with 022 masked). The old mask is
    // restored once the batch is done.
    const mode_t oldMask = ::umask(022);
    // written and real differ only for Link, where written is the symlink f### and real is the
    // real### file it points to.
    std::vector<std::string> written(Count); // the name given to the batch
    std::vector<std::string> real(Count);    // the regular file that must change
    // Stays true only if every setxattr succeeds; on a filesystem without user attributes the
    // attribute check is skipped, not failed.
    bool xattrs = true;
    for (std::size_t i = 0; i < Count; ++i) {
        real[i] = written[i] = path(numbered("f", i));
        // New files are not created here: the batch must create them.
        if (i % Kinds == New)
            continue;
        if (i % Kinds == Link) {
            real[i] = path(numbered("real", i));
            // The link target is relative, so it resolves to real### in the same folder.
            ASSERT_EQ(::symlink(numbered("real", i).c_str(), written[i].c_str()), 0);
        }
        writeRaw(real[i], "old " + std::to_string(i));
        if (i % Kinds == Owner && root) {
            ASSERT_EQ(::chown(real[i].c_str(), 65534, 65534), 0);
        }
        // Owner files carry the setgid bit (02750) to check that special bits survive the
        // replacement; all others get 0640.
        ASSERT_EQ(::chmod(real[i].c_str(), i % Kinds == Owner ? 02750 : 0640), 0);
        if (i % Kinds == Mode)
            xattrs = xattrs && ::setxattr(real[i].c_str(), "user.lhp", "kept", 4, 0) == 0;
        if (i % Kinds == Mtime) {
            // Flags 0 follows links, but an Mtime index (i % 6 == 5) is never a Link index, so
            // this touches the regular file.
            ASSERT_EQ(::utimensat(AT_FDCWD, real[i].c_str(), oldTimes, 0), 0);
        }
    }
    // The names present before the batch; the check at the end expects only these, plus new files
    // and backups.
    const auto before = entries();

    {
        WriteBatch batch(Capacity);
        for (std::size_t i = 0; i < Count; ++i) {
            WriteOptions options;
            // Each option is set on its own kind, so a Backup file keeps no mtime and an Mtime
            // file gets no .bak.
            options.keepBackup = i % Kinds == Backup;
            options.preserveMtime = i % Kinds == Mtime;
            // The producer puts "new i\n" before the former content, which is what the content
            // check below expects.
            EXPECT_TRUE(batch.stage(written[i], prefixing("new " + std::to_string(i) + "\n"),
                                    options, keep(i)));
        }
        // Four batches are in place, the files of the fifth wait.
        EXPECT_EQ(batch.staged(), Count % Capacity);
        // The last file belongs to the pending fifth batch, so it still holds its old text.
        EXPECT_EQ(m_told.size(), Count - Count % Capacity);
        EXPECT_EQ(readRaw(real[Count - 1]), "old " + std::to_string(Count - 1));
        batch.commit();
        EXPECT_EQ(batch.staged(), 0u);
    }
    ::umask(oldMask);

    ASSERT_EQ(m_told.size(), Count);
    // New files add f### and Backup files add f###.bak; no other name may appear.
    auto expectedNames = before;
    for (std::size_t i = 0; i < Count; ++i) {
        SCOPED_TRACE(written[i]);
        const Told& told = m_told[i];
        EXPECT_EQ(told.call, i) << "results come in staging order";
        ASSERT_TRUE(told.result) << told.result.error().messageWithReason();
        // The target is the resolved regular file, real### for a Link, not the name handed to
        // stage().
        EXPECT_EQ(told.result->target, real[i]);
        EXPECT_EQ(told.result->created, i % Kinds == New);
        // Every file here has a single hard link, so each is replaced rather than rewritten in
        // place.
        EXPECT_FALSE(told.result->inPlace);
        // A created file had no former content, so it holds only the new line.
        const std::string old = i % Kinds == New ? "" : "old " + std::to_string(i);
        EXPECT_EQ(readRaw(real[i]), "new " + std::to_string(i) + "\n" + old);
        const struct stat st = statOf(real[i]);
        switch (i % Kinds) {
        case New:
            EXPECT_EQ(st.st_mode & 07777, 0644u);
            expectedNames.insert(numbered("f", i));
            break;
        case Owner:
            EXPECT_EQ(st.st_mode & 07777, 02750u);
            // As root the chown to 65534 must survive; otherwise the file always belonged to the
            // test's user.
            EXPECT_EQ(st.st_uid, root ? 65534u : ::geteuid());
            break;
        case Mode:
            EXPECT_EQ(st.st_mode & 07777, 0640u);
            if (xattrs) {
                char value[16] = {};
                EXPECT_EQ(::getxattr(real[i].c_str(), "user.lhp", value, sizeof value), 4);
                EXPECT_STREQ(value, "kept");
            }
            break;
        case Link:
            // The name given to the batch stays a symlink; only its target was replaced.
            EXPECT_TRUE(std::filesystem::is_symlink(written[i]));
            break;
        case Backup:
            // The backup holds the former content and keeps the former mode, 0640.
            EXPECT_EQ(readRaw(real[i] + ".bak"), old);
            EXPECT_EQ(statOf(real[i] + ".bak").st_mode & 07777, 0640u);
            expectedNames.insert(numbered("f", i) + ".bak");
            break;
        case Mtime:
            // oldTimes[1] is the modification time set before the batch.
            EXPECT_EQ(st.st_mtim.tv_sec, oldTimes[1].tv_sec);
            EXPECT_EQ(st.st_mtim.tv_nsec, oldTimes[1].tv_nsec);
            break;
        }
    }
    // No temporary file is left.
    EXPECT_EQ(entries(), expectedNames);
}

TEST_F(WriteBatchTest, ReportsEachResultInStagingOrder) {
    writeRaw(path("a"), "a");
    writeRaw(path("linked"), "l");
    // A second name makes "linked" a file with several hard links, which the batch writes in
    // place. Its inode is kept to show that no new file replaced it.
    ASSERT_EQ(::link(path("linked").c_str(), path("other-name").c_str()), 0);
    const ino_t linkedInode = statOf(path("linked")).st_ino;
    ASSERT_EQ(::mkdir(path("folder").c_str(), 0755), 0);
    writeRaw(path("refused"), "r");
    writeRaw(path("thrown"), "t");
    writeRaw(path("c"), "c");
    const auto before = entries();

    // Writes some bytes, then fails with its own path and errno. The result must carry this error,
    // not one built by the batch.
    const Producer refusing = [](const Former&, Sink& out) -> Status {
        out.write("partly");
        return fail(Failure::CannotOpen, "other.lir", EIO, "producer gave up");
    };
    // Throws after writing; the exception must leave stage() and no result may be told for that
    // call.
    const Producer throwing = [](const Former&, Sink& out) -> Status {
        out.write("partly");
        throw std::runtime_error("producer gave up");
    };
    WriteOptions mustExist;
    mustExist.ifMissing = IfMissing::Fail;

    WriteBatch batch;
    EXPECT_TRUE(batch.stage(path("a"), prefixing("new "), {}, keep(0)));
    // Several hard links: written in place at once, told after the file staged before it.
    EXPECT_TRUE(batch.stage(path("linked"), prefixing("new "), {}, keep(1)));
    // A file with several links is written when it is staged, before commit().
    EXPECT_EQ(readRaw(path("other-name")), "new l");
    // stage() returns false when the file cannot be staged; its failure result is held until the
    // earlier files are told.
    EXPECT_FALSE(batch.stage(path("folder"), prefixing("new "), {}, keep(2)));
    EXPECT_FALSE(batch.stage(path("gone"), prefixing("new "), mustExist, keep(3)));
    EXPECT_FALSE(batch.stage(path("refused"), refusing, {}, keep(4)));
    EXPECT_TRUE(batch.stage(path("c"), prefixing("new "), {}, keep(5)));
    // Call 6 throws, so it never tells a result; the list of calls below skips 6.
    EXPECT_THROW(batch.stage(path("thrown"), throwing, {}, keep(6)), std::runtime_error);
    EXPECT_TRUE(batch.stage(path("d"), prefixing("new "), {}, keep(7)));
    // Even the failures of calls 2 to 4 wait behind call 0, which is staged but not yet committed.
    EXPECT_TRUE(m_told.empty()) << "a result was told before the file staged first";
    EXPECT_EQ(readRaw(path("a")), "a");
    // Only a, c and d wait for commit(): linked is already written, three calls failed and one
    // threw.
    EXPECT_EQ(batch.staged(), 3u);
    batch.commit();

    // Eight stage() calls, minus the one that threw.
    ASSERT_EQ(m_told.size(), 7u);
    const std::size_t calls[] = {0, 1, 2, 3, 4, 5, 7};
    for (std::size_t i = 0; i < m_told.size(); ++i)
        EXPECT_EQ(m_told[i].call, calls[i]);
    // These are m_told positions, not calls: 0 is a, 1 linked, 5 c, 6 d (call 7). Only linked is
    // in place and only d is new.
    for (std::size_t i : {0, 1, 5, 6}) {
        ASSERT_TRUE(m_told[i].result) << i << ": " << m_told[i].result.error().messageWithReason();
        EXPECT_EQ(m_told[i].result->inPlace, i == 1) << i;
        EXPECT_EQ(m_told[i].result->created, i == 6) << i;
    }
    const struct {
        std::size_t told;
        std::string path;
        Failure failure;
        int osError;
    } failures[] = {
        {2, path("folder"), Failure::CannotOpen, EISDIR},
        {3, path("gone"), Failure::CannotOpen, ENOENT},
        {4, "other.lir", Failure::CannotOpen, EIO}, // the producer's own error
    };
    for (const auto& f : failures) {
        ASSERT_FALSE(m_told[f.told].result) << f.path;
        const FileError& error = m_told[f.told].result.error();
        EXPECT_EQ(error.failure, f.failure) << f.path;
        EXPECT_EQ(error.osError, f.osError) << f.path;
        // For the refused file the path is the producer's own "other.lir".
        EXPECT_EQ(error.path, f.path);
    }

    EXPECT_EQ(readRaw(path("a")), "new a");
    EXPECT_EQ(readRaw(path("c")), "new c");
    EXPECT_EQ(readRaw(path("d")), "new ");
    EXPECT_EQ(readRaw(path("linked")), "new l");
    EXPECT_EQ(statOf(path("other-name")).st_ino, linkedInode);
    // The producers that failed or threw wrote "partly", yet their targets keep their old content.
    EXPECT_EQ(readRaw(path("refused")), "r");
    EXPECT_EQ(readRaw(path("thrown")), "t");
    auto expected = before;
    expected.insert("d");
    EXPECT_EQ(entries(), expected);
    // Nothing was written inside the folder that stage() refused.
    EXPECT_TRUE(entries("folder").empty());
}

TEST_F(WriteBatchTest, AbandonedBatchLeavesEveryTargetAsItWas) {
    const timespec oldTimes[2] = {{1000000000, 0}, {1000000000, 0}};
    // Every fourth file is missing, so the batch would have to create it.
    for (std::size_t i = 0; i < 40; ++i) {
        if (i % 4 == 0)
            continue; // missing: the batch would create it
        writeRaw(path(numbered("f", i)), "old " + std::to_string(i));
        ASSERT_EQ(::utimensat(AT_FDCWD, path(numbered("f", i)).c_str(), oldTimes, 0), 0);
    }
    // f001 is staged only through this link, so an abandoned batch must also leave a link's target
    // as it was.
    ASSERT_EQ(::symlink("f001", path("link").c_str()), 0);
    // Content and stat of every entry before staging, to compare after the batch is dropped.
    std::map<std::string, std::pair<struct stat, std::string>> before;
    for (const std::string& name : entries())
        before[name] = {statOf(path(name)), readRaw(path(name))};
    {
        WriteBatch batch;
        for (std::size_t i = 0; i < 40; ++i) {
            WriteOptions options;
            // Backups and kept mtimes are mixed across the files, so dropping the batch must undo
            // neither kind of option.
            options.keepBackup = i % 3 == 0;
            options.preserveMtime = i % 2 == 0;
            // f001 through its link
            const std::string name = i == 1 ? "link" : numbered("f", i);
            EXPECT_TRUE(batch.stage(path(name), prefixing("new "), options, keep(i)));
        }
        // All 40 are still staged: the batch has not committed any of them on its own.
        EXPECT_EQ(batch.staged(), 40u);
        // Dropped without a commit.
    }
    // A batch dropped without commit() tells no result at all.
    EXPECT_TRUE(m_told.empty());
    // Same count: no temporary file or backup is left, and no missing file was created.
    EXPECT_EQ(entries().size(), before.size()) << "a file was left behind or created";
    for (const auto& [name, old] : before) {
        SCOPED_TRACE(name);
        const struct stat now = statOf(path(name));
        EXPECT_EQ(readRaw(path(name)), old.second);
        // Same inode: no file was renamed over the old one.
        EXPECT_EQ(now.st_ino, old.first.st_ino);
        EXPECT_EQ(now.st_mtim.tv_sec, old.first.st_mtim.tv_sec);
        EXPECT_EQ(now.st_mtim.tv_nsec, old.first.st_mtim.tv_nsec);
    }
    EXPECT_TRUE(std::filesystem::is_symlink(path("link")));
}

// Writes that meet in one batch end as they would one after the other through writeFile.
TEST_F(WriteBatchTest, WritesThatMeetEndAsOneAfterTheOther) {
    struct Write {
        const char* name;
        bool keepBackup;
    };
    struct Case {
        const char* name;
        std::vector<Write> writes;
    };
    // Each case stages writes that touch the same file, its link or its backup, where staged order
    // decides the end state.
    const Case cases[] = {
        {"the same file twice", {{"a", false}, {"b", false}, {"a", false}}},
        {"a file and a link to it", {{"a", false}, {"link-a", false}}},
        {"a new file twice", {{"new", false}, {"new", false}}},
        {"a file, then its backup", {{"a", true}, {"a.bak", false}}},
        {"a backup, then its file", {{"a.bak", false}, {"a", true}}},
        {"twice with backups", {{"a", true}, {"a", true}}},
    };
    // The same files in two folders: one written by a batch, one by writeFile.
    const auto setUp = [&](const std::string& folder) {
        // Each case starts from fresh folders, since the previous case changed them.
        std::filesystem::remove_all(path(folder));
        ASSERT_EQ(::mkdir(path(folder).c_str(), 0755), 0);
        writeRaw(path(folder + "/a"), "a");
        writeRaw(path(folder + "/b"), "b");
        // An existing backup, so keepBackup must replace it as writeFile would.
        writeRaw(path(folder + "/a.bak"), "old a");
        // A relative link, so link-a resolves to the a in the same folder.
        ASSERT_EQ(::symlink("a", path(folder + "/link-a").c_str()), 0);
    };
    const auto contents = [&](const std::string& folder) {
        std::map<std::string, std::string> texts;
        for (const std::string& name : entries(folder))
            texts[name] = readRaw(path(folder + "/" + name));
        return texts;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setUp("batch");
        setUp("one-by-one");
        {
            WriteBatch batch;
            for (std::size_t i = 0; i < c.writes.size(); ++i) {
                WriteOptions options;
                options.keepBackup = c.writes[i].keepBackup;
                // The return value is not checked here; every result is checked through m_told
                // after the commit.
                batch.stage(path(std::string("batch/") + c.writes[i].name),
                            prefixing(std::to_string(i) + " "), options, keep(i));
            }
            batch.commit();
        }
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            WriteOptions options;
            options.keepBackup = c.writes[i].keepBackup;
            ASSERT_TRUE(writeFile(path(std::string("one-by-one/") + c.writes[i].name),
                                  prefixing(std::to_string(i) + " "), options));
        }
        // Comparing name to text over whole folders also catches extra or missing backups.
        EXPECT_EQ(contents("batch"), contents("one-by-one"));
        for (const Told& told : m_told)
            EXPECT_TRUE(told.result) << told.result.error().messageWithReason();
        // m_told belongs to the fixture and would carry results into the next case.
        m_told.clear();
    }
}

} // namespace
} // namespace lhp::files

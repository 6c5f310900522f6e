// A file that someone else changes while a write is under way is never written over: the writer
// locks the target, checks that it is the file the caller read, and checks again right before
// it replaces it. Also: the hidden files a killed run leaves are removed by the next one.

#include "files/safe_writer.h"

#include "file_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace lhp::files {
namespace {

using testing::FileFixture;
using testing::prefixing;
using testing::readRaw;
using testing::statOf;
using testing::writeRaw;

// What someone else does to the target `file` (in the fixture folder `dir`) meanwhile.
struct Change {
    const char* name;
    // Gets the target path and the fixture folder; changes that need a second file make it in that
    // folder.
    std::function<void(const std::string& file, const std::string& dir)> apply;
    // What the target is afterwards: its text, or "->" and where it links, or "" when gone.
    std::string after;
};

// Opened with O_APPEND and no O_TRUNC, so the old text stays and "old" becomes "old more".
void append(const std::string& file, const std::string& more) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    ::close(fd);
}

const Change changes[] = {
    {"appended to", [](const auto& file, const auto&) { append(file, " more"); }, "old more"},
    {"rewritten, same size",
     [](const auto& file, const auto&) {
         // "OLD" keeps the 3-byte size of "old", and both times (access, then modification) are
         // set to one fixed value, so the size alone does not show the change.
         writeRaw(file, "OLD");
         const timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), later, 0), 0);
     },
     "OLD"},
    {"replaced by another file",
     [](const auto& file, const auto& dir) {
         writeRaw(dir + "/other", "other");
         // The rename puts a different file under the same name, so the path now names another
         // inode.
         ASSERT_EQ(::rename((dir + "/other").c_str(), file.c_str()), 0);
     },
     "other"},
    {"deleted", [](const auto& file, const auto&) { ASSERT_EQ(::unlink(file.c_str()), 0); }, ""},
    {"replaced by a link",
     [](const auto& file, const auto& dir) {
         writeRaw(dir + "/elsewhere", "elsewhere");
         ASSERT_EQ(::unlink(file.c_str()), 0);
         // The old name becomes a relative link to "elsewhere", whose text is its own name, as
         // expectAfter checks.
         ASSERT_EQ(::symlink("elsewhere", file.c_str()), 0);
     },
     "->elsewhere"},
};

class ChangedTarget : public FileFixture {
protected:
    // Checks the target against a Change's after: "" must be gone, tested with lstat so that even
    // a link left there counts; "->X" must still be a link to X, with X holding the text X;
    // anything else is the file's whole text.
    void expectAfter(const std::string& file, const std::string& after) {
        struct stat st {};
        if (after.empty()) {
            EXPECT_NE(::lstat(file.c_str(), &st), 0) << "a deleted file was created again";
        } else if (after.compare(0, 2, "->") == 0) {
            ASSERT_TRUE(std::filesystem::is_symlink(file)) << "the link was replaced";
            EXPECT_EQ(std::filesystem::read_symlink(file), after.substr(2));
            EXPECT_EQ(readRaw(path(after.substr(2))), after.substr(2));
        } else {
            EXPECT_EQ(readRaw(file), after);
        }
    }
    // A refusal must carry Failure::Changed and the phrase that messageWithReason shows for it.
    void expectChanged(const Result<WriteReport>& written) {
        ASSERT_FALSE(written) << "written over a changed file";
        EXPECT_EQ(written.error().failure, Failure::Changed);
        EXPECT_NE(written.error().messageWithReason().find("changed since it was read"),
                  std::string::npos)
            << written.error().messageWithReason();
    }
    // Nothing but the target and what the change made: no temporary file left.
    void expectNoLeftovers() {
        // Only "f" and "elsewhere" may stay: "other" has been renamed onto f, and any temporary
        // left by the writer would show up here.
        for (const std::string& name : entries()) {
            EXPECT_TRUE(name == "f" || name == "elsewhere") << name;
        }
    }
};

TEST_F(ChangedTarget, WriteWithTheIdentityReadRefusesAFileChangedSince) {
    // Two IfMissing modes times five changes make ten runs in one folder, so each run ends by
    // removing f and elsewhere; remove on a missing file just returns false.
    for (const IfMissing ifMissing : {IfMissing::Create, IfMissing::Fail}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(change.name);
            const std::string file = path("f");
            writeRaw(file, "old");
            WriteOptions options;
            options.ifMissing = ifMissing;
            // The identity is taken before the change, as a caller records the file it read.
            options.expected = FileIdentity::of(statOf(file));
            change.apply(file, m_dir);

            expectChanged(writeFile(file, prefixing("new "), options));
            expectAfter(file, change.after);
            expectNoLeftovers();
            std::filesystem::remove(file);
            std::filesystem::remove(path("elsewhere"));
        }
    }
    // The file as it was read is written.
    writeRaw(path("f"), "old");
    // Here nothing happens between stat and write, so the write goes through and prefixing gives
    // "new " followed by the former text.
    WriteOptions options;
    options.expected = FileIdentity::of(statOf(path("f")));
    const auto written = writeFile(path("f"), prefixing("new "), options);
    ASSERT_TRUE(written) << written.error().messageWithReason();
    EXPECT_EQ(readRaw(path("f")), "new old");
}

TEST_F(ChangedTarget, BatchDoesNotRenameOverAFileChangedAfterStaging) {
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        const std::string file = path("f");
        writeRaw(file, "old");
        std::optional<Result<WriteReport>> told;
        {
            WriteBatch batch;
            ASSERT_TRUE(batch.stage(file, prefixing("new "), {},
                                    [&](const auto& result) { told.emplace(result); }));
            // The change falls after staging and before commit, so the batch must catch it at
            // commit; its result comes only through the callback, hence told.
            change.apply(file, m_dir);
            batch.commit();
        }
        ASSERT_TRUE(told);
        expectChanged(*told);
        expectAfter(file, change.after);
        expectNoLeftovers();
        std::filesystem::remove(file);
        std::filesystem::remove(path("elsewhere"));
    }
    // A file to be created that someone else creates first is theirs.
    std::optional<Result<WriteReport>> told;
    {
        // Staged with no expected identity while f does not exist; an f created by someone else
        // before commit must be refused and keep its text.
        WriteBatch batch;
        batch.stage(path("f"), prefixing("new"), {},
                    [&](const auto& result) { told.emplace(result); });
        writeRaw(path("f"), "theirs");
        batch.commit();
    }
    ASSERT_TRUE(told);
    expectChanged(*told);
    EXPECT_EQ(readRaw(path("f")), "theirs");
    expectNoLeftovers();
}

TEST_F(ChangedTarget, WriterWaitsForTheLockAndKeepsWhatWasAddedMeanwhile) {
    const std::string file = path("f");
    writeRaw(file, "old");
    // Another run holds the file and appends to it through its own descriptor.
    const int held = ::open(file.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    std::optional<Result<WriteReport>> written;
    std::thread writer([&] { written.emplace(writeFile(file, prefixing("new "))); });
    // The pause gives the writer thread time to reach the lock; "new old more" then shows it read
    // the former text only after the lock was released, since " more" was written while the lock
    // was held.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(::write(held, " more", 5), 5);
    ASSERT_EQ(::flock(held, LOCK_UN), 0);
    writer.join();
    ::close(held);
    ASSERT_TRUE(written && *written) << written->error().messageWithReason();
    EXPECT_EQ(readRaw(file), "new old more");
}

TEST_F(ChangedTarget, NextRunRemovesOnlyItsOwnStaleTemporaries) {
    struct Entry {
        const char* name;
        enum { File, LockedFile, Folder, Link } kind;
        bool removed;
    };
    // Only the first two go: regular, unlocked files named a dot, a target name, ".lhp-" and six
    // letters or digits; a locked one, a different or shorter suffix, no leading dot, a folder and
    // a link are kept.
    const Entry cases[] = {
        {".a.lir.lhp-AbC123", Entry::File, true},
        {".a b.txt.lhp-000000", Entry::File, true},
        {".b.lir.lhp-XyZ789", Entry::LockedFile, false}, // a live run's
        {".c.lir.lhp-old", Entry::File, false},          // an interrupted write's copy
        {".d.lir.AbC123", Entry::File, false},
        {"e.lir.lhp-AbC123", Entry::File, false},
        {".f.lir.lhp-AbC12", Entry::File, false},
        {".g.lir.lhp-Qwe456", Entry::Folder, false},
        {".h.lir.lhp-Rty321", Entry::Link, false},
    };
    // Descriptors holding LOCK_EX until the check is done, standing for a live run.
    std::vector<int> locks;
    // "x" is the file the write below makes, so it is expected to stay.
    std::set<std::string> kept{"x"};
    for (const Entry& e : cases) {
        const std::string name = path(e.name);
        switch (e.kind) {
        case Entry::File:
            writeRaw(name, "stale");
            break;
        case Entry::LockedFile:
            writeRaw(name, "live");
            locks.push_back(::open(name.c_str(), O_RDONLY));
            ASSERT_EQ(::flock(locks.back(), LOCK_EX), 0);
            break;
        case Entry::Folder:
            ASSERT_EQ(::mkdir(name.c_str(), 0755), 0);
            break;
        case Entry::Link:
            ASSERT_EQ(::symlink("x", name.c_str()), 0);
            break;
        }
        if (!e.removed) {
            kept.insert(e.name);
        }
    }
    // Writing x into the folder acts as the next run: it must clear the stale temporaries and
    // leave none of its own, which the exact set comparison checks.
    ASSERT_TRUE(writeWholeFile(path("x"), "x"));
    EXPECT_EQ(entries(), kept);
    for (const int fd : locks) {
        ::close(fd);
    }
}

} // namespace
} // namespace lhp::files

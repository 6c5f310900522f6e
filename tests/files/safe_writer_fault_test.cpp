// Faults the safe writer must survive: a kill at any moment (and the recovery after one), two
// runs at once, a user who may not write, a full disk, too few descriptors, a target that cannot
// be renamed over. The kills and the other user run in helper
// processes; the mounts happen in a mount namespace of the test's own.

#include "files/recovery.h"
#include "files/safe_writer.h"

#include "file_fixture.h"
#include "pattern.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lhp::files {
namespace {

using testing::FileFixture;
using testing::patternChunk;
using testing::PatternChunk;
using testing::readRaw;
using testing::smallText;
using testing::statOf;
using testing::writeRaw;

// A helper process with a pipe to its stdin and one from its stdout.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            for (const auto& [name, value] : env)
                ::setenv(name.c_str(), value.c_str(), 1);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Child() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            wait();
        }
        closeInput();
        if (m_out >= 0)
            ::close(m_out);
    }

    bool started() const { return m_pid > 0; }
    // The next line of output without its LF, or "" at the end.
    std::string readLine() {
        std::string line;
        char c;
        while (::read(m_out, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    std::string readAll() {
        std::string text;
        char buffer[256];
        ssize_t n;
        while ((n = ::read(m_out, buffer, sizeof buffer)) > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }
    void closeInput() {
        if (m_in >= 0)
            ::close(m_in);
        m_in = -1;
    }
    void killNow() { ::kill(m_pid, SIGKILL); }
    // The wait status.
    int wait() {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        return status;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    bool m_reaped = false;
};

enum class Text { Old, New, Other };

const char* describe(Text text) {
    return text == Text::Old ? "old" : text == Text::New ? "new" : "other";
}

std::ostream& operator<<(std::ostream& out, Text text) {
    return out << describe(text);
}

constexpr std::size_t Chunks = 32; // 32 MiB: several hundred ms of writing and flushing
constexpr std::uint64_t OldSeed = 1;
constexpr std::uint64_t NewSeed = 2;

// Which of the two texts the file holds, whole.
Text classify(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    bool old = true, fresh = true;
    std::string chunk(PatternChunk, '\0');
    for (std::size_t i = 0; i < Chunks && (old || fresh); ++i) {
        if (!in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())))
            return Text::Other;
        old = old && chunk == patternChunk(OldSeed, i);
        fresh = fresh && chunk == patternChunk(NewSeed, i);
    }
    if (in.peek() != std::char_traits<char>::eof())
        return Text::Other;
    return old ? Text::Old : fresh ? Text::New : Text::Other;
}

// True when the folder can hold anonymous files: then a writer killed before the rename
// leaves no name behind.
bool anonymousFilesWork(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

class KillTest : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        m_target = path("big.lir");
        std::ofstream out(m_target, std::ios::binary);
        for (std::size_t i = 0; i < Chunks; ++i)
            out << patternChunk(OldSeed, i);
        ASSERT_TRUE(out.good());
        out.close();
        m_anonymous = anonymousFilesWork(m_dir);
    }

    Child startWriter(long pauseAfter = -1) {
        std::vector<std::string> argv{LHP_SLOW_WRITER, m_target, std::to_string(Chunks),
                                      std::to_string(NewSeed)};
        if (pauseAfter >= 0)
            argv.push_back(std::to_string(pauseAfter));
        return Child(argv, {});
    }

    // After a kill: the names in the folder other than the target and `kept` must be hidden
    // files of the writer, each whole as the writer promises.
    void checkLeftovers(const std::set<std::string>& kept) {
        for (const std::string& name : entries()) {
            if (name == "big.lir" || kept.count(name))
                continue;
            const Text text = classify(path(name));
            if (startsWith(name, ".big.lir.lhp-") && name.size() == 19) {
                // Named only once finished and synced, just before the rename; without
                // anonymous files, named from the start.
                if (m_anonymous) {
                    EXPECT_EQ(text, Text::New) << "a named new file must be whole: " << name;
                }
            } else {
                ADD_FAILURE() << "unexpected file left behind: " << name;
            }
        }
    }

    // Back to the old text for the next round: in the same inode, so hard links stay.
    void resetToOld() {
        for (const std::string& name : entries())
            if (startsWith(name, ".big.lir."))
                std::filesystem::remove(path(name));
        std::ofstream out(m_target, std::ios::binary | std::ios::trunc);
        for (std::size_t i = 0; i < Chunks; ++i)
            out << patternChunk(OldSeed, i);
        ASSERT_TRUE(out.good());
    }

    // Moments to kill a writer at, spread over the time a whole write takes here (from the
    // start of the process to its end: loading, writing, flushing, renaming).
    std::vector<std::chrono::microseconds> killMoments() {
        const auto start = std::chrono::steady_clock::now();
        Child writer = startWriter();
        writer.closeInput();
        writer.readAll();
        writer.wait();
        const auto whole = std::chrono::steady_clock::now() - start;
        resetToOld();
        std::vector<std::chrono::microseconds> moments;
        for (int percent : {0, 5, 10, 20, 30, 40, 50, 60, 70, 80, 85, 90, 95, 100, 110})
            moments.push_back(
                std::chrono::duration_cast<std::chrono::microseconds>(whole * percent / 100));
        return moments;
    }

    // Starts a writer that stops after handing over chunk `pauseAfter`, kills it there, and
    // tells what the target holds then.
    Text killWhenPaused(long pauseAfter) {
        Child writer = startWriter(pauseAfter);
        EXPECT_TRUE(writer.started());
        EXPECT_EQ(writer.readLine(), "started");
        EXPECT_EQ(writer.readLine(), "paused");
        writer.killNow();
        writer.wait();
        return classify(m_target);
    }

    // Starts a writer, kills it `moment` later, and tells what the target holds then.
    Text killAfter(std::chrono::microseconds moment) {
        Child writer = startWriter();
        EXPECT_TRUE(writer.started());
        std::this_thread::sleep_for(moment);
        writer.killNow();
        writer.wait();
        return classify(m_target);
    }

    std::string m_target;
    bool m_anonymous = false;
};

TEST_F(KillTest, WriterRunToTheEndLeavesTheNewTextAlone) {
    Child writer = startWriter();
    ASSERT_TRUE(writer.started());
    writer.closeInput();
    EXPECT_EQ(writer.readAll(), "started\ndone\n");
    const int status = writer.wait();
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(classify(m_target), Text::New);
    EXPECT_EQ(entries(), (std::set<std::string>{"big.lir"}));
}

TEST_F(KillTest, KillWhileWritingLeavesTheOldText) {
    for (long pauseAfter : {0L, 15L, static_cast<long>(Chunks) - 1}) {
        SCOPED_TRACE(pauseAfter);
        EXPECT_EQ(killWhenPaused(pauseAfter), Text::Old);
        if (m_anonymous) {
            EXPECT_EQ(entries(), (std::set<std::string>{"big.lir"}));
        } else {
            checkLeftovers({});
        }
    }
}

TEST_F(KillTest, KillAtAnyMomentLeavesTheOldOrTheNewText) {
    std::map<Text, int> outcomes;
    for (const auto moment : killMoments()) {
        SCOPED_TRACE(moment.count());
        const Text text = killAfter(moment);
        EXPECT_NE(text, Text::Other);
        checkLeftovers({});
        ++outcomes[text];
        resetToOld();
    }
    std::cout << "kills that left the old text: " << outcomes[Text::Old]
              << ", the new text: " << outcomes[Text::New] << "\n";
}

class KillInPlaceTest : public KillTest {
protected:
    void SetUp() override {
        KillTest::SetUp();
        ASSERT_EQ(::link(m_target.c_str(), path("other-name.lir").c_str()), 0);
        m_inode = statOf(m_target).st_ino;
    }
    void expectLinksKept() {
        EXPECT_EQ(statOf(m_target).st_ino, m_inode);
        EXPECT_EQ(statOf(path("other-name.lir")).st_ino, m_inode);
    }
    ino_t m_inode = 0;
};

TEST_F(KillInPlaceTest, RecoveryAfterAKillAtEachStepGivesTheOldOrTheNewText) {
    const char* strace = "/usr/bin/strace";
    if (::access(strace, X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    // The writer is killed at a system call on the target itself, the copy of the former text
    // having been made before.
    const struct {
        const char* step;
        const char* call;
        const char* inject;
        Text recovered;
        const char* said;
    } cases[] = {
        {"before the file is emptied", "ftruncate", "ftruncate:signal=KILL", Text::Old,
         "still held its former text"},
        {"part way through the new text", "write", "write:signal=KILL:when=8", Text::Old,
         "restored the former text of "},
        {"once the new text is flushed", "fsync", "fsync:signal=KILL", Text::New,
         "kept the new text of "},
    };
    const timespec oldTimes[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        ASSERT_EQ(::utimensat(AT_FDCWD, m_target.c_str(), oldTimes, 0), 0);
        Child writer({strace, "-f", "-qq", "-o", "/dev/null", "-P", m_target, "-e",
                      std::string("trace=") + c.call, "-e", std::string("inject=") + c.inject,
                      LHP_SLOW_WRITER, m_target, std::to_string(Chunks), std::to_string(NewSeed)},
                     {});
        ASSERT_TRUE(writer.started());
        writer.closeInput();
        EXPECT_EQ(writer.readAll().find("done"), std::string::npos) << "the writer was not killed";
        writer.wait();
        EXPECT_EQ(entries(),
                  (std::set<std::string>{"big.lir", ".big.lir.lhp-old", "other-name.lir"}));

        const auto recovered = recoverInterrupted(m_target);
        ASSERT_TRUE(recovered) << recovered.error().messageWithReason();
        EXPECT_NE(recovered->find(c.said), std::string::npos) << *recovered;
        EXPECT_EQ(classify(m_target), c.recovered);
        if (c.recovered == Text::Old) {
            EXPECT_EQ(statOf(m_target).st_mtim.tv_sec, oldTimes[1].tv_sec);
        }
        EXPECT_EQ(entries(), (std::set<std::string>{"big.lir", "other-name.lir"}));
        expectLinksKept();
        // Nothing is left to mend.
        EXPECT_EQ(recoverInterrupted(m_target).value(), "");
        resetToOld();
    }
}

TEST_F(KillInPlaceTest, FailureThatCannotPutTheFormerTextBackNamesTheCopy) {
    const char* strace = "/usr/bin/strace";
    if (::access(strace, X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    // Every flush of the file fails: the new text cannot be made durable, nor the former text put
    // back, so the copy must stay and the message must say where it is.
    Child writer({strace, "-f", "-qq", "-o", "/dev/null", "-P", m_target, "-e", "trace=fsync", "-e",
                  "inject=fsync:error=EIO", LHP_SLOW_WRITER, m_target, std::to_string(Chunks),
                  std::to_string(NewSeed)},
                 // The leak checker of a sanitizer build cannot run under strace.
                 {{"ASAN_OPTIONS", "detect_leaks=0"}});
    ASSERT_TRUE(writer.started());
    writer.closeInput();
    const std::string copy = m_dir + "/.big.lir.lhp-old";
    EXPECT_EQ(writer.readAll(), "started\nファイル " + m_target +
                                    " を作成できません. (flushing the file: " + strerror(EIO) +
                                    "; the former text is kept in " + copy +
                                    ", with a record of the write in front of it)\n");
    writer.wait();
    EXPECT_EQ(entries(), (std::set<std::string>{"big.lir", ".big.lir.lhp-old", "other-name.lir"}));

    // A later write is refused until the file is mended; then it works.
    Child refused({LHP_SLOW_WRITER, m_target, "1", std::to_string(NewSeed)}, {});
    refused.closeInput();
    EXPECT_NE(refused.readAll().find("recover it first"), std::string::npos);
    refused.wait();
    const auto recovered = recoverInterrupted(m_target);
    ASSERT_TRUE(recovered) << recovered.error().messageWithReason();
    EXPECT_EQ(classify(m_target), Text::Old);
    EXPECT_EQ(entries(), (std::set<std::string>{"big.lir", "other-name.lir"}));
    expectLinksKept();
}

TEST_F(KillInPlaceTest, KillAtAnyMomentThenRecoveryGivesTheOldOrTheNewText) {
    std::map<Text, int> outcomes;
    int restored = 0;
    for (const auto moment : killMoments()) {
        SCOPED_TRACE(moment.count());
        killAfter(moment);
        const auto recovered = recoverInterrupted(m_target);
        ASSERT_TRUE(recovered) << recovered.error().messageWithReason();
        restored += recovered->find("restored") != std::string::npos;
        const Text text = classify(m_target);
        EXPECT_NE(text, Text::Other);
        if (m_anonymous) {
            EXPECT_EQ(entries(), (std::set<std::string>{"big.lir", "other-name.lir"}));
        }
        expectLinksKept();
        ++outcomes[text];
        resetToOld();
    }
    std::cout << "kills that left the old text: " << outcomes[Text::Old]
              << ", the new text: " << outcomes[Text::New]
              << "; of them mended from the copy: " << restored << "\n";
}

constexpr std::size_t BatchFiles = 200;

std::string batchName(std::size_t i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03zu.lir", i);
    return name;
}

// A helper process that stages BatchFiles small files in one batch and commits them.
class BatchKillTest : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        resetToOld();
        m_anonymous = anonymousFilesWork(m_dir);
    }

    // Puts the old texts back where they are not, and removes anything else.
    void resetToOld() {
        std::set<std::string> targets;
        for (std::size_t i = 0; i < BatchFiles; ++i) {
            targets.insert(batchName(i));
            if (readRaw(path(batchName(i))) != smallText(OldSeed, i))
                writeRaw(path(batchName(i)), smallText(OldSeed, i));
        }
        for (const std::string& name : entries())
            if (targets.count(name) == 0)
                std::filesystem::remove(path(name));
        // On disk before the writer starts, so that its flush does not wait for these texts
        // too: every run then takes about as long as the one timed.
        const int folder = ::open(m_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder, 0);
        EXPECT_EQ(::syncfs(folder), 0);
        ::close(folder);
    }

    Child startWriter(std::size_t capacity, bool pause = false) {
        std::vector<std::string> argv{LHP_BATCH_WRITER, m_dir, std::to_string(BatchFiles),
                                      std::to_string(NewSeed), std::to_string(capacity)};
        if (pause)
            argv.push_back("pause");
        return Child(argv, {});
    }

    // After a kill: each target holds its old or its new text, whole, and the new ones are the
    // first staged, as the batch renames in staging order. Besides the targets, only the file
    // being renamed may be there, under its hidden name and whole (without anonymous files,
    // any staged file, in any state). Returns how many targets hold the new text.
    std::size_t checkAfterKill() {
        std::size_t renamed = 0;
        for (std::size_t i = 0; i < BatchFiles; ++i) {
            const std::string text = readRaw(path(batchName(i)));
            const bool fresh = text == smallText(NewSeed, i);
            EXPECT_TRUE(fresh || text == smallText(OldSeed, i)) << batchName(i) << " is torn";
            if (fresh) {
                EXPECT_EQ(renamed, i)
                    << batchName(i) << " was renamed before a file staged earlier";
                ++renamed;
            }
        }
        std::size_t named = 0;
        for (const std::string& name : entries()) {
            if (name.size() == 8 && name[0] == 'f')
                continue;
            if (name.size() == 20 && startsWith(name, ".f") && name.substr(9, 5) == ".lhp-") {
                ++named;
                const std::size_t i = std::stoul(name.substr(2, 3));
                if (m_anonymous) {
                    EXPECT_EQ(readRaw(path(name)), smallText(NewSeed, i))
                        << "a named new file must be whole: " << name;
                    EXPECT_EQ(i, renamed) << "only the file being renamed may have a name";
                }
            } else {
                ADD_FAILURE() << "unexpected file left behind: " << name;
            }
        }
        if (m_anonymous) {
            EXPECT_LE(named, 1u);
        }
        return renamed;
    }

    // Lets `writer` run to its end: every target holds its new text, and nothing else is left.
    void expectAllWritten(Child& writer) {
        ASSERT_TRUE(writer.started());
        writer.closeInput();
        EXPECT_EQ(writer.readAll(), "staged\ndone\n");
        const int status = writer.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(checkAfterKill(), BatchFiles);
        EXPECT_EQ(entries().size(), BatchFiles);
    }

    bool m_anonymous = false;
};

TEST_F(BatchKillTest, WriterRunToTheEndLeavesTheNewTextsAlone) {
    Child writer = startWriter(64);
    expectAllWritten(writer);
}

TEST_F(BatchKillTest, KillBeforeTheLastCommitLeavesItsFilesOld) {
    const struct {
        std::size_t capacity;
        std::size_t committed; // by the batches that filled up while staging
    } cases[] = {{256, 0}, {64, 192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        Child writer = startWriter(c.capacity, true);
        ASSERT_TRUE(writer.started());
        EXPECT_EQ(writer.readLine(), "staged");
        writer.killNow();
        writer.wait();
        EXPECT_EQ(checkAfterKill(), c.committed);
        if (m_anonymous) {
            EXPECT_EQ(entries().size(), BatchFiles) << "a staged file was left behind";
        }
        resetToOld();
    }
}

TEST_F(BatchKillTest, KillAtAnyMomentLeavesEachTargetOldOrNewWhole) {
    constexpr std::size_t Capacity = 64;
    const auto start = std::chrono::steady_clock::now();
    {
        Child writer = startWriter(Capacity);
        writer.closeInput();
        writer.readAll();
        writer.wait();
    }
    const auto whole = std::chrono::steady_clock::now() - start;
    resetToOld();
    std::map<std::size_t, int> outcomes; // targets renamed: kills
    for (int percent : {0, 5, 10, 20, 30, 40, 50, 60, 70, 80, 85, 90, 95, 100, 110}) {
        const auto moment =
            std::chrono::duration_cast<std::chrono::microseconds>(whole * percent / 100);
        SCOPED_TRACE(moment.count());
        Child writer = startWriter(Capacity);
        ASSERT_TRUE(writer.started());
        std::this_thread::sleep_for(moment);
        writer.killNow();
        writer.wait();
        ++outcomes[checkAfterKill()];
        resetToOld();
    }
    std::cout << "kills by number of targets renamed:";
    for (const auto& [renamed, kills] : outcomes)
        std::cout << " " << renamed << ": " << kills << ";";
    std::cout << "\n";
}

TEST_F(BatchKillTest, NextRunRemovesTheHiddenFileAKillLeft) {
    const char* strace = "/usr/bin/strace";
    if (::access(strace, X_OK) != 0)
        GTEST_SKIP() << "strace is not installed";
    // Killed at its fifth rename: four targets are new, the fifth new file has its hidden name.
    Child writer({strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=renameat,renameat2", "-e",
                  "inject=renameat,renameat2:signal=KILL:when=5", LHP_BATCH_WRITER, m_dir,
                  std::to_string(BatchFiles), std::to_string(NewSeed), "64"},
                 {});
    ASSERT_TRUE(writer.started());
    writer.closeInput();
    writer.readAll();
    writer.wait();
    EXPECT_EQ(checkAfterKill(), 4u);
    EXPECT_GT(entries().size(), BatchFiles) << "the kill left no hidden file to clean";

    Child next({LHP_BATCH_WRITER, m_dir, "1", std::to_string(NewSeed), "1"}, {});
    ASSERT_TRUE(next.started());
    next.closeInput();
    EXPECT_EQ(next.readAll(), "staged\ndone\n");
    next.wait();
    EXPECT_EQ(entries().size(), BatchFiles) << "the next run left a stale hidden file";
}

TEST_F(BatchKillTest, TooFewDescriptorsMakeSmallerBatchesInsteadOfFailures) {
    // The limit drops after the batch was made for 64 files: each staged file holds two
    // descriptors, so staging runs out of them long before the batch is full.
    Child writer({LHP_BATCH_WRITER, m_dir, std::to_string(BatchFiles), std::to_string(NewSeed),
                  "64", "nofile=24"},
                 {});
    expectAllWritten(writer);
}

// Two runs over the same files at once, each reading a file and writing it back with the
// identity it read, as the command-line tool does: every file ends with both edits, or the run
// whose edit is missing reported that file.
TEST_F(FileFixture, TwoRunsAtOnceLoseNoEditSilently) {
    constexpr int Count = 500;
    const auto name = [](int i) {
        char text[16];
        std::snprintf(text, sizeof text, "f%03d.lir", i);
        return std::string(text);
    };
    for (int i = 0; i < Count; ++i)
        writeRaw(path(name(i)), "Title=\nComposer=\nText=" + std::to_string(i) + "\n");
    Child title({LHP_EDIT_WRITER, m_dir, std::to_string(Count), "Title", "Moon"}, {});
    Child composer({LHP_EDIT_WRITER, m_dir, std::to_string(Count), "Composer", "Sun"}, {});
    ASSERT_TRUE(title.started() && composer.started());
    title.closeInput();
    composer.closeInput();
    const auto reported = [&](Child& run) {
        std::set<std::string> failed;
        std::istringstream lines(run.readAll());
        for (std::string line; std::getline(lines, line);) {
            const std::string prefix = "failed " + m_dir + "/";
            EXPECT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
            EXPECT_NE(line.find("changed since it was read"), std::string::npos) << line;
            failed.insert(line.substr(prefix.size(), 8));
        }
        run.wait();
        return failed;
    };
    const std::set<std::string> titleFailed = reported(title);
    const std::set<std::string> composerFailed = reported(composer);
    int both = 0;
    for (int i = 0; i < Count; ++i) {
        SCOPED_TRACE(name(i));
        const std::string text = readRaw(path(name(i)));
        const bool hasTitle = text.find("Title=Moon\n") != std::string::npos;
        const bool hasComposer = text.find("Composer=Sun\n") != std::string::npos;
        EXPECT_NE(text.find("Text=" + std::to_string(i) + "\n"), std::string::npos);
        EXPECT_TRUE(hasTitle || titleFailed.count(name(i))) << "the title was lost silently";
        EXPECT_TRUE(hasComposer || composerFailed.count(name(i)))
            << "the composer was lost silently";
        EXPECT_FALSE(hasTitle && titleFailed.count(name(i))) << "reported but written";
        both += hasTitle && hasComposer;
    }
    EXPECT_EQ(entries().size(), static_cast<std::size_t>(Count));
    std::cout << "files with both edits: " << both << " of " << Count
              << "; reported: " << titleFailed.size() + composerFailed.size() << "\n";
}

// Tests that need root: to act as another user, or to mount a small file system.
class PrivilegedFaults : public FileFixture {
protected:
    void SetUp() override {
        FileFixture::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root (to act as another user or to mount)";
    }
    void TearDown() override {
        for (const std::string& mounted : m_mounts)
            ::umount2(mounted.c_str(), MNT_DETACH);
        FileFixture::TearDown();
    }

    // Gives this process a mount table of its own, so that nothing the test mounts is seen
    // outside it. Returns why that is impossible, or "".
    static std::string enterPrivateMounts() {
        if (::unshare(CLONE_NEWNS) != 0)
            return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("making mounts private: ") + std::strerror(errno);
        return {};
    }

    // Mounts a tmpfs of 64 KiB on a new folder `name` of the fixture, in a mount table of the
    // test's own. Returns why that is impossible, or "".
    std::string mountSmallDisk(const std::string& name) {
        if (std::string why = enterPrivateMounts(); !why.empty())
            return why;
        if (::mkdir(path(name).c_str(), 0755) != 0 ||
            ::mount("tmpfs", path(name).c_str(), "tmpfs", 0, "size=64k") != 0)
            return std::string("mounting a small tmpfs: ") + std::strerror(errno);
        m_mounts.push_back(path(name));
        return {};
    }

    // Lets nobody reach the fixture folder and run a copy of the write_as_user helper from
    // there, and makes a folder `spare` that all may write. Returns the helper's path.
    std::string helperForNobody() {
        EXPECT_EQ(::chmod(m_dir.c_str(), 0755), 0);
        const std::string helper = path("write_as_user");
        std::filesystem::copy_file(LHP_WRITE_AS_USER, helper);
        EXPECT_EQ(::chmod(helper.c_str(), 0755), 0);
        EXPECT_EQ(::mkdir(path("spare").c_str(), 0777), 0);
        EXPECT_EQ(::chmod(path("spare").c_str(), 0777), 0);
        return helper;
    }

    std::vector<std::string> m_mounts;
};

TEST_F(PrivilegedFaults, AnotherUserGetsTheMessageOfTheCase) {
    const char* setpriv = "/usr/bin/setpriv";
    if (::access(setpriv, X_OK) != 0)
        GTEST_SKIP() << "setpriv (util-linux) is not installed";
    constexpr uid_t Nobody = 65534;
    const std::string helper = helperForNobody();

    struct Case {
        const char* folder;
        mode_t folderMode; // the folder belongs to root
        mode_t fileMode;   // 0: no file
        uid_t owner;
        std::string output;
        bool changed;
        gid_t group = 0; // 0: the owner's
    };
    const Case cases[] = {
        // The folder would let the user rename over the file: the file's mode must still win.
        {"read-only", 0777, 0444, 0, "CannotCreate 13", false},
        // Set-group-ID, which a write by a user who is not root clears.
        {"own file", 0777, 02750, Nobody, "ok created=0 inPlace=0", true},
        // A folder the user cannot write, a file the user can: rewritten in place.
        {"closed folder", 0755, 02750, Nobody, "ok created=0 inPlace=1", true},
        {"write-only", 0777, 0200, Nobody, "CannotOpen 13", false},
        {"no file, closed folder", 0755, 0, 0, "CannotCreate 13", false},
        {"unreachable folder", 0700, 0644, Nobody, "CannotOpen 13", false},
        // Files whose owner a new file of this user could not keep: rewritten in place.
        {"group-writable file of another user", 0777, 0664, 0, "ok created=0 inPlace=1", true,
         Nobody},
        {"another user's file all may write", 0777, 0666, 0, "ok created=0 inPlace=1", true},
        // A sticky folder refuses to rename over another user's file.
        {"sticky folder", 01777, 0666, 0, "ok created=0 inPlace=1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string folder = path(c.folder), file = folder + "/f";
        ASSERT_EQ(::mkdir(folder.c_str(), c.folderMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        if (c.fileMode != 0) {
            writeRaw(file, "old");
            ASSERT_EQ(::chown(file.c_str(), c.owner, c.group != 0 ? c.group : c.owner), 0);
            ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        }
        struct stat before {};
        if (c.fileMode != 0)
            before = statOf(file);

        Child child(
            {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", helper, file, "new"},
            {{"TMPDIR", path("spare")}});
        ASSERT_TRUE(child.started());
        child.closeInput();
        EXPECT_EQ(child.readAll(), c.output + "\n");
        child.wait();

        if (c.fileMode == 0) {
            EXPECT_TRUE(entries(c.folder).empty());
            continue;
        }
        EXPECT_EQ(readRaw(file), c.changed ? "new" : "old");
        const struct stat after = statOf(file);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode, before.st_mode);
        if (!c.changed) {
            EXPECT_EQ(after.st_ino, before.st_ino);
        }
        EXPECT_EQ(entries(c.folder), (std::set<std::string>{"f"}));
        // The backup copy of the in-place write went to TMPDIR, and is gone.
        EXPECT_TRUE(entries("spare").empty());
    }
}

TEST_F(PrivilegedFaults, WriteCutShortInAClosedFolderIsMendedFromTheSpareFolder) {
    const char* setpriv = "/usr/bin/setpriv";
    const char* strace = "/usr/bin/strace";
    if (::access(setpriv, X_OK) != 0 || ::access(strace, X_OK) != 0)
        GTEST_SKIP() << "setpriv or strace is not installed";
    constexpr uid_t Nobody = 65534;
    const std::string helper = helperForNobody();
    // The user may write the file but not its folder: the copy of the former text goes to the
    // spare folder. The writer is killed at its first write into the file.
    ASSERT_EQ(::mkdir(path("closed").c_str(), 0755), 0);
    const std::string file = path("closed/f");
    writeRaw(file, "old text");
    ASSERT_EQ(::chown(file.c_str(), Nobody, Nobody), 0);
    const timespec oldTimes[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), oldTimes, 0), 0);
    Child writer({setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", strace, "-f", "-qq",
                  "-o", "/dev/null", "-P", file, "-e", "trace=write", "-e",
                  "inject=write:signal=KILL", helper, file, "new text"},
                 {{"TMPDIR", path("spare")}, {"XDG_RUNTIME_DIR", ""}});
    ASSERT_TRUE(writer.started());
    writer.closeInput();
    EXPECT_EQ(writer.readAll(), "");
    writer.wait();
    EXPECT_EQ(readRaw(file), "") << "the writer was not killed part way";
    EXPECT_EQ(entries("spare").size(), 1u);

    const char* oldTmp = std::getenv("TMPDIR");
    const std::string keptTmp = oldTmp != nullptr ? oldTmp : "";
    ::setenv("TMPDIR", path("spare").c_str(), 1);
    const auto recovered = recoverInterrupted(file);
    if (oldTmp != nullptr)
        ::setenv("TMPDIR", keptTmp.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    ASSERT_TRUE(recovered) << recovered.error().messageWithReason();
    EXPECT_EQ(*recovered, "restored the former text of " + file + " after an interrupted write");
    EXPECT_EQ(readRaw(file), "old text");
    EXPECT_EQ(statOf(file).st_mtim.tv_sec, oldTimes[1].tv_sec);
    EXPECT_EQ(statOf(file).st_uid, Nobody);
    EXPECT_TRUE(entries("spare").empty());
    EXPECT_EQ(entries("closed"), (std::set<std::string>{"f"}));
}

TEST_F(PrivilegedFaults, RootMayReplaceAReadOnlyFile) {
    // As the shell's redirection and every editor let root do; the mode stays.
    const std::string file = path("f");
    writeRaw(file, "old");
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    ASSERT_TRUE(writeWholeFile(file, "new"));
    EXPECT_EQ(readRaw(file), "new");
    EXPECT_EQ(statOf(file).st_mode & 07777, 0444u);
}

TEST_F(PrivilegedFaults, FullDiskLeavesTheTargetAsItWas) {
    if (const std::string why = mountSmallDisk("small"); !why.empty())
        GTEST_SKIP() << why;
    const std::string small = path("small");

    struct Case {
        const char* name;
        bool hardLinked;
        std::size_t oldSize;
    };
    const Case cases[] = {
        {"rename", false, 8 << 10},
        // The backup copy fits, the new text does not: the old text is put back.
        {"in place, new text too big", true, 8 << 10},
        // Not even the backup copy fits: the target is never touched.
        {"in place, backup too big", true, 40 << 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = small + "/f";
        const std::string old(c.oldSize, 'o');
        writeRaw(file, old);
        if (c.hardLinked) {
            ASSERT_EQ(::link(file.c_str(), (small + "/g").c_str()), 0);
        }
        const timespec oldTimes[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), oldTimes, 0), 0);
        const auto namesBefore = entries("small");

        const auto written = writeFile(file, [](const Former&, Sink& out) -> Status {
            for (int i = 0; i < 64; ++i)
                if (!out.write(std::string(4096, 'n')))
                    return {};
            return {};
        });
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().failure, Failure::CannotCreate);
        EXPECT_EQ(written.error().osError, ENOSPC);
        EXPECT_EQ(written.error().path, file);
        EXPECT_TRUE(readRaw(file) == old);
        EXPECT_EQ(statOf(file).st_mtim.tv_sec, oldTimes[1].tv_sec);
        EXPECT_EQ(entries("small"), namesBefore);
        std::filesystem::remove(file);
        std::filesystem::remove(small + "/g");
    }
}

TEST_F(PrivilegedFaults, TargetThatCannotBeRenamedOverIsWrittenInPlace) {
    if (const std::string why = enterPrivateMounts(); !why.empty())
        GTEST_SKIP() << why;
    // A file bind-mounted over another, as containers do with /etc/resolv.conf: rename()
    // cannot replace it (EBUSY).
    writeRaw(path("source"), "old");
    writeRaw(path("target"), "underneath");
    if (::mount(path("source").c_str(), path("target").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mount: " << std::strerror(errno);
    m_mounts.push_back(path("target"));

    WriteOptions options;
    options.keepBackup = true;
    const auto written = writeFile(
        path("target"),
        [](const Former& former, Sink& out) -> Status {
            char buffer[16];
            const ssize_t n = ::read(former.fd, buffer, sizeof buffer);
            out.write("new ");
            out.write({buffer, static_cast<std::size_t>(n > 0 ? n : 0)});
            return {};
        },
        options);
    ASSERT_TRUE(written) << written.error().messageWithReason();
    EXPECT_TRUE(written->inPlace);
    EXPECT_EQ(readRaw(path("target")), "new old");
    EXPECT_EQ(readRaw(path("target.bak")), "old");
    EXPECT_EQ(entries(), (std::set<std::string>{"source", "target", "target.bak"}));
    ASSERT_EQ(::umount2(path("target").c_str(), 0), 0);
    m_mounts.clear();
    EXPECT_EQ(readRaw(path("source")), "new old");
    EXPECT_EQ(readRaw(path("target")), "underneath");
}

TEST_F(PrivilegedFaults, BatchWritesInPlaceATargetThatCannotBeRenamedOver) {
    if (const std::string why = enterPrivateMounts(); !why.empty())
        GTEST_SKIP() << why;
    writeRaw(path("source"), "old");
    writeRaw(path("target"), "underneath");
    writeRaw(path("plain"), "plain");
    if (::mount(path("source").c_str(), path("target").c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "bind mount: " << std::strerror(errno);
    m_mounts.push_back(path("target"));

    // The rename fails only at the commit; the former text, let go after staging, is read
    // again for the in-place write and its backup.
    const Producer prefixing = [](const Former& former, Sink& out) -> Status {
        char buffer[16];
        const ssize_t n = ::read(former.fd, buffer, sizeof buffer);
        out.write("new ");
        out.write({buffer, static_cast<std::size_t>(n > 0 ? n : 0)});
        return {};
    };
    WriteOptions options;
    options.keepBackup = true;
    std::vector<Result<WriteReport>> told;
    const auto keep = [&told](const Result<WriteReport>& result) { told.push_back(result); };
    WriteBatch batch;
    EXPECT_TRUE(batch.stage(path("target"), prefixing, options, keep));
    EXPECT_TRUE(batch.stage(path("plain"), prefixing, options, keep));
    batch.commit();

    ASSERT_EQ(told.size(), 2u);
    for (const auto& result : told)
        ASSERT_TRUE(result) << result.error().messageWithReason();
    EXPECT_TRUE(told[0]->inPlace);
    EXPECT_FALSE(told[1]->inPlace);
    EXPECT_EQ(readRaw(path("target")), "new old");
    EXPECT_EQ(readRaw(path("target.bak")), "old");
    EXPECT_EQ(readRaw(path("plain")), "new plain");
    EXPECT_EQ(readRaw(path("plain.bak")), "plain");
    EXPECT_EQ(entries(),
              (std::set<std::string>{"source", "target", "target.bak", "plain", "plain.bak"}));
}

TEST_F(PrivilegedFaults, FullDiskInABatchFailsOnlyTheFilesThatCannotBeWrittenAlone) {
    if (const std::string why = mountSmallDisk("small"); !why.empty())
        GTEST_SKIP() << why;
    const std::string small = path("small");

    // 64 KiB hold the four old texts of 12 KiB and one new one beside them, not two: staged
    // new files keep their room until the commit. The last file's new text fits nowhere.
    constexpr std::size_t Count = 5;
    const std::size_t newSize[Count] = {12 << 10, 12 << 10, 12 << 10, 12 << 10, 80 << 10};
    for (std::size_t i = 0; i < Count; ++i)
        writeRaw(small + "/" + batchName(i), std::string(i + 1 < Count ? 12 << 10 : 1, 'o'));
    const auto namesBefore = entries("small");
    std::vector<Result<WriteReport>> told;
    {
        WriteBatch batch;
        for (std::size_t i = 0; i < Count; ++i)
            batch.stage(
                small + "/" + batchName(i),
                [&newSize, i](const Former&, Sink& out) -> Status {
                    out.write(std::string(newSize[i], 'n'));
                    return {};
                },
                {}, [&told](const Result<WriteReport>& result) { told.push_back(result); });
        batch.commit();
    }
    ASSERT_EQ(told.size(), Count);
    for (std::size_t i = 0; i < Count; ++i) {
        SCOPED_TRACE(batchName(i));
        const std::string text = readRaw(small + "/" + batchName(i));
        if (i + 1 < Count) {
            EXPECT_TRUE(told[i]) << told[i].error().messageWithReason();
            EXPECT_TRUE(text == std::string(newSize[i], 'n'));
        } else {
            ASSERT_FALSE(told[i]);
            EXPECT_EQ(told[i].error().failure, Failure::CannotCreate);
            EXPECT_EQ(told[i].error().osError, ENOSPC);
            EXPECT_EQ(text, "o");
        }
    }
    EXPECT_EQ(entries("small"), namesBefore);
}

} // namespace
} // namespace lhp::files

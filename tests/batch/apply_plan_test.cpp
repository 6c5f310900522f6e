// The apply plan and the rewrite run on a temporary folder: what is refused before anything is
// written, where relative paths lead, the same file named twice, and the run's events.

#include "batch/apply_plan.h"
#include "batch/rewrite_run.h"

#include "../files/file_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace lhp::batch {
namespace {

using files::testing::readRaw;
using files::testing::writeRaw;

// Field indices used in FieldEdits: Title is 0 and Composer is 2.
constexpr std::size_t kTitle = 0;
constexpr std::size_t kComposer = 2;

class ApplyPlanTest : public files::testing::FileFixture {
protected:
    // Reads the CSV as catalogue "cat", the name that begins every problem line, and plans it
    // against `folder`. value() assumes the CSV itself reads, and the catalogue is kept in a
    // member so it outlives the call.
    Result<ApplyPlan, std::string> plan(const std::string& csv, const std::string& folder,
                                        std::optional<CatalogueEncoding> encoding = {}) {
        m_catalogue = readCatalogue(csv, "cat", encoding).value();
        PlanOptions options;
        options.folder = folder;
        return planApply(m_catalogue, "cat", options);
    }

    Catalogue m_catalogue;
};

TEST_F(ApplyPlanTest, RelativePathsResolveAgainstTheCatalogueFolder) {
    ASSERT_EQ(::mkdir(path("songs").c_str(), 0755), 0);
    writeRaw(path("songs/a.lir"), ";*Title\"old\"\r\n");
    // The folder is the path up to its last slash. A bare name or "-" gives an empty folder.
    EXPECT_EQ(catalogueFolder(path("songs/cat.csv")), path("songs"));
    EXPECT_EQ(catalogueFolder("cat.csv"), "");
    EXPECT_EQ(catalogueFolder("-"), "");

    const auto planned = plan("file,Title\r\na.lir,new\r\n", path("songs"));
    ASSERT_TRUE(planned.ok()) << planned.error();
    ASSERT_EQ(planned->problems, std::vector<std::string>{});
    ASSERT_EQ(planned->files.size(), 1u);
    EXPECT_EQ(planned->files[0].path, path("songs") + "/a.lir");
    EXPECT_EQ(planned->files[0].edits[kTitle], "new");

    // An absolute path in the file cell is used as it stands, and the folder "/nowhere" plays no
    // part.
    const auto absolute = plan("file,Title\r\n" + path("songs/a.lir") + ",new\r\n", "/nowhere");
    ASSERT_TRUE(absolute.ok());
    EXPECT_EQ(absolute->files.at(0).path, path("songs/a.lir"));
}

TEST_F(ApplyPlanTest, TheSameFileTwiceIsPlannedOnceWithTheLaterEditsOnTop) {
    writeRaw(path("a.lir"), ";*Title\"t\"\r\n;*Composer\"c0\"\r\n");
    // The hard link gives one file two names, so the two rows below must plan a single file.
    ASSERT_EQ(::link(path("a.lir").c_str(), path("link.lir").c_str()), 0);
    const auto planned = plan("file,Title,Composer\r\na.lir,one,c\r\nlink.lir,two,\r\n", m_dir);
    ASSERT_TRUE(planned.ok()) << planned.error();
    ASSERT_EQ(planned->files.size(), 1u);
    EXPECT_EQ(planned->files[0].line, 2u);
    EXPECT_EQ(planned->files[0].edits[kTitle], "two");
    EXPECT_EQ(planned->files[0].edits[kComposer], ""); // the later row's empty cell empties it
}

TEST_F(ApplyPlanTest, RowsThatWouldFailAreProblemsBeforeAnythingIsWritten) {
    writeRaw(path("ok.lir"), "");
    ASSERT_EQ(::mkfifo(path("fifo.lir").c_str(), 0644), 0);
    using namespace std::string_literals;
    const auto planned = plan("file,Title\r\nok.lir,x\r\nghost.lir,x\r\nfifo.lir,x\r\n"
                              "\"a\0b\",x\r\n,x\r\nok.lir,\xf0\x9f\x98\x80\r\n"s,
                              m_dir);
    ASSERT_TRUE(planned.ok()) << planned.error();
    // Problems come in row order, each prefixed with the catalogue name and the line number.
    const std::vector<std::string> problems = {
        "cat:3: File " + path("ghost.lir") + " cannot be opened. (No such file or directory)",
        "cat:4: File " + path("fifo.lir") + " cannot be opened. (not a regular file)",
        "cat:5: the file cell holds a NUL byte",
        "cat:6: the file cell is empty",
        "cat:7: " + path("ok.lir") +
            ": Title: U+1F600 (\xf0\x9f\x98\x80) cannot be written in "
            "code page 932",
    };
    EXPECT_EQ(planned->problems, problems);
}

TEST_F(ApplyPlanTest, AReadOnlyFileIsAProblemForAnOrdinaryUser) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write a read-only file";
    writeRaw(path("ro.lir"), "");
    ASSERT_EQ(::chmod(path("ro.lir").c_str(), 0444), 0);
    const auto planned = plan("file,Title\r\nro.lir,x\r\n", m_dir);
    ASSERT_TRUE(planned.ok());
    ASSERT_EQ(planned->problems.size(), 1u);
    // Only the fragment saying the file cannot be created is required, not the whole message.
    EXPECT_NE(planned->problems[0].find("を作成できません"), std::string::npos);
}

TEST_F(ApplyPlanTest, CodePage932ReadAsUtf8IsRefusedWhole) {
    // The file holds 貍｢ in code page 932; those bytes read as UTF-8 are 漢.
    writeRaw(path("a.lir"), ";*Title\"\xe6\xbc\xa2\"\r\n");
    writeRaw(path("b.lir"), "");
    const std::string csv = "file,Title\r\nb.lir,x\r\na.lir,\xe6\xbc\xa2\r\n";
    const auto assumed = plan(csv, m_dir);
    ASSERT_FALSE(assumed.ok());
    EXPECT_NE(assumed.error().find("cat:3: "), std::string::npos) << assumed.error();
    EXPECT_NE(assumed.error().find("--encoding cp932"), std::string::npos) << assumed.error();

    // Told the catalogue is code page 932, the cell equals a.lir's bytes, so files[1], which is
    // a.lir after b.lir, needs no change.
    const auto told = plan(csv, m_dir, CatalogueEncoding::Cp932);
    ASSERT_TRUE(told.ok());
    EXPECT_TRUE(told->problems.empty());
    EXPECT_FALSE(told->files.at(1).changes); // the file's bytes stay
}

// Records what a run tells.
struct Recorder : RunEvents {
    // Only the shown name is kept; the index is ignored.
    void starting(std::size_t, const std::string& shown) override { started.push_back(shown); }
    void failed(const std::string& message) override { failures.push_back(message); }
    void warned(const std::string& message) override { warnings.push_back(message); }
    void previewed(const std::string& lines) override { previews += lines; }

    std::vector<std::string> started;
    std::vector<std::string> failures;
    std::vector<std::string> warnings;
    std::string previews;
};

using RewriteRunTest = files::testing::FileFixture;

TEST_F(RewriteRunTest, TheSameFileThroughALinkIsWrittenOnce) {
    writeRaw(path("a.lir"), "music\r\n");
    ASSERT_EQ(::symlink("a.lir", path("link.lir").c_str()), 0);
    Recorder events;
    // The count given here comes back as RunSummary::files, as the dry-run test below checks with
    // 4.
    RewriteRun run({}, 2, events);
    FieldEdits edits;
    edits[kTitle] = "T";
    EXPECT_TRUE(run.update(path("a.lir"), edits));
    EXPECT_TRUE(run.update(path("link.lir"), edits));
    const RunSummary summary = run.finish();
    EXPECT_TRUE(summary.failures.empty());
    // The Title appears once above the music, whichever of the two names was written through.
    EXPECT_EQ(readRaw(path("a.lir")), ";*Title\"T\"\r\nmusic\r\n");
}

TEST_F(RewriteRunTest, ADryRunPreviewsAndReportsWhatTheRealRunWouldRefuse) {
    writeRaw(path("a.lir"), ";*Title\"old\"\r\n");
    RewriteOptions options;
    options.dryRun = true;
    options.ifMissing = files::IfMissing::Create; // as write --create: a missing folder refuses
    Recorder events;
    RewriteRun run(options, 4, events);
    FieldEdits edits;
    edits[kTitle] = "new";
    EXPECT_TRUE(run.update(path("a.lir"), edits));
    // /dev/null exists but is not a regular file, so it fails just as the FIFO does in the plan
    // test.
    EXPECT_FALSE(run.update("/dev/null", edits));
    // A missing folder fails even with IfMissing::Create, and the dry run reports it as the real
    // run would.
    EXPECT_FALSE(run.update(path("no/such/folder.lir"), edits));
    // A failure added by the caller goes both to the failed event and into the summary, after the
    // run's own failures.
    run.addFailure("added by the caller");
    const RunSummary summary = run.finish();

    // Only a.lir had a change to preview. It shows as its path followed by an indented old -> new
    // line.
    EXPECT_EQ(events.previews, path("a.lir") + "\n  Title: \"old\" -> \"new\"\n");
    const std::vector<std::string> failures = {
        "File /dev/null cannot be opened. (not a regular file)",
        "File " + path("no/such/folder.lir") + " cannot be created. (No such file or directory)",
        "added by the caller"};
    EXPECT_EQ(events.failures, failures);
    EXPECT_EQ(summary.failures, failures);
    EXPECT_EQ(summary.files, 4u);
    // The dry run leaves the file's bytes as they were.
    EXPECT_EQ(readRaw(path("a.lir")), ";*Title\"old\"\r\n");
}

TEST_F(RewriteRunTest, ControlCharactersInPathsAreEscapedInMessages) {
    Recorder events;
    RewriteRun run({.ifMissing = files::IfMissing::Fail}, 1, events);
    // The ESC byte shows as \x1B and the newline as \n in the message, while the printable
    // "[2Jname" is kept as it is.
    EXPECT_FALSE(run.update(path("bad\x1b[2Jname\n.lir"), {}));
    ASSERT_EQ(events.failures.size(), 1u);
    EXPECT_EQ(events.failures[0], "File " + path("bad\\x1B[2Jname\\n.lir") +
                                      " cannot be opened. (No such file or directory)");
}

} // namespace
} // namespace lhp::batch

/*
 * Tests how header lines are written in front of a data file's former text. LineBreakNormalizer
 * turns CR, LF and CR LF into CR LF, keeping a CR at a chunk's end until the next chunk shows
 * whether LF follows. putHeaderInFront works on whole strings. When asked, it drops the leading
 * block of lines that are each exactly one complete entry. valuesAfterHeader and
 * previewHeaderWrite read the former text from a file descriptor and work out the values and the
 * sameness of the result without writing. They are checked against putHeaderInFront for every cut
 * of the input. writeHeaderFile does the same on disk, in a temporary directory made for each
 * test.
 */
#include "header/composer.h"
#include "header/data_file.h"
#include "header/header_writer.h"
#include "header/scanner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace lhp::header;

namespace {

struct BreakCase {
    const char* name;
    std::string former;
    std::string written;
};

// A final line without a break is written without one; every other break becomes CR LF.
TEST(LineBreaks, EveryBreakBecomesCrLfAndTheLastStaysAsItWas) {
    const BreakCase cases[] = {
        {"empty", "", ""},
        {"no final break", "a\nb", "a\r\nb"},
        {"LF", "a\n", "a\r\n"},
        {"CR", "a\rb\r", "a\r\nb\r\n"},
        {"CR LF kept", "a\r\nb\r\n", "a\r\nb\r\n"},
        {"LF CR is two breaks", "a\n\rb", "a\r\n\r\nb"},
        {"CR CR LF", "a\r\r\n", "a\r\n\r\n"},
        {"blank lines", "\n\n", "\r\n\r\n"},
        {"double-byte and 0x1A kept", "\x83\x5c\x1a\n", "\x83\x5c\x1a\r\n"},
    };
    for (const auto& c : cases) {
        // Every way of cutting the text in two must give the same result: a CR at the end of
        // one chunk and an LF at the start of the next are one line break.
        for (std::size_t cut = 0; cut <= c.former.size(); ++cut) {
            // A fresh normalizer for each cut; it carries a pending CR between feeds. For
            // "a\r\nb\r\n" cut at 2, the first feed ends in CR and the second starts with LF, and
            // they must give one CR LF.
            LineBreakNormalizer normalizer;
            std::string out;
            normalizer.feed(std::string_view(c.former).substr(0, cut), out);
            normalizer.feed(std::string_view(c.former).substr(cut), out);
            // finish writes out a CR still pending, as CR LF: "a\rb\r" ends with "\r\n".
            normalizer.finish(out);
            EXPECT_EQ(out, c.written) << c.name << " cut " << cut;
        }
    }
}

// Header entries in the written form just over and at the longest line a replaced block holds.
const std::string longEntry = ";*Comment\"" + std::string(longestBlockEntry - 10, 'x') + "\"";
// ";*Comment\"" is 10 bytes, so longEntry is longestBlockEntry + 1 bytes long with its closing
// quote, and longestEntry is exactly longestBlockEntry bytes.
const std::string longestEntry = ";*Comment\"" + std::string(longestBlockEntry - 11, 'x') + "\"";

struct FrontCase {
    const char* name;
    std::vector<std::string> lines;
    std::string former;
    bool replace;
    std::string written;
};

// Shared by the string, socket and file tests. With replace, only the leading lines that are each
// exactly one complete entry are dropped. The block ends at music, at a blank line, at text after
// a closing quote, at a line over longestBlockEntry or at a value never closed. Without replace,
// the former text stays whole, only with CR LF breaks.
const FrontCase frontCases[] = {
    {"no lines", {}, "cde\nfg", false, "cde\r\nfg"},
    {"lines above music", {";*Title\"t\""}, "cde\n", false, ";*Title\"t\"\r\ncde\r\n"},
    {"new file", {";*Title\"t\"", ";*Artist\"a\""}, "", false, ";*Title\"t\"\r\n;*Artist\"a\"\r\n"},
    {"stacked without replace",
     {";*Title\"new\""},
     ";*Title\"old\"\r\ncde",
     false,
     ";*Title\"new\"\r\n;*Title\"old\"\r\ncde"},
    {"replace drops the block",
     {";*Title\"new\""},
     ";*Title\"old\"\r\n;*Composer'c \"x\"'\ncde\r\n;*Artist\"kept below music\"",
     true,
     ";*Title\"new\"\r\ncde\r\n;*Artist\"kept below music\""},
    {"replace on music first",
     {";*Title\"new\""},
     "cde\r\n;*Title\"old\"\r\n",
     true,
     ";*Title\"new\"\r\ncde\r\n;*Title\"old\"\r\n"},
    {"replace a stacked double block",
     {";*Title\"n\""},
     ";*Title\"b\"\r\n;*Artist\"b\"\r\n;*Title\"a\"\r\n;*Artist\"a\"\r\n\r\ncde",
     true,
     ";*Title\"n\"\r\n\r\ncde"},
    {"replace stops at a line that is not exactly one entry",
     {},
     ";*Title\"a\"\r\n;*Title\"a\" c\r\n;*Artist\"b\"\r\n",
     true,
     ";*Title\"a\" c\r\n;*Artist\"b\"\r\n"},
    {"replace a file that is only a header without a final break",
     {";*Title\"n\""},
     ";*Title\"a\"\r\n;*Artist\"b\"",
     true,
     ";*Title\"n\"\r\n"},
    {"replace with lone CR breaks", {}, ";*Title\"a\"\r;*Artist\"b\"\rcde\r", true, "cde\r\n"},
    {"replace keeps a block line longer than longestBlockEntry",
     {},
     ";*Title\"a\"\r\n" + longEntry + "\r\n;*Artist\"b\"\r\n",
     true,
     longEntry + "\r\n;*Artist\"b\"\r\n"},
    {"replace drops a block line of longestBlockEntry", {}, longestEntry + "\r\ncde", true, "cde"},
    {"replace drops an entry whose value spans lines",
     {";*Title\"n\""},
     ";*Comment\"one\r\ntwo\ntree\"\r\n;*Title\"a\"\r\ncde",
     true,
     ";*Title\"n\"\r\ncde"},
    {"replace keeps a spanning value with text after its quote",
     {},
     ";*Title\"a\"\r\n;*Comment\"one\r\ntwo\" x\r\ncde",
     true,
     ";*Comment\"one\r\ntwo\" x\r\ncde"},
    {"replace keeps a value never closed",
     {";*Title\"n\""},
     ";*Title\"a\"\r\n;*Comment\"one\ncde\n",
     true,
     ";*Title\"n\"\r\n;*Comment\"one\r\ncde\r\n"},
    {"stacking keeps the block as it is, breaks as CR LF",
     {";*Title\"n\""},
     ";*Title\"a\"\r;*Comment\"x\ny\"\ncde",
     false,
     ";*Title\"n\"\r\n;*Title\"a\"\r\n;*Comment\"x\r\ny\"\r\ncde"},
};

// The reference every streaming test below is compared against.
TEST(HeaderWriter, PutsTheLinesInFront) {
    for (const auto& c : frontCases) {
        EXPECT_EQ(putHeaderInFront(c.lines, c.former, c.replace), c.written) << c.name;
    }
}

// A socket of packets: each write() arrives as one read(), so the reader sees the chunks given.
int chunkedSource(const std::vector<std::string_view>& chunks) {
    // SOCK_SEQPACKET keeps each write as one packet, so each read returns exactly one chunk and a
    // cut lands where the test puts it.
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    for (const std::string_view chunk : chunks) {
        // Empty chunks are not sent, so a cut at 0 or at the end gives a single read.
        if (!chunk.empty()) {
            EXPECT_EQ(::write(fds[1], chunk.data(), chunk.size()),
                      static_cast<ssize_t>(chunk.size()));
        }
    }
    ::close(fds[1]);
    // The write end is closed, so the reader sees end of file after the last chunk; the caller
    // closes this end.
    return fds[0];
}

TEST(HeaderWriter, EveryCutOfTheFormerTextGivesTheSameResult) {
    // A block entry, the line breaks of its value and a CR LF may each be split between reads.
    for (const auto& c : frontCases) {
        // The cases built from longEntry and longestEntry are skipped; each remaining case makes a
        // pair of sockets for every cut.
        if (c.former.size() > 200) {
            continue;
        }
        // What putHeaderInFront gives for the whole text, against which each chunked read is
        // measured.
        const std::string whole = putHeaderInFront(c.lines, c.former, c.replace);
        const std::string_view former = c.former;
        for (std::size_t cut = 0; cut <= former.size(); ++cut) {
            const int fd = chunkedSource({former.substr(0, cut), former.substr(cut)});
            // The streamed values must equal those scanned from the fully written text, wherever
            // the cut falls.
            EXPECT_EQ(valuesAfterHeader(c.lines, fd, c.replace).values, scanValues(whole))
                << c.name << " cut " << cut;
            ::close(fd);
            // A second socket, because the first was read to its end.
            const int again = chunkedSource({former.substr(0, cut), former.substr(cut)});
            // The preview must call the write identical exactly when the written text equals the
            // former text.
            EXPECT_EQ(previewHeaderWrite(c.lines, again, c.replace).identical, whole == former)
                << c.name << " cut " << cut;
            ::close(again);
        }
    }
}

// Complete means a field key after ";*", a quote, and a value closed by the same quote at the very
// end. Line breaks inside the value are allowed, as is the other quote kind. Open means the quote
// never closes. Anything else is None, such as a trailing blank, a blank before or after the tag,
// an unknown tag or a third quote of the same kind.
TEST(HeaderWriter, WrittenEntryFormTable) {
    const std::pair<std::string, EntryForm> cases[] = {
        {";*Title\"Moonlight\"", EntryForm::Complete},
        {";*Homepage'a\"b'", EntryForm::Complete},
        {";*TITLE\"x\"", EntryForm::Complete},
        {";*\x8b\xc8\x96\xbc\"x\"", EntryForm::Complete}, // ;*曲名"x"
        {";*Title\"\"", EntryForm::Complete},
        {";*Comment\"one\r\ntwo\"", EntryForm::Complete},
        {";*Title\"x\" ", EntryForm::None},
        {";*Title\"x", EntryForm::Open},
        {";*Comment'it\"s\r\n", EntryForm::Open},
        {";*Title \"x\"", EntryForm::None},
        {";*Titel\"x\"", EntryForm::None},
        {";* Title\"x\"", EntryForm::None},
        {"*Title\"x\"", EntryForm::None},
        {";*Title\"a\"b\"", EntryForm::None},
        {";*Title'a'b'", EntryForm::None},
        {";*Title", EntryForm::None},
        {"", EntryForm::None},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(writtenEntryForm(text), expected) << text;
    }
}

// The preview reads the former text from a pipe: any chunking the kernel gives must do.
WritePreview previewOf(const std::vector<std::string>& lines, const std::string& former,
                       bool replace) {
    // A pipe, unlike the socket above, gives whatever chunks the kernel chooses.
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // A thread does the writing, since writing the whole text before reading would block once the
    // pipe's buffer fills.
    std::thread writer([&] {
        for (std::size_t at = 0; at < former.size();) {
            const ssize_t put = ::write(fds[1], former.data() + at, former.size() - at);
            if (put <= 0) {
                break;
            }
            // Writes may be partial; the loop resumes at the first byte not yet taken.
            at += static_cast<std::size_t>(put);
        }
        ::close(fds[1]);
    });
    // The preview may stop reading before the end of the text.
    WritePreview preview = previewHeaderWrite(lines, fds[0], replace);
    char rest[4096];
    // Draining what the preview left lets the writer thread finish its writes and close, so the
    // join below returns.
    while (::read(fds[0], rest, sizeof rest) > 0) {
    }
    writer.join();
    ::close(fds[0]);
    return preview;
}

TEST(HeaderWriter, PreviewTellsIdenticalTextAndValuesNeverClosed) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::string former;
        bool replace;
        bool identical;
        // A line of the former text, counted from 1.
        std::size_t unclosedLine; // 0: none
    };
    // Longer than any block entry and any read chunk.
    const std::string big(longestBlockEntry + (2 << 20), 'x');
    const std::string value(900 << 10, 'v'); // longer than a read chunk, shorter than an entry
    // Three entries of about 900 KiB each, each line the value plus a 9- or 10-byte prefix and a
    // closing quote.
    const std::vector<std::string> largeLines = {
        ";*Title\"" + value + "\"", ";*Artist\"" + value + "\"", ";*Comment\"" + value + "\""};
    const Case cases[] = {
        {"canonical block", {";*Title\"t\""}, ";*Title\"t\"\r\ncde\r\n", true, true, 0},
        {"LF breaks change", {";*Title\"t\""}, ";*Title\"t\"\ncde\n", true, false, 0},
        {"stacking always adds", {";*Title\"t\""}, ";*Title\"t\"\r\n", false, false, 0},
        {"no lines over plain CR LF text", {}, "cde\r\n", false, true, 0},
        {"multi-line value", {";*Comment\"a\r\nb\""}, ";*Comment\"a\r\nb\"\r\n", true, true, 0},
        {"large identical file", {";*Title\"t\""}, ";*Title\"t\"\r\n" + big, true, true, 0},
        // Lines and block far longer than what the comparison may hold, in step all the way.
        {"large identical block", largeLines, joinLines(largeLines) + "cde\r\n", true, true, 0},
        {"large lines over a short block", largeLines, ";*Title\"t\"\r\ncde\r\n", true, false, 0},
        {"the first line of a large block",
         {largeLines[0]},
         joinLines(largeLines) + "cde",
         true,
         false,
         0},
        // A quote on a later line closes the value (it swallows the lines between): not unclosed.
        {"closed on a later line",
         {},
         ";*Title\"t\"\r\n;*Comment\"a\r\n;*Genre\"g\r\ncde",
         true,
         false,
         0},
        {"unclosed on line 2",
         {},
         ";*Title\"t\"\r\n;*Comment'a\r\n;*Genre\"g\"\r\ncde",
         true,
         false,
         2},
        {"unclosed, also when stacking", {}, ";*Comment'a\r\ncde", false, true, 1},
        {"unclosed past the longest entry", {}, ";*Comment\"" + big, true, true, 1},
        {"closed past the longest entry",
         {},
         ";*Comment\"" + big + "\" x\r\n;*Genre\"g",
         true,
         true,
         0},
        {"unclosed below the block is not the block's", {}, "cde\r\n;*Comment\"a", true, true, 0},
        {"new lines over an unclosed value", {";*Title\"t\""}, ";*Comment\"a", true, false, 1},
    };
    for (const Case& c : cases) {
        const WritePreview preview = previewOf(c.lines, c.former, c.replace);
        EXPECT_EQ(preview.identical, c.identical) << c.name;
        // 0 stands for no unclosed value.
        EXPECT_EQ(preview.unclosed ? preview.unclosed->line : 0, c.unclosedLine) << c.name;
        // The preview also returns the first kPreviewStart bytes of the former text, whatever its
        // length.
        EXPECT_EQ(preview.start, c.former.substr(0, kPreviewStart)) << c.name;
        if (c.identical) {
            // An identical preview must agree with the whole-string function giving the former
            // text back.
            EXPECT_EQ(putHeaderInFront(c.lines, c.former, c.replace), c.former) << c.name;
        }
    }
}

// Each test gets its own directory from mkdtemp, removed with everything in it in TearDown.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X's in place.
        char pattern[] = "/tmp/lhp-header-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + m_dir + "'").c_str()); }
    std::string path(const std::string& name) const { return m_dir + "/" + name; }
    // Binary mode, so the bytes reach the file without any line ending translation.
    static void put(const std::string& file, const std::string& bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    // Reads the whole file back as bytes, so tests compare exact content.
    static std::string get(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string m_dir;
};

using HeaderFile = TempDir;

TEST_F(HeaderFile, WritesAboveTheFormerTextAndReadsBack) {
    const std::string file = path("song.lir");
    put(file, ";*Title\"old\"\ncde\nfg");
    FieldValues values;
    values[index(Field::Title)] = "new";
    // The backslash trail byte must be written as it is and read back as part of the character.
    values[index(Field::Comment)] = "\x83\x5c"; // ソ, whose trail byte is a backslash
    // Default options stack: the old Title stays below the new lines, its LF breaks become CR LF,
    // and "fg" keeps lacking a final break.
    const auto written = writeHeaderFile(file, composeHeaderLines(values));
    ASSERT_TRUE(written.ok()) << written.error().messageWithReason();
    EXPECT_EQ(get(file), ";*Title\"new\"\r\n;*Comment\"\x83\x5c\"\r\n;*Title\"old\"\r\ncde\r\nfg");
    // Reading the written file must give exactly the values that were composed.
    EXPECT_EQ(readDataFile(file).values, values);
}

TEST_F(HeaderFile, MissingTarget) {
    const std::string file = path("new.lir");
    // With IfMissing::Fail, a missing file is reported as CannotOpen and is not created.
    const auto failed =
        writeHeaderFile(file, {";*Title\"t\""}, {.ifMissing = lhp::files::IfMissing::Fail});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().failure, lhp::files::Failure::CannotOpen);
    EXPECT_NE(::access(file.c_str(), F_OK), 0);

    // Default options create the missing file holding just the new lines.
    const auto created = writeHeaderFile(file, {";*Title\"t\""});
    ASSERT_TRUE(created.ok());
    EXPECT_EQ(get(file), ";*Title\"t\"\r\n");

    const std::string empty = path("empty");
    // No lines on a missing file still creates it, empty.
    ASSERT_TRUE(writeHeaderFile(empty, {}).ok());
    EXPECT_EQ(get(empty), "");
}

TEST_F(HeaderFile, ValuesAfterTheWriteAreWorkedOutWithoutWriting) {
    const std::string file = path("song.lir");
    for (const auto& c : frontCases) {
        put(file, c.former);
        const int fd = ::open(file.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // Reading a real file must give the values of the text the write would produce, and the
        // check below shows the file is left as it was.
        EXPECT_EQ(valuesAfterHeader(c.lines, fd, c.replace).values, scanValues(c.written))
            << c.name;
        ::close(fd);
        EXPECT_EQ(get(file), c.former) << c.name;
    }
    FieldValues none;
    none[index(Field::Title)] = "t";
    // A descriptor of -1 stands for no former text: the values come from the new lines alone.
    EXPECT_EQ(valuesAfterHeader({";*Title\"t\""}, -1, false).values, none);
}

// The line a field still reads from when its entry lies below the new lines, counted in the
// written file.
TEST_F(HeaderFile, ValuesAfterTheWriteTellTheLineOfAnEntryBelowTheNewLines) {
    struct BelowCase {
        const char* name;
        std::vector<std::string> lines;
        std::string former;
        bool replace;
        std::map<Field, std::size_t> below;
    };
    const BelowCase cases[] = {
        {"stacked: an emptied field reads from the older block",
         {";*Comment\"c\""},
         ";*Title\"old\"\r\n;*Comment\"c\"\r\n",
         false,
         {{Field::Title, 2}}},
        {"replaced: a second entry under the music",
         {";*Title\"n\""},
         ";*Genre\"g\"\r\ncde\r\nfg\r\n;*Genre\"h\"\r\n",
         true,
         {{Field::Genre, 4}}},
        {"a new line holding a line break counts twice",
         {";*Comment\"a\r\nb\""},
         "cde\r\n;*Title\"t\"",
         false,
         {{Field::Title, 4}}},
        {"every value from the new lines", {";*Title\"n\""}, ";*Title\"old\"\r\n", false, {}},
    };
    const std::string file = path("song.lir");
    for (const auto& c : cases) {
        put(file, c.former);
        const int fd = ::open(file.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // The run gathering every field, against which the narrower runs are compared.
        const ValuesAfter after = valuesAfterHeader(c.lines, fd, c.replace);
        // Wanting one value gathers that one alone, and finds the same lines.
        ASSERT_EQ(::lseek(fd, 0, SEEK_SET), 0);
        FieldSeen titleOnly{};
        titleOnly[index(Field::Title)] = true;
        // Only Title is wanted in this call.
        const ValuesAfter title = valuesAfterHeader(c.lines, fd, c.replace, titleOnly);
        // Values compared as they go by: the ones read are the same, one byte more or less not.
        ExpectedValues exact{};
        ExpectedValues longer{};
        // Each value with its last byte dropped; an empty value stays empty.
        ExpectedValues shorter{};
        std::array<std::string, fieldCount> extended;
        for (std::size_t i = 0; i < fieldCount; ++i) {
            exact[i] = after.values[i];
            // Each value with a quote added, one byte longer than what is read.
            extended[i] = after.values[i] + "\"";
            longer[i] = extended[i];
            shorter[i] = exact[i].substr(0, exact[i].empty() ? 0 : exact[i].size() - 1);
        }
        // Passing expected values makes the call compare each field as it reads, returning one
        // flag per field in same.
        const auto same = [&](const ExpectedValues& expected) {
            EXPECT_EQ(::lseek(fd, 0, SEEK_SET), 0);
            return valuesAfterHeader(c.lines, fd, c.replace, FieldSeen{}, &expected).same;
        };
        const std::array<bool, fieldCount> sameExact = same(exact);
        const std::array<bool, fieldCount> sameLonger = same(longer);
        const std::array<bool, fieldCount> sameShorter = same(shorter);
        ::close(fd);
        for (std::size_t i = 0; i < fieldCount; ++i) {
            EXPECT_TRUE(sameExact[i]) << c.name << ", field " << i;
            EXPECT_FALSE(sameLonger[i]) << c.name << ", field " << i;
            // Dropping a byte changes any value that has one, so the shortened value matches only
            // when it was empty.
            EXPECT_EQ(sameShorter[i], exact[i].empty()) << c.name << ", field " << i;
        }
        for (std::size_t i = 0; i < fieldCount; ++i) {
            const auto expected = c.below.find(static_cast<Field>(i));
            // 0 for each field whose value does not come from below the new lines.
            EXPECT_EQ(after.lineBelow[i], expected == c.below.end() ? 0 : expected->second)
                << c.name << ", field " << i;
            EXPECT_EQ(title.lineBelow[i], after.lineBelow[i]) << c.name << ", field " << i;
            // Wanting Title alone gives the same lines for every field, but only Title's value.
            EXPECT_EQ(title.values[i], titleOnly[i] ? after.values[i] : "")
                << c.name << ", field " << i;
        }
    }
}

TEST_F(HeaderFile, LargeFileStreamsWithBreaksAcrossChunks) {
    // Lines of a length that puts CR LF pairs across the writer's 1 MiB read chunks.
    std::string former;
    std::string expected = ";*Title\"t\"\r\n";
    // Line lengths run from 0 to 96 with breaks rotating through CR LF, LF and CR, until the text
    // passes 3 MiB.
    for (int i = 0; former.size() < 3 * 1024 * 1024; ++i) {
        const std::string line(static_cast<std::size_t>(i % 97), 'a');
        former += line + (i % 3 == 0 ? "\r\n" : (i % 3 == 1 ? "\n" : "\r"));
        expected += line + "\r\n";
    }
    const std::string file = path("big.lir");
    put(file, former);
    // Default options stack, so the former text is kept, every break becomes CR LF and the last
    // line keeps its break.
    ASSERT_TRUE(writeHeaderFile(file, {";*Title\"t\""}).ok());
    EXPECT_EQ(get(file), expected);
}

// A line without a break longer than the writer's read chunks: the block ends there however
// the line arrives, and the line stays whole.
TEST_F(HeaderFile, ReplaceKeepsALineLongerThanTheBlockHolds) {
    // A line with no break, over 2 MiB longer than longestBlockEntry.
    const std::string line = ";*Comment\"" + std::string(longestBlockEntry + (2 << 20), 'x') + "\"";
    const std::string file = path("long.lir");
    put(file, ";*Title\"old\"\r\n" + line);
    HeaderWriteOptions options;
    options.replaceBlock = true;
    ASSERT_TRUE(writeHeaderFile(file, {";*Title\"t\""}, options).ok());
    // Replacing drops the old Title entry but ends the block at the long line and keeps it whole.
    EXPECT_EQ(get(file), ";*Title\"t\"\r\n" + line);
}

} // namespace

#include "header/scanner.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace lhp::header;

namespace {

using Expected = std::map<Field, std::string>;

struct ScanCase {
    const char* name;
    std::string bytes;
    Expected values; // fields not named are empty
};

const ScanCase scanCases[] = {
    {"no asterisk", "cdefgab\r\n", {}},
    {"plain header",
     ";*Title\"Moonlight\"\r\n;*Composer\"Beethoven\"\r\n",
     {{Field::Title, "Moonlight"}, {Field::Composer, "Beethoven"}}},
    {"asterisk in music then header",
     "t120 l8 c*4 d\r\n;*Genre\"Classic\"\r\n",
     {{Field::Genre, "Classic"}}},
    {"no semicolon needed", "cde*Artist\"Me\"", {{Field::Artist, "Me"}}},
    {"blank after asterisk", ";* Title\"x\"", {}},
    {"two asterisks", ";**Title\"x\"", {{Field::Title, "x"}}},
    {"colon and blank before the quote", ";*Title: \"x\"", {{Field::Title, "x"}}},
    {"Titles", ";*Titles\"x\"", {{Field::Title, "x"}}},
    {"key split by the end", "cde;*tit", {}},
    {"key as the last bytes", "cde;*Title", {{Field::Title, ""}}},
    {"0x1A before the header", "\x1a;*Title\"x\"", {}},
    {"0x1A inside a value ends it",
     ";*Title\"ab\x1a"
     "cd\"",
     {{Field::Title, "ab"}}},
    {"apostrophes", ";*Title'a\"b'", {{Field::Title, "a\"b"}}},
    {"apostrophe inside double quotes", ";*Title\"it's\"", {{Field::Title, "it's"}}},
    {"both quotes, apostrophe form, cut at the first apostrophe",
     ";*Title'say \"it's\"'\r\n",
     {{Field::Title, "say \"it"}}},
    {"closing quote on a later line", ";*Comment\"a\r\nb\"", {{Field::Comment, "a\r\nb"}}},
    {"never closed", ";*Comment\"to the end\r\n", {{Field::Comment, "to the end\r\n"}}},
    {"first entry wins", ";*Title\"one\";*Title\"two\"", {{Field::Title, "one"}}},
    {"empty first entry wins", ";*Title\"\";*Title\"two\"", {{Field::Title, ""}}},
    // The second Title's value is passed over as text: its asterisk starts a new attempt.
    {"asterisk inside a passed-over value",
     ";*Title\"a\";*Title\"*Artist\"b\"",
     {{Field::Title, "a"}, {Field::Artist, "b"}}},
    // ...but an entry inside a value that is read starts nothing.
    {"entry inside a read value", ";*Title\"a;*Artist'b'\"", {{Field::Title, "a;*Artist'b'"}}},
    {"key with no quote takes the next quoted text",
     ";*Title\r\n;*Composer\"c\"\r\n;*Artist\"a\"",
     {{Field::Title, "c"}, {Field::Artist, "a"}}},
    {"title value equal to another key", ";*Title\"comment\"", {{Field::Title, "comment"}}},
    {"Japanese keys",
     // ;*タイトル"月光" ;*作曲年"1801" ;*作曲者"B"
     ";*\x83\x5e\x83\x43\x83\x67\x83\x8b\"\x8c\x8e\x8c\xf5\"\r\n;*\x8d\xec\x8b\xc8\x94\x4e\"1801\""
     "\r\n;*\x8d\xec\x8b\xc8\x8e\xd2\"B\"",
     {{Field::Title, "\x8c\x8e\x8c\xf5"}, {Field::ComposedYear, "1801"}, {Field::Composer, "B"}}},
    {"HomePage in the alternate form",
     ";*Homepage'http://a/\"b\"'",
     {{Field::HomePage, "http://a/\"b\""}}},
    {"all sixteen",
     "*title'1'*lirndby'2'*composer'3'*arranger'4'*lyricist'5'*datadate'6'*artist'7'"
     "*composedyear'8'*genre'9'*homepage'10'*e-mail'11'*lirnversion'12'*dataversion'13'"
     "*comment'14'*mididevice'15'*impression'16'",
     {{Field::Title, "1"},
      {Field::Lirndby, "2"},
      {Field::Composer, "3"},
      {Field::Arranger, "4"},
      {Field::Lyricist, "5"},
      {Field::DataDate, "6"},
      {Field::Artist, "7"},
      {Field::ComposedYear, "8"},
      {Field::Genre, "9"},
      {Field::HomePage, "10"},
      {Field::EMail, "11"},
      {Field::LirnVersion, "12"},
      {Field::DataVersion, "13"},
      {Field::Comment, "14"},
      {Field::MidiDevice, "15"},
      {Field::Impression, "16"}}},
};

FieldValues expectedValues(const Expected& expected) {
    FieldValues values;
    for (const auto& [field, value] : expected) {
        values[index(field)] = value;
    }
    return values;
}

FieldValues scanInChunks(std::string_view bytes, std::size_t chunk, std::size_t bufferSize) {
    ValueStore store;
    MemorySource source(bytes, chunk, bufferSize);
    FieldSeen seen{};
    scanHeader(source, seen, store);
    return store.values;
}

TEST(Scanner, FindsTheFirstEntryOfEachField) {
    for (const auto& c : scanCases) {
        EXPECT_EQ(scanValues(c.bytes), expectedValues(c.values)) << c.name;
    }
}

TEST(Scanner, ResultDoesNotDependOnHowTheSourceIsCut) {
    // Chunks of every small size, and a buffer barely larger than the longest key, put chunk
    // and buffer edges at every position of keys, quotes and asterisks.
    for (const auto& c : scanCases) {
        const FieldValues expected = expectedValues(c.values);
        for (const std::size_t chunk : {1u, 2u, 3u, 5u, 7u, 19u}) {
            for (const std::size_t buffer : {longestKey + 1, std::size_t{64}}) {
                EXPECT_EQ(scanInChunks(c.bytes, chunk, buffer), expected)
                    << c.name << " chunk " << chunk << " buffer " << buffer;
            }
        }
    }
}

// Records every delivery, in order.
struct Recorder : FieldSink {
    void applyFieldValue(Field field, std::string value) override {
        calls.emplace_back(field, std::move(value));
    }
    std::vector<std::pair<Field, std::string>> calls;
};

TEST(Readers, SetTheirFlagAndDeliverOnlyTheFirstEntry) {
    Recorder recorder;
    MemorySource source(";*Genre\"\" ;*Genre\"Rock\" ;*MidiDevice");
    FieldSeen seen{};
    scanHeader(source, seen, recorder);
    // The empty value is delivered (the list rule applies to it), the later entry is not; a
    // key at the very end delivers an empty value.
    const std::vector<std::pair<Field, std::string>> expected = {{Field::Genre, ""},
                                                                 {Field::MidiDevice, ""}};
    EXPECT_EQ(recorder.calls, expected);
    for (const auto& entry : fieldTable()) {
        const bool met = entry.field == Field::Genre || entry.field == Field::MidiDevice;
        EXPECT_EQ(seen[index(entry.field)], met) << entry.name;
    }
}

TEST(Readers, ASeenFieldConsumesNothing) {
    Recorder recorder;
    MemorySource source("\"value\"rest");
    FieldSeen seen{};
    seen[index(Field::Title)] = true;
    readFieldValue(Field::Title, source, seen, recorder);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(source.offset(), 0u);
    seen[index(Field::Title)] = false;
    readFieldValue(Field::Title, source, seen, recorder);
    ASSERT_EQ(recorder.calls.size(), 1u);
    EXPECT_EQ(recorder.calls[0].second, "value");
    EXPECT_EQ(source.offset(), 7u); // right after the closing quote
}

TEST(Scanner, LongValueAcrossManyBuffers) {
    // A never-closed Comment receives the rest of the file, through many buffer refills.
    std::string body(3 * 1024 * 1024 + 17, 'c');
    const std::string bytes = ";*Comment\"" + body;
    const FieldValues values = scanValues(bytes);
    EXPECT_EQ(values[index(Field::Comment)], body);
}

TEST(Scanner, ValueLongerThanOnePieceIsJoinedInOrder) {
    // Beyond 32 MiB a value is gathered in pieces: a pattern that differs from piece to piece
    // shows a lost, doubled or reordered piece. The closing quote ends it; the joined value
    // keeps room for its header line.
    for (const std::size_t size : {std::size_t{32} << 20, (std::size_t{70} << 20) + 5}) {
        std::string body(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            body[i] = static_cast<char>('A' + (i / 4093 + i) % 26);
        }
        const std::string bytes = ";*Comment\"" + body + "\" ;*Title\"t\"";
        ValueStore store;
        MemorySource source(bytes, 1 << 20, 256 * 1024);
        FieldSeen seen{};
        scanHeader(source, seen, store);
        const FieldValues& values = store.values;
        const std::string& comment = values[index(Field::Comment)];
        ASSERT_EQ(comment.size(), size);
        EXPECT_TRUE(comment == body) << size;
        EXPECT_GE(comment.capacity(), size + lineFrame) << size;
        EXPECT_EQ(values[index(Field::Title)], "t");
    }
}

TEST(Scanner, EntryAtEveryPositionOfABlock) {
    // Asterisks before, inside and across the 64-byte blocks the scanner looks at in one go,
    // with runs of asterisks and asterisks followed by a digit around the entry.
    for (std::size_t offset = 0; offset < 140; ++offset) {
        for (const std::string_view lead : {"*", "**", "***"}) {
            std::string bytes(offset, 'c');
            for (std::size_t i = 0; i < offset; i += 7) {
                bytes[i] = '*';
            }
            bytes += lead;
            bytes += "Title\"t\"*2*";
            bytes += std::string(70, 'd');
            EXPECT_EQ(scanValues(bytes)[index(Field::Title)], "t")
                << "offset " << offset << " lead " << lead;
        }
    }
}

TEST(Scanner, AsteriskRuns) {
    // Asterisks only, then a header: the runs are passed over and the entry is still found.
    const std::string bytes = std::string(100000, '*') + "Title\"t\"" + std::string(5, '*');
    EXPECT_EQ(scanValues(bytes)[index(Field::Title)], "t");
    EXPECT_EQ(scanInChunks(bytes, 4096, 1000)[index(Field::Title)], "t");
}

} // namespace

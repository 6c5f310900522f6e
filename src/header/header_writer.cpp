#include "header/header_writer.h"

#include "header/composer.h"
#include "header/field_table.h"
#include "header/scanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

namespace lhp::header {

namespace {

constexpr char cr = '\r';
constexpr char lf = '\n';
constexpr std::string_view crlf = "\r\n";
constexpr std::size_t chunkSize = 1 << 20;
constexpr std::size_t smallChunkSize = 64 << 10;

// The former text on its way to the new file: the leading header block dropped when asked,
// then every line break written as CR LF. The block is a run of entries in the written form
// from the first line on; an entry whose value holds line breaks spans lines, so an entry is
// gathered until its closing quote ends a line. What ends the block (an entry with text after
// its closing quote, any other line, an entry longer than longestBlockEntry, a value never
// closed) stays.
// The block is walked even when it is kept, to find a value in it that is never closed.
class FormerTextFilter {
public:
    explicit FormerTextFilter(bool replaceBlock) : m_drop(replaceBlock) {}

    void feed(std::string_view chunk, std::string& out) {
        if (m_inBlock) {
            chunk = dropBlockEntries(chunk, out);
        }
        if (!m_inBlock) {
            watchForQuote(chunk);
            m_normalizer.feed(chunk, out);
        }
    }

    void finish(std::string& out) {
        if (m_inBlock && !m_entry.empty()) {
            // The last entry has no line break after it.
            const EntryForm form = entryFormSoFar();
            if (form == EntryForm::Open) {
                noteUnclosed();
            }
            if (form != EntryForm::Complete || !m_drop) {
                m_normalizer.feed(m_entry, out);
            }
        }
        if (m_watchQuote != 0) {
            noteUnclosed();
            m_watchQuote = 0;
        }
        m_entry.clear();
        m_inBlock = false;
        m_normalizer.finish(out);
    }

    // True once the rest of the text can only be copied: the block has ended and no value that
    // began in it is still waiting for its closing quote.
    bool settled() const { return !m_inBlock && m_watchQuote == 0; }

    // After finish(): the entry of the leading block whose value is never closed (the reader
    // takes everything after its quote as its value), if there is one.
    const std::optional<UnclosedEntry>& unclosed() const { return m_unclosed; }

private:
    // The form of the entry gathered so far, up to (not including) the line break after it.
    // The text after the first line is searched only from where the last look ended.
    EntryForm entryFormSoFar() {
        if (m_quote == 0) {
            const EntryForm form = writtenEntryForm(m_entry);
            if (form == EntryForm::Open) {
                const std::optional<KeyMatch> key = lookupKey(m_entry.substr(2, longestKey));
                m_field = key->field;
                m_quote = m_entry[2 + key->length];
                m_searched = m_entry.size();
            }
            return form;
        }
        const std::size_t close = m_entry.find(m_quote, m_searched);
        m_searched = m_entry.size();
        if (close == std::string::npos) {
            return EntryForm::Open;
        }
        return close + 1 == m_entry.size() ? EntryForm::Complete : EntryForm::None;
    }

    // Ends the block at the entry gathered so far: it stays, whole.
    void endBlock(std::string& out) {
        m_inBlock = false;
        m_normalizer.feed(m_entry, out);
        m_entry.clear();
    }

    // Walks the entries at the top, dropping each with its line break. Returns what is left of
    // `chunk` once the block has ended (the entry that ended it has been handed on), or nothing
    // while the block goes on.
    std::string_view dropBlockEntries(std::string_view chunk, std::string& out) {
        std::size_t pos = 0;
        if (m_skipLf) {
            m_skipLf = false;
            if (!chunk.empty() && chunk.front() == lf) {
                // The LF of a CR LF split between two chunks: dropped with a complete entry,
                // part of the value of an open one.
                if (!m_entry.empty()) {
                    m_entry += lf;
                } else if (!m_drop) {
                    m_normalizer.feed(chunk.substr(0, 1), out);
                }
                m_lines.take(lf);
                pos = 1;
            }
        }
        while (pos < chunk.size()) {
            const std::size_t brk = chunk.find_first_of("\r\n", pos);
            const std::size_t end = brk == std::string_view::npos ? chunk.size() : brk;
            if (m_entry.empty()) {
                m_entryLine = m_lines.line();
            }
            m_entry.append(chunk.substr(pos, end - pos));
            if (m_entry.size() > longestBlockEntry) {
                // Too long to hold: the entry stays, and an open value is followed to its
                // closing quote, to tell whether it is ever closed.
                m_quote = entryFormSoFar() == EntryForm::Open ? m_quote : 0;
                m_watchQuote = m_quote;
                endBlock(out);
                return chunk.substr(end);
            }
            if (brk == std::string_view::npos) {
                return {};
            }
            const EntryForm form = entryFormSoFar();
            if (form == EntryForm::None) {
                endBlock(out);
                return chunk.substr(brk);
            }
            pos = brk + 1;
            bool splitCrLf = false;
            if (chunk[brk] == cr) {
                if (pos == chunk.size()) {
                    splitCrLf = true;
                } else if (chunk[pos] == lf) {
                    ++pos;
                }
            }
            for (std::size_t i = brk; i < pos; ++i) {
                m_lines.take(chunk[i]);
            }
            if (form == EntryForm::Complete) {
                if (!m_drop) {
                    m_normalizer.feed(m_entry, out);
                    m_normalizer.feed(chunk.substr(brk, pos - brk), out);
                }
                m_entry.clear();
                m_quote = 0;
            } else {
                m_entry.append(chunk.substr(brk, pos - brk)); // a line break of the value
                m_searched = m_entry.size();
            }
            m_skipLf = splitCrLf;
        }
        return {};
    }

    void watchForQuote(std::string_view chunk) {
        if (m_watchQuote != 0 && chunk.find(m_watchQuote) != std::string_view::npos) {
            m_watchQuote = 0;
        }
    }

    void noteUnclosed() { m_unclosed = UnclosedEntry{m_entryLine, m_field}; }

    bool m_drop;
    bool m_inBlock = true;
    bool m_skipLf = false;
    std::string m_entry;         // the entry being gathered, with the line breaks of its value
    std::size_t m_entryLine = 1; // its first line, 1-based
    char m_quote = 0;            // its quote, once its first line is known to leave it open
    Field m_field = Field::Title;
    std::size_t m_searched = 0; // bytes of m_entry already searched for m_quote
    char m_watchQuote = 0;      // the quote of an open value that ended the block
    std::optional<UnclosedEntry> m_unclosed;
    LineCounter m_lines; // lines of the dropped entries
    LineBreakNormalizer m_normalizer;
};

} // namespace

void LineBreakNormalizer::feed(std::string_view chunk, std::string& out) {
    std::size_t pos = 0;
    if (m_pendingCr) {
        m_pendingCr = false;
        out.append(crlf);
        if (!chunk.empty() && chunk.front() == lf) {
            pos = 1;
        }
    }
    const char* const data = chunk.data();
    const std::size_t size = chunk.size();
    while (pos < size) {
        // Lines end in LF far more often than in a lone CR: find the LF with memchr, then look
        // for CRs only inside the stretch before it.
        const void* lfAt = std::memchr(data + pos, lf, size - pos);
        const std::size_t stretchEnd =
            lfAt ? static_cast<std::size_t>(static_cast<const char*>(lfAt) - data) : size;
        while (pos < stretchEnd) {
            const void* crAt = std::memchr(data + pos, cr, stretchEnd - pos);
            if (!crAt) {
                out.append(data + pos, stretchEnd - pos);
                pos = stretchEnd;
                break;
            }
            const auto at = static_cast<std::size_t>(static_cast<const char*>(crAt) - data);
            out.append(data + pos, at - pos);
            pos = at + 1;
            if (pos == size) {
                // A CR at the chunk's end waits: an LF at the next chunk's start joins it.
                m_pendingCr = true;
                return;
            }
            out.append(crlf);
            if (pos == stretchEnd && lfAt) {
                ++pos; // CR LF: the LF belongs to this break
            }
        }
        if (lfAt && pos == stretchEnd) {
            out.append(crlf);
            ++pos;
        }
    }
}

void LineBreakNormalizer::finish(std::string& out) {
    if (m_pendingCr) {
        m_pendingCr = false;
        out.append(crlf);
    }
}

EntryForm writtenEntryForm(std::string_view text) {
    if (text.size() < 2 || text[0] != ';' || text[1] != '*') {
        return EntryForm::None;
    }
    text.remove_prefix(2);
    const std::optional<KeyMatch> match = lookupKey(text.substr(0, longestKey));
    if (!match) {
        return EntryForm::None;
    }
    text.remove_prefix(match->length);
    if (text.empty() || (text.front() != '"' && text.front() != '\'')) {
        return EntryForm::None;
    }
    const std::size_t close = text.find(text.front(), 1);
    if (close == std::string_view::npos) {
        return EntryForm::Open;
    }
    return close + 1 == text.size() ? EntryForm::Complete : EntryForm::None;
}

std::string putHeaderInFront(const std::vector<std::string>& lines, std::string_view former,
                             bool replaceBlock) {
    std::string out = joinLines(lines);
    FormerTextFilter filter(replaceBlock);
    filter.feed(former, out);
    filter.finish(out);
    return out;
}

namespace {

// The producer of writeHeaderFile and stageHeaderFile: `lines`, then the former text as
// HeaderWriteOptions::replaceBlock asks. It refers to `path` and `lines`, which must outlive it.
files::Producer headerProducer(const std::string& path, const std::vector<std::string>& lines,
                               bool replaceBlock) {
    return [&path, &lines, replaceBlock](const files::Former& former,
                                         files::Sink& sink) -> files::Status {
        // Line by line: a line as long as a value of hundreds of MiB is not copied again.
        for (const std::string& line : lines) {
            if (!sink.write(line) || !sink.write("\r\n")) {
                return {};
            }
        }
        if (!former.exists()) {
            return {};
        }
        // A buffer for the whole file when it is small, as most are: a 1 MiB buffer for each
        // of thousands of files of a few KiB costs more than reading them.
        struct stat status {};
        std::size_t bufferSize = chunkSize;
        if (::fstat(former.fd, &status) == 0 && status.st_size >= 0) {
            bufferSize = std::clamp<std::size_t>(static_cast<std::size_t>(status.st_size) + 1,
                                                 smallChunkSize, chunkSize);
        }
        FormerTextFilter filter(replaceBlock);
        const std::unique_ptr<char[]> chunk(new char[bufferSize]);
        std::string out;
        out.reserve(bufferSize + bufferSize / 8);
        for (;;) {
            const ssize_t got = ::read(former.fd, chunk.get(), bufferSize);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return files::fail(files::Failure::CannotOpen, path, errno);
            }
            if (got == 0) {
                break;
            }
            filter.feed(std::string_view(chunk.get(), static_cast<std::size_t>(got)), out);
            if (!sink.write(out)) {
                return {};
            }
            out.clear();
        }
        filter.finish(out);
        sink.write(out);
        return {};
    };
}

// The text writeHeaderFile would write, as a byte source: the lines, then the filtered former
// text read chunk by chunk.
class AfterHeaderSource : public ByteSource {
public:
    AfterHeaderSource(const std::vector<std::string>& lines, int formerFd, bool replaceBlock)
        : m_lines(lines), m_fd(formerFd), m_filter(replaceBlock) {}

protected:
    std::ptrdiff_t readSome(char* buffer, std::size_t capacity) override {
        // The lines first, each followed by CR LF, handed out from where they are.
        while (m_line < 2 * m_lines.size()) {
            const std::string_view piece =
                m_line % 2 == 0 ? std::string_view(m_lines[m_line / 2]) : "\r\n";
            if (m_taken < piece.size()) {
                const std::size_t n = std::min(capacity, piece.size() - m_taken);
                std::memcpy(buffer, piece.data() + m_taken, n);
                m_taken += n;
                return static_cast<std::ptrdiff_t>(n);
            }
            ++m_line;
            m_taken = 0;
        }
        while (m_taken == m_pending.size() && m_fd >= 0) {
            m_pending.clear();
            m_taken = 0;
            const ssize_t got = ::read(m_fd, m_chunk.get(), chunkSize);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                m_error = got < 0 ? errno : 0;
                m_filter.finish(m_pending);
                m_fd = -1;
                break;
            }
            m_filter.feed(std::string_view(m_chunk.get(), static_cast<std::size_t>(got)),
                          m_pending);
        }
        const std::size_t n = std::min(capacity, m_pending.size() - m_taken);
        if (n == 0 && m_error != 0) {
            return -m_error;
        }
        std::memcpy(buffer, m_pending.data() + m_taken, n);
        m_taken += n;
        return static_cast<std::ptrdiff_t>(n);
    }

private:
    const std::vector<std::string>& m_lines;
    std::size_t m_line = 0; // 2 i: line i; 2 i + 1: the line break after it
    std::string m_pending;
    std::size_t m_taken = 0;
    int m_fd;
    int m_error = 0;
    FormerTextFilter m_filter;
    std::unique_ptr<char[]> m_chunk = std::make_unique_for_overwrite<char[]>(chunkSize);
};

files::WriteOptions fileOptions(const HeaderWriteOptions& options) {
    files::WriteOptions writeOptions;
    writeOptions.ifMissing = options.ifMissing;
    writeOptions.keepBackup = options.keepBackup;
    writeOptions.preserveMtime = options.preserveMtime;
    writeOptions.expected = options.expected;
    return writeOptions;
}

} // namespace

files::Result<files::WriteReport> writeHeaderFile(const std::string& path,
                                                  const std::vector<std::string>& lines,
                                                  const HeaderWriteOptions& options) {
    return files::writeFile(path, headerProducer(path, lines, options.replaceBlock),
                            fileOptions(options));
}

ValuesAfter valuesAfterHeader(const std::vector<std::string>& lines, int formerFd,
                              bool replaceBlock, const FieldSeen& wanted,
                              const ExpectedValues* expected) {
    // Notes the line of each field's first key as the scan meets it, and compares each value
    // read with the one expected as its bytes go by.
    class KeyLines : public ScanEvents {
    public:
        explicit KeyLines(const ExpectedValues* expected) : m_expected(expected) {
            for (std::size_t i = 0; expected && i < fieldCount; ++i) {
                same[i] = (*expected)[i].empty(); // a field never read stays empty
            }
        }
        void passed(std::string_view bytes) override {
            for (const char c : bytes) {
                m_lines.take(c);
            }
            if (m_inValue) {
                // The closing quote may come last: only a difference before it counts.
                const std::string_view want = (*m_expected)[index(m_field)];
                for (std::size_t i = 0; i < bytes.size() && m_firstDiff == std::string_view::npos;
                     ++i) {
                    if (m_length + i >= want.size() || bytes[i] != want[m_length + i]) {
                        m_firstDiff = m_length + i;
                    }
                }
                m_length += bytes.size();
            }
        }
        void keyFound(Field field, std::size_t, bool seenBefore) override {
            if (!seenBefore) {
                keyLine[index(field)] = m_lines.line();
            }
        }
        void quoteOpened(Field field, char, std::size_t offset) override {
            m_inValue = m_expected != nullptr;
            m_field = field;
            m_start = offset + 1;
            m_length = 0;
            m_firstDiff = std::string_view::npos;
        }
        void noQuote(Field field) override { valueRead(field, 0); }
        void valueClosed(Field field, std::size_t offset) override {
            valueRead(field, offset - m_start);
        }
        void valueUnclosed(Field field) override { valueRead(field, m_length); }
        void endOfText(std::size_t) override {}

        std::array<std::size_t, fieldCount> keyLine{};
        std::array<bool, fieldCount> same{};

    private:
        void valueRead(Field field, std::size_t length) {
            if (m_expected) {
                same[index(field)] =
                    length == (*m_expected)[index(field)].size() &&
                    (m_firstDiff == std::string_view::npos || m_firstDiff >= length);
            }
            m_inValue = false;
            m_firstDiff = std::string_view::npos;
        }

        const ExpectedValues* m_expected;
        LineCounter m_lines;
        bool m_inValue = false;
        Field m_field = Field::Title;
        std::size_t m_start = 0;  // offset of the value's first byte
        std::size_t m_length = 0; // bytes passed since then
        // The first of them that differs from the expected value.
        std::size_t m_firstDiff = std::string_view::npos;
    };

    class WantedValues : public ValueStore {
    public:
        explicit WantedValues(const FieldSeen& wanted) : m_wanted(wanted) {}
        bool wants(Field field) const override { return m_wanted[index(field)]; }

    private:
        const FieldSeen& m_wanted;
    };

    AfterHeaderSource source(lines, formerFd, replaceBlock);
    WantedValues store(wanted);
    KeyLines keys(expected);
    FieldSeen seen{};
    scanHeader(source, seen, store, keys);
    ValuesAfter after;
    after.values = std::move(store.values);
    after.same = keys.same;
    after.readError = source.readError();
    LineCounter block; // a value may hold line breaks: count the block's lines as written
    for (const std::string& line : lines) {
        for (const char c : line) {
            block.take(c);
        }
        block.take('\r');
        block.take('\n');
    }
    for (std::size_t i = 0; i < fieldCount; ++i) {
        if (keys.keyLine[i] >= block.line()) {
            after.lineBelow[i] = keys.keyLine[i];
        }
    }
    return after;
}

namespace {

// Whether the new text (the lines, each followed by CR LF, then the filtered former text) equals
// the former text, compared as both arrive. The lines are compared where they are; of the rest
// only the part of one side that the other has not reached yet is held. Identical texts keep
// that part within what the filter holds back (one block entry) and a chunk: the dropped block
// is then exactly as long as the lines, and the text after it has only CR LF breaks, so the
// filtered text keeps pace with the former one. More than that held is a difference, found
// without holding a long value or a long block.
class StreamComparison {
public:
    explicit StreamComparison(const std::vector<std::string>& lines) : m_lines(lines) {}

    void former(std::string_view bytes) { take(m_former, m_produced, matchLines(bytes)); }
    void produced(std::string_view bytes) { take(m_produced, m_former, bytes); }
    bool differ() const { return m_differ; }
    // Both texts ended: equal when nothing differed and neither is longer.
    bool equal() const {
        return !m_differ && m_line == 2 * m_lines.size() && m_former.empty() && m_produced.empty();
    }

private:
    static constexpr std::size_t mostHeld = longestBlockEntry + 2 * smallChunkSize;

    // Compares the start of former `bytes` with the part of the lines not reached yet; returns
    // what is left of them once the lines are all matched.
    std::string_view matchLines(std::string_view bytes) {
        while (!m_differ && m_line < 2 * m_lines.size()) {
            const std::string_view piece =
                m_line % 2 == 0 ? std::string_view(m_lines[m_line / 2]) : crlf;
            if (m_taken == piece.size()) {
                ++m_line;
                m_taken = 0;
                continue;
            }
            if (bytes.empty()) {
                break;
            }
            const std::size_t n = std::min(piece.size() - m_taken, bytes.size());
            if (std::memcmp(piece.data() + m_taken, bytes.data(), n) != 0) {
                setDiffer();
                return {};
            }
            m_taken += n;
            bytes.remove_prefix(n);
        }
        return bytes;
    }

    // `bytes` of one side: compared with what the other side holds, the rest held in `into`.
    // Bytes produced before the lines are all matched wait behind them.
    void take(std::string& into, std::string& other, std::string_view bytes) {
        if (m_differ) {
            return;
        }
        const std::size_t n = std::min(other.size(), bytes.size());
        if (std::memcmp(other.data(), bytes.data(), n) != 0) {
            setDiffer();
            return;
        }
        other.erase(0, n);
        bytes.remove_prefix(n);
        into.append(bytes);
        if (into.size() > mostHeld) {
            setDiffer();
        }
    }

    void setDiffer() {
        m_differ = true;
        std::string().swap(m_former);
        std::string().swap(m_produced);
    }

    const std::vector<std::string>& m_lines;
    std::size_t m_line = 0;  // 2 i: line i; 2 i + 1: the line break after it
    std::size_t m_taken = 0; // bytes of that piece matched
    std::string m_former;
    std::string m_produced;
    bool m_differ = false;
};

} // namespace

WritePreview previewHeaderWrite(const std::vector<std::string>& lines, int formerFd,
                                bool replaceBlock) {
    WritePreview preview;
    StreamComparison comparison(lines);
    FormerTextFilter filter(replaceBlock);
    const std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(smallChunkSize);
    std::string out;
    for (;;) {
        const ssize_t got = ::read(formerFd, chunk.get(), smallChunkSize);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            preview.readError = got < 0 ? errno : 0;
            break;
        }
        const std::string_view bytes(chunk.get(), static_cast<std::size_t>(got));
        if (preview.start.size() < kPreviewStart) {
            preview.start.append(bytes.substr(0, kPreviewStart - preview.start.size()));
        }
        comparison.former(bytes);
        filter.feed(bytes, out);
        comparison.produced(out);
        out.clear();
        if (comparison.differ() && filter.settled() && preview.start.size() >= kPreviewStart) {
            break; // the rest is copied as it is, and it is known already that it changes
        }
    }
    filter.finish(out);
    comparison.produced(out);
    preview.unclosed = filter.unclosed();
    preview.identical = preview.readError == 0 && comparison.equal();
    return preview;
}

bool stageHeaderFile(files::WriteBatch& batch, const std::string& path,
                     const std::vector<std::string>& lines, const HeaderWriteOptions& options,
                     files::WriteBatch::Done done) {
    return batch.stage(path, headerProducer(path, lines, options.replaceBlock),
                       fileOptions(options), std::move(done));
}

} // namespace lhp::header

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
// The longest line the leading block can hold. A longer line ends the block and stays, so a line
// of any length without a break is decided without holding all of it.
constexpr std::size_t longestBlockLine = 1 << 20;

// The former text on its way to the new file: the leading header block dropped when asked,
// then every line break written as CR LF.
class FormerTextFilter {
public:
    explicit FormerTextFilter(bool replaceBlock) : m_inBlock(replaceBlock) {}

    void feed(std::string_view chunk, std::string& out) {
        if (m_inBlock) {
            chunk = dropBlockLines(chunk, out);
        }
        if (!m_inBlock) {
            m_normalizer.feed(chunk, out);
        }
    }

    void finish(std::string& out) {
        if (m_inBlock && !m_line.empty() && !isWrittenHeaderLine(m_line)) {
            m_normalizer.feed(m_line, out); // a last line without a line break
        }
        m_line.clear();
        m_inBlock = false;
        m_normalizer.finish(out);
    }

private:
    // Walks the lines at the top while each is a header entry in the written form, dropping
    // them with their line breaks. Returns what is left of `chunk` once the block has ended
    // (the first other line, whole, is handed on), or nothing while the block goes on.
    std::string_view dropBlockLines(std::string_view chunk, std::string& out) {
        std::size_t pos = 0;
        if (m_skipLf) {
            m_skipLf = false;
            if (!chunk.empty() && chunk.front() == lf) {
                pos = 1; // the LF of a CR LF split between two chunks
            }
        }
        while (pos < chunk.size()) {
            const std::size_t brk = chunk.find_first_of("\r\n", pos);
            if (brk == std::string_view::npos) {
                m_line.append(chunk.substr(pos));
                if (m_line.size() > longestBlockLine) {
                    m_inBlock = false;
                    m_normalizer.feed(m_line, out);
                    m_line.clear();
                }
                return {};
            }
            m_line.append(chunk.substr(pos, brk - pos));
            if (m_line.size() > longestBlockLine || !isWrittenHeaderLine(m_line)) {
                // The block ends here: this line and everything after it stay.
                m_inBlock = false;
                m_normalizer.feed(m_line, out);
                m_line.clear();
                return chunk.substr(brk);
            }
            m_line.clear();
            pos = brk + 1;
            if (chunk[brk] == cr) {
                if (pos == chunk.size()) {
                    m_skipLf = true;
                } else if (chunk[pos] == lf) {
                    ++pos;
                }
            }
        }
        return {};
    }

    bool m_inBlock;
    bool m_skipLf = false;
    std::string m_line; // the block line being gathered, without its line break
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

bool isWrittenHeaderLine(std::string_view line) {
    if (line.size() < 2 || line[0] != ';' || line[1] != '*') {
        return false;
    }
    line.remove_prefix(2);
    const std::optional<KeyMatch> match = lookupKey(line.substr(0, longestKey));
    if (!match) {
        return false;
    }
    line.remove_prefix(match->length);
    if (line.size() < 2 || (line.front() != '"' && line.front() != '\'')) {
        return false;
    }
    const char quote = line.front();
    // The value is everything between the two quotes; the closing one ends the line.
    return line.find(quote, 1) == line.size() - 1;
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
                              bool replaceBlock) {
    // Notes the line of each field's first key as the scan meets it.
    class KeyLines : public ScanEvents {
    public:
        void passed(std::string_view bytes) override {
            for (const char c : bytes) {
                m_lines.take(c);
            }
        }
        void keyFound(Field field, std::size_t, bool seenBefore) override {
            if (!seenBefore) {
                keyLine[index(field)] = m_lines.line();
            }
        }
        void quoteOpened(Field, char, std::size_t) override {}
        void noQuote(Field) override {}
        void valueClosed(Field, std::size_t) override {}
        void valueUnclosed(Field) override {}
        void endOfText(std::size_t) override {}

        std::array<std::size_t, fieldCount> keyLine{};

    private:
        LineCounter m_lines;
    };

    AfterHeaderSource source(lines, formerFd, replaceBlock);
    ValueStore store;
    KeyLines keys;
    FieldSeen seen{};
    scanHeader(source, seen, store, keys);
    ValuesAfter after;
    after.values = std::move(store.values);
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

bool stageHeaderFile(files::WriteBatch& batch, const std::string& path,
                     const std::vector<std::string>& lines, const HeaderWriteOptions& options,
                     files::WriteBatch::Done done) {
    return batch.stage(path, headerProducer(path, lines, options.replaceBlock),
                       fileOptions(options), std::move(done));
}

} // namespace lhp::header

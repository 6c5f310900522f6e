#include "table/core_table_store.h"

// The folder walk lives here until the batch library has one.
#include "batch/header_file.h"
#include "header/checker.h"
#include "header/composer.h"
#include "header/data_file.h"
#include "header/header_writer.h"
#include "header/scanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace lhp::table {

namespace {

// How much of a file's start decides whether it is code page 932 text.
constexpr std::size_t encodingProbe = 64 * 1024;
// Files up to this size are read whole, once.
constexpr std::size_t wholeFileLimit = 1024 * 1024;

bool isDataFileName(std::string_view name) {
    if (name.size() < 4) {
        return false;
    }
    std::string extension(name.substr(name.size() - 4));
    for (char& c : extension) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return extension == ".lir" || extension == ".txt";
}

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += name;
    return path;
}

std::string openFailure(const std::string& path, int error) {
    return files::FileError{files::Failure::CannotOpen, path, error, {}}.messageWithReason();
}

void walkFolder(const std::string& folder, bool recursive, std::vector<std::string>& paths,
                std::vector<std::string>& failures) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) {
        failures.push_back(openFailure(folder, errno));
        return;
    }
    std::vector<std::string> subfolders;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        unsigned char type = entry->d_type;
        // A link is followed to a file, never into a folder, so a link loop cannot trap the walk.
        if (type == DT_UNKNOWN || type == DT_LNK) {
            struct stat status {};
            if (::stat(joinPath(folder, name).c_str(), &status) != 0) {
                continue;
            }
            type = S_ISREG(status.st_mode)                              ? DT_REG
                   : S_ISDIR(status.st_mode) && entry->d_type != DT_LNK ? DT_DIR
                                                                        : DT_UNKNOWN;
        }
        if (type == DT_REG && isDataFileName(name)) {
            paths.push_back(joinPath(folder, name));
        } else if (type == DT_DIR && recursive) {
            subfolders.push_back(joinPath(folder, name));
        }
    }
    ::closedir(dir);
    for (const std::string& subfolder : subfolders) {
        walkFolder(subfolder, recursive, paths, failures);
    }
}

FileStamp stampOf(const struct stat& status) {
    return FileStamp{static_cast<std::int64_t>(status.st_size),
                     static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                         status.st_mtim.tv_nsec};
}

// The length of the UTF-8 sequence starting with `lead`, or 0 when it starts none.
std::size_t utf8Length(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 0;
}

// True when `bytes` is UTF-8 holding at least one multi-byte character.
bool looksLikeUtf8(std::string_view bytes, bool complete) {
    bool multiByte = false;
    for (std::size_t at = 0; at < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        const std::size_t length = utf8Length(lead);
        if (length == 0) {
            return false;
        }
        if (at + length > bytes.size()) {
            // A character cut by the end of the probe says nothing either way.
            return !complete && multiByte;
        }
        for (std::size_t i = 1; i < length; ++i) {
            if ((static_cast<unsigned char>(bytes[at + i]) & 0xC0) != 0x80) {
                return false;
            }
        }
        const auto second = static_cast<unsigned char>(bytes[at + 1]);
        // Overlong forms, surrogates and code points above U+10FFFF.
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
            (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) {
            return false;
        }
        multiByte = true;
        at += length;
    }
    return multiByte;
}

// Reads a data file through the one reader's source and keeps the first `keep` bytes it reads
// (up to a byte 0x1A, which ends the source, or past it: what a read returned is kept).
class KeepingSource : public header::FdSource {
public:
    KeepingSource(int fd, std::size_t keep, std::string& kept)
        : header::FdSource(fd, 64 * 1024), m_keep(keep), m_kept(kept) {}

protected:
    std::ptrdiff_t readSome(char* buffer, std::size_t capacity) override {
        const std::ptrdiff_t got = header::FdSource::readSome(buffer, capacity);
        if (got > 0 && m_kept.size() < m_keep) {
            m_kept.append(buffer, std::min(static_cast<std::size_t>(got), m_keep - m_kept.size()));
        }
        return got;
    }

private:
    std::size_t m_keep;
    std::string& m_kept;
};

// Collects the checker's findings as rows of the table.
header::FindingCallback collectInto(std::vector<RowFinding>& rows) {
    return [&rows](const header::Finding& finding) {
        rows.push_back(RowFinding{finding.line, finding.field, finding.message,
                                  finding.kind == header::FindingKind::UnclosedValue});
    };
}

} // namespace

std::string valueProblem(std::string_view value) {
    if (value.find('\x1a') != std::string_view::npos) {
        return "値に 0x1A があります。読み込みはそこで終わり、その後ろが読めなくなります。";
    }
    if (value.find('"') != std::string_view::npos && value.find('\'') != std::string_view::npos) {
        return "値に \" と ' の両方があります。書き込むと最初の ' までしか読み戻せません。";
    }
    return {};
}

std::string encodingProblem(std::string_view start, bool complete) {
    if (start.starts_with("\xEF\xBB\xBF")) {
        return "UTF-8 の BOM で始まるファイルです (シフトJIS ではありません)。";
    }
    if (start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF")) {
        return "UTF-16 のファイルです (シフトJIS ではありません)。";
    }
    if (looksLikeUtf8(start, complete)) {
        return "UTF-8 のファイルのようです (シフトJIS ではありません)。";
    }
    return {};
}

std::vector<std::string> CoreTableStore::listDataFiles(const std::string& path, bool recursive,
                                                       std::vector<std::string>& failures) {
    std::vector<std::string> paths;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        failures.push_back(openFailure(path, errno));
        return paths;
    }
    if (!S_ISDIR(status.st_mode)) {
        paths.push_back(path); // named directly: taken whatever its name
        return paths;
    }
    walkFolder(path, recursive, paths, failures);
    std::sort(paths.begin(), paths.end());
    return paths;
}

TableRow CoreTableStore::readRow(const std::string& path) {
    TableRow row;
    row.path = path;
    header::DataFile file(path);
    if (!file.isOpen()) {
        row.readOnlyReason = batch::readFailure(path, file.status()).messageWithReason();
        return row;
    }
    row.opened = true;
    const files::FileIdentity& identity = file.status().identity;
    row.stamp = FileStamp{identity.size, identity.mtimeSec * 1'000'000'000 + identity.mtimeNsec};

    // Most data files are a few KiB: one pass of reads keeps their bytes, then the scan, the
    // encoding probe and the check work on them in memory. A larger file keeps only its start
    // for the probe, streams its values, and is checked in a second pass.
    const bool small = identity.size <= static_cast<std::int64_t>(wholeFileLimit);
    std::string bytes;
    KeepingSource source(file.fd(), small ? wholeFileLimit : encodingProbe, bytes);
    const std::uint64_t textSize = static_cast<std::uint64_t>(identity.size);
    if (small) {
        while (!source.atEnd()) {
            source.advance(source.available().size());
        }
        row.values = header::scanValues(bytes);
        header::MemorySource memory(bytes);
        header::checkHeader(memory, textSize, collectInto(row.findings));
    } else {
        header::FieldSeen seen{};
        header::ValueStore store;
        header::scanHeader(source, seen, store);
        row.values = std::move(store.values);
        header::checkDataFile(path, collectInto(row.findings));
    }
    file.noteEnd(source);
    row.readOnlyReason = encodingProblem(std::string_view(bytes).substr(0, encodingProbe),
                                         small && bytes.size() <= encodingProbe);
    if (!file.status().whole()) {
        // The values shown are those before the failed read; writing them back would drop the
        // rest of the header, so the row stays read-only and says why.
        row.readOnlyReason = batch::readFailure(path, file.status()).messageWithReason();
    }

    for (const RowFinding& finding : row.findings) {
        if (finding.unclosedValue && row.readOnlyReason.empty()) {
            row.readOnlyReason = "閉じられていない値があります (" + std::to_string(finding.line) +
                                 " 行)。書き込むとその後ろが値に取り込まれたままになります。";
        }
    }
    if (row.readOnlyReason.empty() && ::access(path.c_str(), W_OK) != 0) {
        row.readOnlyReason =
            files::FileError{files::Failure::CannotCreate, path, errno, {}}.messageWithReason();
    }
    return row;
}

std::vector<RowFinding> CoreTableStore::checkFile(const std::string& path) {
    std::vector<RowFinding> findings;
    header::checkDataFile(path, collectInto(findings));
    return findings;
}

void CoreTableStore::save(const std::vector<RowEdit>& edits, const SaveOptions& options,
                          const std::function<void(std::size_t, const SaveResult&)>& done) {
    header::HeaderWriteOptions writeOptions;
    // The file was read, so it must still be there: a missing one is a failure, not a new file.
    writeOptions.ifMissing = files::IfMissing::Fail;
    writeOptions.replaceBlock = true;
    writeOptions.keepBackup = options.keepBackup;

    // The batch may write a file after stage() returned (in place, at commit): the lines stay.
    std::vector<std::vector<std::string>> lines(edits.size());
    files::WriteBatch batch;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const RowEdit& edit = edits[i];
        std::string refused;
        for (const header::FieldInfo& info : header::fieldTable()) {
            const std::string problem = valueProblem(edit.values[header::index(info.field)]);
            if (!problem.empty()) {
                refused = edit.path + ": " + std::string(info.name) + ": " + problem;
                break;
            }
        }
        struct stat status {};
        if (refused.empty() &&
            (::stat(edit.path.c_str(), &status) != 0 || stampOf(status) != edit.stamp)) {
            refused =
                "ファイル " + edit.path +
                " は読み込んだ後に変わったか、なくなりました。開き直してから編集してください.";
        }
        if (!refused.empty()) {
            // Results come in order: those staged before this one are told first.
            batch.commit();
            done(i, SaveResult{false, refused});
            continue;
        }
        lines[i] = header::composeHeaderLines(edit.values);
        header::stageHeaderFile(
            batch, edit.path, lines[i], writeOptions,
            [&done, i](const files::Result<files::WriteReport>& result) {
                done(i, result ? SaveResult{true, {}}
                               : SaveResult{false, result.error().messageWithReason()});
            });
    }
    batch.commit();
}

SaveResult CoreTableStore::restore(const std::string& path) {
    const std::string backup = path + ".bak";
    const auto former = files::readWholeFile(backup);
    if (!former) {
        return SaveResult{false, former.error().messageWithReason()};
    }
    const auto written =
        files::writeFile(path, [&former](const files::Former&, files::Sink& out) -> files::Status {
            out.write(*former);
            return {};
        });
    if (!written) {
        return SaveResult{false, written.error().messageWithReason()};
    }
    if (::unlink(backup.c_str()) != 0) {
        return SaveResult{false, "ファイル " + path + " は戻しましたが、バックアップ " + backup +
                                     " を消せません."};
    }
    return SaveResult{true, {}};
}

} // namespace lhp::table

#include "table/core_table_store.h"

#include "batch/data_files.h"
#include "batch/header_file.h"
#include "batch/restore.h"
#include "header/checker.h"
#include "header/composer.h"
#include "header/data_file.h"
#include "header/header_writer.h"
#include "header/scanner.h"
#include "table/failure_text.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace lhp::table {

namespace {

// Files up to this size are read whole, once.
constexpr std::size_t wholeFileLimit = 1024 * 1024;

FileStamp stampOf(const struct stat& status) {
    return FileStamp{static_cast<std::int64_t>(status.st_size),
                     static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                         status.st_mtim.tv_nsec};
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
        rows.push_back(RowFinding{finding.line, finding.field, findingText(finding),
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

std::vector<std::string> CoreTableStore::listDataFiles(const std::vector<std::string>& paths,
                                                       bool recursive,
                                                       std::vector<std::string>& failures) {
    batch::WalkOptions options;
    options.recursive = recursive;
    options.describe = fileErrorText;
    batch::DataFiles listed = batch::expandPaths(options, paths);
    failures.insert(failures.end(), std::make_move_iterator(listed.failures.begin()),
                    std::make_move_iterator(listed.failures.end()));
    return std::move(listed.files);
}

TableRow CoreTableStore::readRow(const std::string& path) {
    TableRow row;
    row.path = path;
    header::DataFile file(path);
    if (!file.isOpen()) {
        row.readOnlyReason = fileErrorText(batch::readFailure(path, file.status()));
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
    KeepingSource source(file.fd(), small ? wholeFileLimit : header::encodingProbe, bytes);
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
    if (const auto problem = header::encodingProblem(bytes, small)) {
        row.readOnlyReason = encodingText(*problem);
    }
    if (!file.status().whole()) {
        // The values shown are those before the failed read; writing them back would drop the
        // rest of the header, so the row stays read-only and says why.
        row.readOnlyReason = fileErrorText(batch::readFailure(path, file.status()));
    }

    for (const RowFinding& finding : row.findings) {
        if (finding.unclosedValue && row.readOnlyReason.empty()) {
            row.readOnlyReason = "閉じられていない値があります (" + std::to_string(finding.line) +
                                 " 行)。書き込むとその後ろが値に取り込まれたままになります。";
        }
    }
    if (row.readOnlyReason.empty() && ::access(path.c_str(), W_OK) != 0) {
        row.readOnlyReason = fileErrorText({files::Failure::CannotCreate, path, errno, {}});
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
                refused = edit.path + ": 「" + std::string(info.caption) + "」: " + problem;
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
        header::stageHeaderFile(batch, edit.path, lines[i], writeOptions,
                                [&done, i](const files::Result<files::WriteReport>& result) {
                                    done(i, result
                                                ? SaveResult{true, {}}
                                                : SaveResult{false, fileErrorText(result.error())});
                                });
    }
    batch.commit();
}

SaveResult CoreTableStore::restore(const std::string& path) {
    const files::Status restored = batch::restoreBackup({path, batch::backupPathFor(path)});
    return restored ? SaveResult{true, {}} : SaveResult{false, fileErrorText(restored.error())};
}

} // namespace lhp::table

/*
 * Finds backup files beside data files and copies them back in place through the safe writer.
 * findBackups sorts each path into one of three cases: a folder, a backup named directly, or a
 * plain file. In each case it pairs a target with its backup. A folder is walked by expandPaths
 * with its extensions turned into ".bak" forms. restoreBackup mends an interrupted write, opens
 * the backup, and streams it in chunks into writeFile, tied to the target's identity. It then
 * unlinks the backup only if it is still the file that was read.
 */
#include "batch/restore.h"

#include "batch/data_files.h"

#include "batch/header_file.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "files/recovery.h"
#include "files/safe_writer.h"
#include "header/data_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace lhp::batch {

namespace {

constexpr std::string_view kBak = ".bak";
// Bytes read per read() call; the buffer is allocated in each call of the copy.
constexpr std::size_t kCopyChunk = 256 * 1024;

// stat follows links; any failure gives false, so a missing path falls to the other cases.
bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The walk that finds, in folders, the backups of the data files `options` takes: NAME.bak for
// every extension of NAME.
WalkOptions backupWalk(const WalkOptions& options) {
    // "lir" becomes ".lir.bak" and ".txt" becomes ".txt.bak"; with no extensions given, ".lir.bak"
    // and ".txt.bak". An empty extension becomes ".bak" alone.
    WalkOptions walk = options;
    walk.extensions.clear();
    const std::vector<std::string> plain = {".lir", ".txt"};
    for (const std::string& extension : options.extensions.empty() ? plain : options.extensions)
        walk.extensions.push_back(
            (extension.empty() || extension.front() == '.' ? extension : "." + extension) +
            std::string(kBak));
    return walk;
}

// The file at `path` is still the file `identity` names.
bool stillSameFile(const std::string& path, const files::FileIdentity& identity) {
    // lstat does not follow links, so a link put in place of the backup does not match the
    // identity.
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 &&
           files::FileIdentity::of(status).sameFile(identity);
}

} // namespace

std::string backupPathFor(const std::string& path) {
    struct stat status {};
    // A path that is not a link, or that lstat cannot reach, simply gets ".bak" appended.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path + std::string(kBak);
    // realpath resolves every link in the path; when it fails, as for a dangling link, the link's
    // own path is used.
    const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
    return (real ? std::string(real.get()) : path) + std::string(kBak);
}

std::vector<FoundBackup> findBackups(const WalkOptions& options,
                                     const std::vector<std::string>& paths) {
    std::vector<FoundBackup> found;
    const WalkOptions walk = backupWalk(options);
    for (const std::string& path : paths) {
        if (isFolder(path)) {
            // The folder is walked with the ".bak" extensions, and each file found is paired with
            // its name minus ".bak" as the target.
            const DataFiles inFolder = expandPaths(walk, {path});
            for (const std::string& message : inFolder.failures)
                found.push_back({{}, message});
            for (const std::string& backup : inFolder.files)
                found.push_back({{backup.substr(0, backup.size() - kBak.size()), backup}, {}});
        } else if (path.ends_with(kBak) && path.size() > kBak.size() &&
                   path[path.size() - kBak.size() - 1] != '/') {
            // The checks before this exclude a bare ".bak" and "dir/.bak", which would leave no
            // name for a target.
            found.push_back({{path.substr(0, path.size() - kBak.size()), path}, {}});
        } else if (const std::string backup = backupPathFor(path);
                   ::access(backup.c_str(), F_OK) == 0) {
            // access with F_OK only checks that the backup exists.
            found.push_back({{path, backup}, {}});
        } else {
            found.push_back(
                {{}, format(_("%s: no backup %s"), {shownPath(path), shownPath(backup)})});
        }
    }
    return found;
}

files::Status restoreBackup(const Backup& backup) {
    // Mended first, so the identity taken below is that of the mended target.
    if (auto mended = files::recoverInterrupted(backup.target); !mended)
        return Failed{mended.error()};
    // The backup is opened before the target is looked at, and stays open through the write, since
    // the copy reads from its descriptor.
    const header::DataFile former(backup.backup);
    if (!former.isOpen())
        return Failed<files::FileError>{readFailure(backup.backup, former.status())};

    files::WriteOptions options;
    // An existing target must be found unchanged by the writer and is never created. A missing
    // target (ENOENT) is written with default options; any other failure to identify it stops
    // here.
    if (const auto identity = files::identityOf(backup.target)) {
        options.ifMissing = files::IfMissing::Fail;
        options.expected = *identity;
    } else if (identity.error().osError != ENOENT) {
        return Failed{identity.error()};
    }
    const int fd = former.fd();
    const std::string& from = backup.backup;
    const auto copy = [fd, &from](const files::Former&, files::Sink& out) -> files::Status {
        const std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(kCopyChunk);
        // The copy starts at byte 0, whatever the descriptor's offset is.
        if (::lseek(fd, 0, SEEK_SET) != 0)
            return files::fail(files::Failure::CannotOpen, from, errno);
        for (;;) {
            const ssize_t got = ::read(fd, chunk.get(), kCopyChunk);
            // A read interrupted by a signal is retried.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return files::fail(files::Failure::CannotOpen, from, errno);
            // End of file ends the copy with an empty status, and so does a write the sink
            // refuses; the copy reports no error of its own for that.
            if (got == 0 || !out.write({chunk.get(), static_cast<std::size_t>(got)}))
                return {};
        }
    };
    if (auto written = files::writeFile(backup.target, copy, options); !written)
        return Failed{written.error()};
    // Only the backup that was read goes: one put there meanwhile stays.
    if (!stillSameFile(backup.backup, former.status().identity))
        return {};
    // Removed only after the target holds the backup's text. A failure here is CannotCreate naming
    // the backup, while the target stays restored.
    if (::unlink(backup.backup.c_str()) != 0)
        return files::fail(files::Failure::CannotCreate, backup.backup, errno,
                           _("the file was put back, but its backup could not be removed"));
    return {};
}

} // namespace lhp::batch

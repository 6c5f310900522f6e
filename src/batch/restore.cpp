#include "batch/restore.h"

#include "batch/header_file.h"
#include "batch/text_forms.h"
#include "batch/translate.h"
#include "files/recovery.h"
#include "files/safe_writer.h"
#include "header/data_file.h"

#include <dirent.h>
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
constexpr std::size_t kCopyChunk = 256 * 1024;

bool hasDataExtension(std::string_view name) {
    if (name.size() < 4)
        return false;
    std::string tail(name.substr(name.size() - 4));
    for (char& c : tail)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return tail == ".lir" || tail == ".txt";
}

bool isFolder(const std::string& path, bool followLinks) {
    struct stat status {};
    const int got = followLinks ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    return got == 0 && S_ISDIR(status.st_mode);
}

void findInFolder(const std::string& folder, bool recursive, std::vector<FoundBackup>& found) {
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir) {
        found.push_back({{}, describe({files::Failure::CannotOpen, folder, errno, {}})});
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    std::vector<std::string> subFolders;
    for (const std::string& name : names) {
        const std::string path = prefix + name;
        if (isFolder(path, false)) {
            if (recursive)
                subFolders.push_back(path);
        } else if (name.ends_with(kBak) &&
                   hasDataExtension(std::string_view(name).substr(0, name.size() - kBak.size()))) {
            found.push_back({{path.substr(0, path.size() - kBak.size()), path}, {}});
        }
    }
    for (const std::string& sub : subFolders)
        findInFolder(sub, recursive, found);
}

// The file at `path` is still the file `identity` names.
bool stillSameFile(const std::string& path, const files::FileIdentity& identity) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 &&
           files::FileIdentity::of(status).sameFile(identity);
}

} // namespace

std::string backupPathFor(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
        return path + std::string(kBak);
    const std::unique_ptr<char, void (*)(void*)> real(::realpath(path.c_str(), nullptr), std::free);
    return (real ? std::string(real.get()) : path) + std::string(kBak);
}

std::vector<FoundBackup> findBackups(const std::vector<std::string>& paths, bool recursive) {
    std::vector<FoundBackup> found;
    for (const std::string& path : paths) {
        if (isFolder(path, true)) {
            findInFolder(path, recursive, found);
        } else if (path.ends_with(kBak) && path.size() > kBak.size() &&
                   path[path.size() - kBak.size() - 1] != '/') {
            found.push_back({{path.substr(0, path.size() - kBak.size()), path}, {}});
        } else if (const std::string backup = backupPathFor(path);
                   ::access(backup.c_str(), F_OK) == 0) {
            found.push_back({{path, backup}, {}});
        } else {
            found.push_back(
                {{}, format(_("%s: no backup %s"), {shownPath(path), shownPath(backup)})});
        }
    }
    return found;
}

files::Status restoreBackup(const Backup& backup) {
    if (auto mended = files::recoverInterrupted(backup.target); !mended)
        return Failed{mended.error()};
    const header::DataFile former(backup.backup);
    if (!former.isOpen())
        return Failed<files::FileError>{readFailure(backup.backup, former.status())};

    files::WriteOptions options;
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
        if (::lseek(fd, 0, SEEK_SET) != 0)
            return files::fail(files::Failure::CannotOpen, from, errno);
        for (;;) {
            const ssize_t got = ::read(fd, chunk.get(), kCopyChunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return files::fail(files::Failure::CannotOpen, from, errno);
            if (got == 0 || !out.write({chunk.get(), static_cast<std::size_t>(got)}))
                return {};
        }
    };
    if (auto written = files::writeFile(backup.target, copy, options); !written)
        return Failed{written.error()};
    // Only the backup that was read goes: one put there meanwhile stays.
    if (!stillSameFile(backup.backup, former.status().identity))
        return {};
    if (::unlink(backup.backup.c_str()) != 0)
        return files::fail(files::Failure::CannotCreate, backup.backup, errno,
                           _("the file was put back, but its backup could not be removed"));
    return {};
}

} // namespace lhp::batch

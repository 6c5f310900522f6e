/*
 * Turns command-line operands into a list of data file paths and a list of failure messages. Each
 * operand goes through Walker::add(): anything that is not a folder is taken as it is. A folder is
 * listed and walked depth-first, its matching files before its sub-folders, each group sorted by
 * name. One Walker is shared by all operands. It keeps the paths already taken, so each path is
 * listed once. It also keeps the device and inode of each folder on the current way down, to catch
 * loops through links. hasDataExtension decides which names in a folder count as data files.
 */
#include "batch/data_files.h"

#include "batch/header_file.h"
#include "batch/translate.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

namespace lhp::batch {

namespace {

// Only ASCII letters are folded, so the bytes of a multibyte character are compared as they are.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool endsWithFolded(std::string_view name, std::string_view suffix) {
    // The name must be longer than the suffix, so ".lir" alone does not end in ".lir"; an empty
    // suffix matches nothing.
    if (suffix.empty() || name.size() <= suffix.size())
        return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(),
                      [](char a, char b) { return lowerAscii(a) == lowerAscii(b); });
}

std::string joinPath(const std::string& folder, std::string_view name) {
    std::string path = folder;
    // "dir" and "dir/" both give "dir/x"; an empty folder gives "/x".
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

using FolderId = std::pair<dev_t, ino_t>;

class Walker {
public:
    Walker(const WalkOptions& options, DataFiles& out) : m_options(options), m_out(out) {}

    void add(const std::string& path) {
        struct stat status {};
        // stat follows links, so a link to a folder named directly is walked as a folder.
        if (::stat(path.c_str(), &status) != 0) {
            if (errno == ENOENT && m_options.keepMissing)
                take(path);
            else
                fail(path, errno, {});
            return;
        }
        if (S_ISDIR(status.st_mode))
            addFolder(path, {status.st_dev, status.st_ino});
        else
            take(path);
    }

private:
    void take(const std::string& path) {
        // Duplicates are found by the exact path string, so "a/x" and "./a/x" are both kept.
        if (m_taken.insert(path).second)
            m_out.files.push_back(path);
    }

    // `id` is the folder's device and inode: a folder met again below itself (through a link)
    // is a loop and is reported instead of walked.
    void addFolder(const std::string& folder, FolderId id) {
        // An id stays in m_open only while its folder is being walked, so only a folder met again
        // inside itself counts as a loop.
        if (!m_open.insert(id).second) {
            fail(folder, 0, _("a link leads back into a folder being walked"));
            return;
        }
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            fail(folder, errno, {});
            // Taken out again, since this folder was never walked.
            m_open.erase(id);
            return;
        }
        std::vector<std::string> files;
        std::vector<std::pair<std::string, FolderId>> subfolders;
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..")
                continue;
            // Worked out once for the entry and used by each branch below.
            const bool wanted = hasDataExtension(name, m_options.extensions);
            // Only a folder's kind matters besides the name: a stat is paid only where the
            // entry does not tell it, or for a link, and only when the answer is used.
            if (entry->d_type == DT_REG) {
                if (wanted)
                    files.emplace_back(name);
                continue;
            }
            // Other kinds, such as sockets, FIFOs and devices, are skipped without a stat.
            if (entry->d_type != DT_DIR && entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
                continue;
            // With recursion off, a folder entry is dropped without a stat.
            if (entry->d_type == DT_DIR && !m_options.recursive)
                continue;
            struct stat status {};
            const std::string path = joinPath(folder, name);
            // stat follows links, so a link is judged by what it leads to.
            if (::stat(path.c_str(), &status) != 0) {
                // Any other entry that cannot be stat-ed, such as a dangling link not named like a
                // data file, is skipped without a message.
                if (entry->d_type == DT_LNK && wanted)
                    fail(path, errno, {}); // a dangling link named like a data file
                continue;
            }
            if (S_ISREG(status.st_mode) && wanted)
                files.emplace_back(name);
            else if (S_ISDIR(status.st_mode) && m_options.recursive)
                subfolders.emplace_back(std::string(name), FolderId{status.st_dev, status.st_ino});
        }
        ::closedir(dir);
        // Sorting by bytes gives the same order on every run, whatever order readdir returns
        // entries in.
        std::sort(files.begin(), files.end());
        for (const std::string& name : files)
            take(joinPath(folder, name));
        std::sort(subfolders.begin(), subfolders.end());
        for (const auto& [name, subId] : subfolders)
            addFolder(joinPath(folder, name), subId);
        // Erased only after the sub-folders are walked, so the id stays on the path for the whole
        // descent below it.
        m_open.erase(id);
    }

    // Every failure is CannotOpen. The loop case passes error 0 with a detail, the others pass
    // errno with no detail. A caller's describe, when set, replaces the default message.
    void fail(const std::string& path, int error, std::string detail) {
        const files::FileError failure{files::Failure::CannotOpen, path, error, std::move(detail)};
        m_out.failures.push_back(m_options.describe ? m_options.describe(failure)
                                                    : describe(failure));
    }

    const WalkOptions& m_options;
    DataFiles& m_out;
    // Paths already added to m_out.files, across all operands.
    std::set<std::string> m_taken;
    std::set<FolderId> m_open; // the folders on the way down to the one being walked
};

} // namespace

bool hasDataExtension(std::string_view name, const std::vector<std::string>& extensions) {
    if (extensions.empty())
        return endsWithFolded(name, ".lir") || endsWithFolded(name, ".txt");
    for (const std::string& extension : extensions) {
        const std::string dotted =
            extension.empty() || extension.front() == '.' ? extension : "." + extension;
        if (endsWithFolded(name, dotted))
            return true;
    }
    return false;
}

DataFiles expandPaths(const WalkOptions& options, const std::vector<std::string>& operands) {
    DataFiles out;
    // A single Walker for all operands, so a path reached by two operands is listed once.
    Walker walker(options, out);
    for (const std::string& operand : operands)
        walker.add(operand);
    return out;
}

} // namespace lhp::batch

#pragma once
// The new files the safe writer makes beside a target before they take its place.
//
// A new file stays anonymous (O_TMPFILE) until it is given a name, so a process killed before
// then leaves nothing behind. Where the file system cannot do that, or in the instant between
// naming a finished file and renaming it over its target, it has a hidden name of the pattern
// ".NAME.lhp-XXXXXX" (six letters or digits). Such a file is locked (flock) for as long as the
// process that made it holds it, so that removeStaleTemporaries() can tell a live one from one
// left by a killed run.

#include "files/descriptor.h"

#include <string>
#include <sys/types.h>

namespace lhp::files::detail {

// The hidden-name prefix of the new files of target `name`: ".NAME.lhp-", cut so that the name
// with its suffix fits in NAME_MAX.
std::string tempPrefix(const std::string& name);

// True when `entry` (a name in a folder) has the pattern of tempPrefix() plus a suffix.
bool isTempName(const std::string& entry);

std::string randomSuffix();

class TempFile {
public:
    TempFile() = default;
    TempFile(TempFile&& other) noexcept
        : m_dir(other.m_dir), m_fd(std::move(other.m_fd)), m_name(std::exchange(other.m_name, {})) {
    }
    TempFile& operator=(TempFile&&) = delete;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile() { discard(); }

    // Drops the file: an anonymous one vanishes with its descriptor, a named one is removed.
    void discard();

    // Creates the file in the folder `dir`, readable and writable, with `mode` as open() takes
    // it, and locks it. `prefix` starts the hidden name it gets without O_TMPFILE.
    int create(int dir, const std::string& prefix, mode_t mode);

    // Gives the file a hidden name starting with `prefix` in its folder, or renames it there
    // when it had a name already.
    int giveName(const std::string& prefix);

    int fd() const { return m_fd.get(); }
    bool valid() const { return m_fd.valid(); }
    const std::string& name() const { return m_name; }
    // The file is no longer ours to remove: renamed over the target, or kept on purpose. The
    // descriptor (and its lock) stays until discard().
    void release() { m_name.clear(); }

private:
    int m_dir = -1;
    Fd m_fd;
    std::string m_name;
};

// Removes the files of the tempPrefix() pattern in the folder `dir` that belong to this user and
// that no live process holds (they are not locked). Anything that goes wrong only leaves a file
// where it was.
void removeStaleTemporaries(int dir);

} // namespace lhp::files::detail

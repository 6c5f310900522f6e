#pragma once
// The regular file a write is about: found by following symbolic links from the name the caller
// gave, opened for reading, locked against other runs of this tool, checked against the identity
// the caller read, and the attributes a new file must take over from it.

#include "files/descriptor.h"
#include "files/identity.h"
#include "files/safe_writer.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace lhp::files::detail {

struct Place {
    std::string folder;
    std::string name;
};
Place splitPath(const std::string& path);
std::string joinPath(const std::string& folder, const std::string& name);

struct Target {
    std::string given;
    std::string path;
    std::string folder;
    std::string name;
    bool found = false; // the file existed when it was opened
    Fd former;          // open for reading, and locked, until the write is done
    struct stat st {};  // of `former` once locked
    // Shared by the files of one folder in a batch, so that a batch holds one descriptor per
    // folder and flushes each folder once.
    std::shared_ptr<const Fd> dir;
    struct stat dirSt {};
    bool dirSyncable = false; // opened only with O_PATH, which cannot be flushed

    bool exists() const { return found; }
    int dirFd() const { return dir->get(); }
    FileIdentity identity() const { return FileIdentity::of(st); }
    bool sameFolder(const Target& other) const {
        return dirSt.st_dev == other.dirSt.st_dev && dirSt.st_ino == other.dirSt.st_ino;
    }
    // `name` in the target's folder, as a path for messages.
    std::string beside(const std::string& name) const { return joinPath(folder, name); }
};

Failed<FileError> cannotCreate(const Target& t, int osError, std::string what);
Failed<FileError> changed(const Target& t, const std::string& how);

// Resolves links and opens the target for reading (refusing what is not a regular file or may
// not be written) and its folder. Takes no lock yet.
Status openTarget(Target& t, IfMissing ifMissing);

// Takes the target's lock. With `wait` false, returns false at once when another holds it.
bool lockTarget(const Target& t, bool wait);

// Once locked: checks that the path still names the opened file (else opens it again, a few
// times, when no identity is expected) and that it is the file the caller read, `expected`.
Status settleTarget(Target& t, IfMissing ifMissing, const std::optional<FileIdentity>& expected);

// Right before the target is replaced or changed: the path still names the file settled on,
// unchanged (or, for a file to be created, still nothing).
Status checkUnchanged(const Target& t);

int syncFolder(const Target& t);

// Sets the old mode bits again after a write by a user who is not root cleared set-group-ID.
void keepModeBits(const Target& t, int fd);

// Gives the new file `fd` the old one's owner and mode, and the extended attributes of `from`.
int copyAttributes(const Target& t, int from, int fd);

// Gives `fd` the target's former modification time (and access time with `atimeToo`).
Status preserveTimes(const Target& t, int fd, bool atimeToo);

} // namespace lhp::files::detail

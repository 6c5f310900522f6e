#pragma once
// Which file a path named when it was read, and whether it changed since: the device and inode
// say which file it is; the size and the modification and change times say whether its text
// (or its links, mode or owner) changed. Two reads of an unchanged file give equal identities.

#include <cstdint>
#include <sys/stat.h>

namespace lhp::files {

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    std::int64_t ctimeSec = 0;
    std::int64_t ctimeNsec = 0;

    static FileIdentity of(const struct stat& st) {
        return {static_cast<std::uint64_t>(st.st_dev),
                static_cast<std::uint64_t>(st.st_ino),
                static_cast<std::int64_t>(st.st_size),
                static_cast<std::int64_t>(st.st_mtim.tv_sec),
                static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                static_cast<std::int64_t>(st.st_ctim.tv_sec),
                static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
    }

    // The same file (device and inode), whatever happened to its text since.
    bool sameFile(const FileIdentity& other) const {
        return device == other.device && inode == other.inode;
    }

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

} // namespace lhp::files

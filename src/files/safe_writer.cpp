// The safe writer's whole-file conveniences and identity look-up; the writing itself is in
// write_batch.cpp (the normal way) and in_place.cpp.

#include "files/safe_writer.h"

#include "files/descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lhp::files {

using detail::Fd;

namespace {

// Only a regular file is read: a folder is EISDIR, anything else (a FIFO, a device) is refused.
Status refuseIrregular(const std::string& path, const struct stat& st) {
    if (S_ISDIR(st.st_mode)) {
        return fail(Failure::CannotOpen, path, EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        return fail(Failure::CannotOpen, path, 0, "not a regular file");
    }
    return {};
}

} // namespace

// The producer ignores the former text. A failed write is left for writeFile to report as
// CannotCreate, and the WriteReport is dropped.
Status writeWholeFile(const std::string& path, std::string_view bytes) {
    const auto written = writeFile(path, [bytes](const Former&, Sink& out) -> Status {
        out.write(bytes);
        return {};
    });
    if (!written) {
        return Failed<FileError>{written.error()};
    }
    return {};
}

Result<std::string> readWholeFile(const std::string& path) {
    // O_NONBLOCK keeps a FIFO from hanging the open. refuseIrregular rejects it after fstat, and
    // only then is blocking restored for the reads.
    Fd in(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.valid()) {
        return fail(Failure::CannotOpen, path, errno);
    }
    struct stat st;
    if (::fstat(in.get(), &st) != 0) {
        return fail(Failure::CannotOpen, path, errno);
    }
    if (Status regular = refuseIrregular(path, st); !regular) {
        return Failed<FileError>{regular.error()};
    }
    ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK);
    std::string text;
    // st_size is only a capacity hint: a file that grows or shrinks while being read yields
    // whatever readChunks delivers.
    text.reserve(static_cast<std::size_t>(st.st_size));
    // A nonzero return is the errno of a failed read, reported as CannotOpen, and the text read so
    // far is discarded.
    if (const int error = detail::readChunks(in.get(), [&](std::string_view chunk) {
            text.append(chunk);
            return true;
        })) {
        return fail(Failure::CannotOpen, path, error, "reading it");
    }
    return text;
}

Result<FileIdentity> identityOf(const std::string& path) {
    struct stat st;
    // stat, not lstat, follows links, so two paths to one file give the same identity, as
    // writeFile resolves them.
    if (::stat(path.c_str(), &st) != 0) {
        return fail(Failure::CannotOpen, path, errno);
    }
    if (Status regular = refuseIrregular(path, st); !regular) {
        return Failed<FileError>{regular.error()};
    }
    return FileIdentity::of(st);
}

} // namespace lhp::files

// Edits one line of many small files as a batch run of the command-line tool does (read each
// file, then write it back through a WriteBatch with the identity it read), for the test of two
// runs at once.
//
//   edit_writer FOLDER COUNT KEY VALUE
//
// Each FOLDER/fNNN.lir (COUNT files, numbered from 0) holds lines "KEY=VALUE\n"; the line of KEY
// gets VALUE (or is added). Prints "failed NAME: MESSAGE" for each file not written and exits 1
// when there was one, else exits 0.

#include "files/safe_writer.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The text with the line of `key` set to `value`.
std::string edited(const std::string& text, const std::string& key, const std::string& value) {
    std::string out;
    bool found = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        if (line.compare(0, key.size() + 1, key + "=") == 0) {
            out += key + "=" + value + "\n";
            found = true;
        } else {
            out += line;
        }
        start = end;
    }
    return found ? out : out + key + "=" + value + "\n";
}

} // namespace

int main(int argc, char** argv) {
    using namespace lhp::files;
    if (argc != 5) {
        std::fprintf(stderr, "usage: edit_writer FOLDER COUNT KEY VALUE\n");
        return 2;
    }
    const std::string folder = argv[1], key = argv[3], value = argv[4];
    const long count = std::atol(argv[2]);
    bool failed = false;
    WriteBatch batch(64);
    for (long i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "f%03ld.lir", i);
        const std::string path = folder + "/" + name;
        const auto tell = [&failed, path](const Result<WriteReport>& result) {
            if (!result) {
                std::printf("failed %s: %s\n", path.c_str(),
                            result.error().messageWithReason().c_str());
                failed = true;
            }
        };
        // Read the file and its identity from one descriptor, so that they agree.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        std::string text;
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            std::printf("failed %s: cannot read\n", path.c_str());
            failed = true;
            continue;
        }
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
            text.append(buffer, static_cast<std::size_t>(n));
        }
        ::close(fd);
        WriteOptions options;
        options.ifMissing = IfMissing::Fail;
        options.expected = FileIdentity::of(st);
        const std::string next = edited(text, key, value);
        batch.stage(
            path,
            [next](const Former&, Sink& out) -> Status {
                out.write(next);
                return {};
            },
            options, tell);
    }
    batch.commit();
    std::fflush(stdout);
    return failed ? 1 : 0;
}

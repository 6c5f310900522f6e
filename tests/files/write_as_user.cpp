// Replaces a file through writeFile and tells what happened, for the tests that run it as
// another user (through setpriv).
//
//   write_as_user PATH TEXT
//
// Prints one line: "ok created=C inPlace=I", or "CannotOpen ERRNO" / "CannotCreate ERRNO" /
// "Changed 0".
// Exits 0 on success, 1 on failure.

#include "files/safe_writer.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    using namespace lhp::files;
    if (argc != 3) {
        std::fprintf(stderr, "usage: write_as_user PATH TEXT\n");
        return 2;
    }
    const auto result =
        writeFile(argv[1], [text = std::string(argv[2])](const Former&, Sink& out) -> Status {
            out.write(text);
            return {};
        });
    if (!result) {
        const FileError& error = result.error();
        const char* failure = error.failure == Failure::CannotOpen     ? "CannotOpen"
                              : error.failure == Failure::CannotCreate ? "CannotCreate"
                                                                       : "Changed";
        std::printf("%s %d\n", failure, error.osError);
        return 1;
    }
    std::printf("ok created=%d inPlace=%d\n", result->created ? 1 : 0, result->inPlace ? 1 : 0);
    return 0;
}

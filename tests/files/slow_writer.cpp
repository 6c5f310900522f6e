// Writes a big text through writeFile for the kill tests, telling its progress on stdout.
//
//   slow_writer PATH CHUNKS SEED [PAUSE_AFTER]
//
// Replaces PATH with CHUNKS chunks of the pattern SEED. Prints "started" once the first chunk
// is handed to the writer. With PAUSE_AFTER, prints "paused" after handing over that chunk
// (counted from 0) and waits for stdin to close, so that the test can kill it at a known point.
// Prints "done" and exits 0 on success; prints the error and exits 1 on failure.

#include "files/safe_writer.h"
#include "pattern.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace lhp::files;
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: slow_writer PATH CHUNKS SEED [PAUSE_AFTER]\n");
        return 2;
    }
    const std::string path = argv[1];
    const long chunks = std::atol(argv[2]);
    const unsigned long seed = std::strtoul(argv[3], nullptr, 10);
    const long pauseAfter = argc == 5 ? std::atol(argv[4]) : -1;

    const auto result = writeFile(path, [&](const Former&, Sink& out) -> Status {
        for (long i = 0; i < chunks; ++i) {
            if (!out.write(testing::patternChunk(seed, static_cast<std::size_t>(i))))
                return {};
            if (i == 0)
                std::printf("started\n");
            if (i == pauseAfter) {
                std::printf("paused\n");
                std::fflush(stdout);
                char byte;
                while (::read(STDIN_FILENO, &byte, 1) > 0) {
                }
            }
            std::fflush(stdout);
        }
        return {};
    });
    if (!result) {
        std::printf("%s\n", result.error().messageWithReason().c_str());
        return 1;
    }
    std::printf("done\n");
    return 0;
}

// Replaces many small files through one WriteBatch for the batch kill tests, telling its
// progress on stdout.
//
//   batch_writer FOLDER COUNT SEED CAPACITY [pause | nofile=N]
//
// Replaces FOLDER/f000.lir … (COUNT files, numbered from 0) with the small texts of SEED,
// staged in that order in a batch of CAPACITY (which commits itself whenever it is full).
// Prints "staged" once every file is staged; with "pause", then waits for stdin to close before
// the last commit, so that the test can kill it at that point; with "nofile=N", lowers its limit
// of open files to N once the batch is made, as a run short of descriptors would be. Prints "done"
// and exits 0 when every file is written; prints each failure and exits 1 otherwise.

#include "files/safe_writer.h"
#include "pattern.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

int main(int argc, char** argv) {
    using namespace lhp::files;
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: batch_writer FOLDER COUNT SEED CAPACITY [pause]\n");
        return 2;
    }
    const std::string folder = argv[1];
    const long count = std::atol(argv[2]);
    const unsigned long seed = std::strtoul(argv[3], nullptr, 10);
    const long capacity = std::atol(argv[4]);
    const std::string extra = argc == 6 ? argv[5] : "";
    const bool pause = extra == "pause";

    bool failed = false;
    const auto tell = [&failed](const Result<WriteReport>& result) {
        if (!result) {
            std::printf("%s\n", result.error().messageWithReason().c_str());
            failed = true;
        }
    };
    WriteBatch batch(static_cast<std::size_t>(capacity));
    if (extra.compare(0, 7, "nofile=") == 0) {
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = std::strtoul(extra.c_str() + 7, nullptr, 10);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            std::perror("setrlimit");
            return 2;
        }
    }
    for (long i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%03ld.lir", i);
        const std::string text = testing::smallText(seed, static_cast<std::size_t>(i));
        batch.stage(
            folder + name,
            [&text](const Former&, Sink& out) -> Status {
                out.write(text);
                return {};
            },
            {}, tell);
    }
    std::printf("staged\n");
    std::fflush(stdout);
    if (pause) {
        char byte;
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
    }
    batch.commit();
    if (failed)
        return 1;
    std::printf("done\n");
    return 0;
}

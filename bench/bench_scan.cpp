// Scan throughput in memory, beside a plain memchr pass over the same buffer:
//   typical   a data file: a header, then music lines with an occasional asterisk
//   asterisks a buffer made only of asterisks (every byte starts a key attempt)
// Prints MiB/s for each and the ratios the targets are stated in.
#include "header/scanner.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

using namespace lhp::header;

namespace {

constexpr std::size_t bufferBytes = 256u << 20;

std::string typicalData() {
    std::string text = ";*Title\"Moonlight\"\r\n;*Lirndby\"Name\"\r\n;*Comment\"test data\"\r\n";
    const std::string lines[] = {
        "A t120 v13 o4 l8 cdefgab>c<bagfedc r4 [cegb]2 \r\n",
        "B @12 v10 o3 l4 c*2 d e f g a b > c < r2 \r\n",
        "C ; a comment line in the middle of the music \r\n",
        "D o5 l16 ggffeeddc8r8 ggffeeddc8r8 q6 cdecdefg \r\n",
    };
    for (std::size_t i = 0; text.size() < bufferBytes; ++i) {
        text += lines[i % 4];
    }
    text.resize(bufferBytes);
    return text;
}

template <class F> double mibPerSecond(const std::string& data, F&& pass) {
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        pass(data);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return static_cast<double>(data.size()) / (1 << 20) / best;
}

volatile std::size_t sink;

void memchrPass(const std::string& data) {
    std::size_t count = 0;
    const char* p = data.data();
    const char* const end = p + data.size();
    while ((p = static_cast<const char*>(std::memchr(p, '*', static_cast<std::size_t>(end - p))))) {
        ++count;
        ++p;
    }
    sink = count;
}

void scanPass(const std::string& data) {
    ValueStore store;
    MemorySource source(data);
    FieldSeen seen{};
    scanHeader(source, seen, store);
    sink = store.values[0].size();
}

} // namespace

int main() {
    const std::string typical = typicalData();
    const std::string asterisks(bufferBytes, '*');
    const double memchrTypical = mibPerSecond(typical, memchrPass);
    const double scanTypical = mibPerSecond(typical, scanPass);
    const double memchrStars = mibPerSecond(asterisks, memchrPass);
    const double scanStars = mibPerSecond(asterisks, scanPass);
    std::printf("memchr pass, typical data   %8.0f MiB/s\n", memchrTypical);
    std::printf("scan, typical data          %8.0f MiB/s (%.2fx of memchr)\n", scanTypical,
                scanTypical / memchrTypical);
    std::printf("memchr pass, asterisks only %8.0f MiB/s\n", memchrStars);
    std::printf("scan, asterisks only        %8.0f MiB/s (%.2f of typical scan; target >= 0.25)\n",
                scanStars, scanStars / scanTypical);
    return 0;
}

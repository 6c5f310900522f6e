#pragma once
// A progress bar on stderr for runs over many files: files done, the total and the file being
// worked on. It appears only when stderr is a terminal, it is enabled (no --quiet), and the run
// has lasted about a second, so short runs and pipes never see it.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace lhp::cli {

class Progress {
public:
    Progress(std::size_t total, bool enabled);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // About to work on the item after the first `done` ones; `current` names it (UTF-8).
    void update(std::size_t done, std::string_view current);
    // Erases the bar so that other output starts on a clean line; the next update draws it again.
    void clear();

private:
    void draw();

    std::size_t m_total;
    bool m_enabled;
    bool m_shown = false;
    std::size_t m_done = 0;
    std::string m_current;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastDraw;
};

} // namespace lhp::cli

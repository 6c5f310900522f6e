#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace lhp::cli {

namespace {

using namespace std::chrono_literals;

// The bar waits this long, so that short runs never show it, and redraws no more often than
// every `redrawInterval`, so that a run over many small files is not slowed by the terminal.
constexpr auto showAfter = 1s;
constexpr auto redrawInterval = 100ms;

std::size_t terminalColumns() {
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

// The number of terminal columns of UTF-8 `text`, counting the characters from U+1100 on (CJK,
// kana, full-width forms) as two.
std::size_t columnsOf(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) != 0x80)
            width += byte >= 0xE1 ? 2 : 1;
    }
    return width;
}

// `text` cut to at most `columns` columns, keeping its end (the file name) after "...".
std::string fitColumns(std::string_view text, std::size_t columns) {
    if (columnsOf(text) <= columns)
        return std::string(text);
    if (columns < 4)
        return {};
    std::size_t begin = text.size();
    while (begin > 0) {
        std::size_t start = begin - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        if (columnsOf(text.substr(start)) > columns - 3)
            break;
        begin = start;
    }
    return "..." + std::string(text.substr(begin));
}

} // namespace

Progress::Progress(std::size_t total, bool enabled)
    : m_total(total), m_enabled(enabled && ::isatty(STDERR_FILENO)),
      m_start(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
    clear();
}

void Progress::update(std::size_t done, std::string_view current) {
    if (!m_enabled)
        return;
    m_done = done;
    m_current = current;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_start < showAfter || (m_shown && now - m_lastDraw < redrawInterval))
        return;
    m_lastDraw = now;
    draw();
}

void Progress::clear() {
    if (!m_shown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_shown = false;
}

void Progress::draw() {
    constexpr std::size_t barWidth = 20;
    const std::size_t filled = m_total == 0 ? barWidth : barWidth * m_done / m_total;
    std::string line = "[" + std::string(filled, '#') + std::string(barWidth - filled, '.') + "] " +
                       std::to_string(m_done) + "/" + std::to_string(m_total) + " ";
    const std::size_t columns = terminalColumns();
    // One column stays free: writing into the last one makes some terminals wrap.
    if (line.size() + 2 < columns)
        line += fitColumns(m_current, columns - line.size() - 2);
    line = "\r\033[K" + line;
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    m_shown = true;
}

} // namespace lhp::cli

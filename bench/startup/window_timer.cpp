// window_timer: times one start of a windowed program from outside, on an X display without a
// window manager. Nothing in the measured program knows it is measured.
//
//   window_timer [--title PREFIX] [--menu X,Y] [--type X,Y] [--timeout SECONDS] -- PROGRAM [ARG...]
//
// Prints one line of figures, in milliseconds from the moment before the program is spawned:
//   map_ms      the X server maps the program's first top-level window whose name begins with
//               PREFIX (all of it built and laid out: a toolkit maps a window after that);
//   ready_ms    the program answers a _NET_WM_PING sent to that window right at the map. The
//               answer comes from its event loop, after it handled the Expose of the map, so
//               by then the window has been painted once and takes input;
// and with --menu, in milliseconds from the click:
//   menu_open_ms   a click at X,Y (window coordinates, a menu bar title) maps the popup menu;
//   menu_close_ms  a second click there unmaps it again;
// and with --type, in milliseconds from the key press:
//   key_ms         after a click at X,Y (an edit box), a key "x" typed there has been handled:
//                  the program answers a ping sent right after the key;
// and peak_rss_kib, the program's peak resident memory. The program is then ended with SIGTERM.
// Exit status 0, or 1 with a message on stderr when something does not happen in time.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "window_timer: %s\n", message.c_str());
    std::exit(1);
}

// A window may be gone by the time its name is asked for; that only means it is not ours.
int ignoreErrors(Display*, XErrorEvent*) {
    return 0;
}

class Session {
public:
    Session(double timeoutSeconds) : m_timeout(timeoutSeconds) {
        m_display = XOpenDisplay(nullptr);
        if (!m_display)
            fail("cannot open the X display");
        XSetErrorHandler(ignoreErrors);
        m_root = DefaultRootWindow(m_display);
        // Maps of top-level windows arrive here, and so do the ping answers, which Qt sends to
        // the root window for its structure (not substructure) listeners.
        XSelectInput(m_display, m_root, StructureNotifyMask | SubstructureNotifyMask);
        m_protocols = XInternAtom(m_display, "WM_PROTOCOLS", False);
        m_ping = XInternAtom(m_display, "_NET_WM_PING", False);
        m_netName = XInternAtom(m_display, "_NET_WM_NAME", False);
        m_utf8 = XInternAtom(m_display, "UTF8_STRING", False);
        int event, error, major, minor;
        if (!XTestQueryExtension(m_display, &event, &error, &major, &minor))
            fail("the X server has no XTEST extension");
        XSync(m_display, False);
    }

    ~Session() { XCloseDisplay(m_display); }

    void spawn(char** argv) {
        m_start = Clock::now();
        if (int error = posix_spawnp(&m_child, argv[0], nullptr, nullptr, argv, environ))
            fail(std::string("cannot start ") + argv[0] + ": " + std::strerror(error));
    }

    Clock::time_point start() const { return m_start; }

    // The first window mapped from now on that is not a popup and whose name begins with prefix.
    Window waitMainWindow(const std::string& prefix) {
        XEvent event;
        while (next(event, "the main window to be mapped")) {
            if (event.type == MapNotify && !event.xmap.override_redirect &&
                windowName(event.xmap.window).starts_with(prefix))
                return event.xmap.window;
        }
        return None;
    }

    void ping(Window window, long serial) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = m_protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(m_ping);
        event.xclient.data.l[1] = serial; // the timestamp field, echoed back unchanged
        event.xclient.data.l[2] = static_cast<long>(window);
        XSendEvent(m_display, window, False, NoEventMask, &event);
        XFlush(m_display);
    }

    void waitPingAnswer(Window window, long serial) {
        XEvent event;
        while (next(event, "the answer to _NET_WM_PING")) {
            if (event.type == ClientMessage && event.xclient.window == m_root &&
                static_cast<Atom>(event.xclient.data.l[0]) == m_ping &&
                event.xclient.data.l[1] == serial &&
                static_cast<Window>(event.xclient.data.l[2]) == window)
                return;
        }
    }

    // A left click at x, y in the window's coordinates.
    void click(Window window, int x, int y) {
        int rootX = 0, rootY = 0;
        Window child;
        XTranslateCoordinates(m_display, window, m_root, x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(m_display, -1, rootX, rootY, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, True, CurrentTime);
        XTestFakeButtonEvent(m_display, 1, False, CurrentTime);
        XFlush(m_display);
    }

    void typeKey(KeySym key) {
        const KeyCode code = XKeysymToKeycode(m_display, key);
        XTestFakeKeyEvent(m_display, code, True, CurrentTime);
        XTestFakeKeyEvent(m_display, code, False, CurrentTime);
        XFlush(m_display);
    }

    Window waitPopupMapped() {
        XEvent event;
        while (next(event, "the menu to open")) {
            if (event.type == MapNotify && event.xmap.override_redirect)
                return event.xmap.window;
        }
        return None;
    }

    void waitUnmapped(Window window) {
        XEvent event;
        while (next(event, "the menu to close")) {
            if (event.type == UnmapNotify && event.xunmap.window == window)
                return;
        }
    }

    long peakResidentKiB() const {
        std::ifstream status("/proc/" + std::to_string(m_child) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("VmHWM:"))
                return std::strtol(line.c_str() + 6, nullptr, 10);
        }
        return -1;
    }

    void stop() {
        if (m_child <= 0)
            return;
        kill(m_child, SIGTERM);
        int status = 0;
        for (int i = 0; i < 500 && waitpid(m_child, &status, WNOHANG) == 0; ++i)
            usleep(10000);
        if (waitpid(m_child, &status, WNOHANG) == 0) {
            kill(m_child, SIGKILL);
            waitpid(m_child, &status, 0);
        }
        m_child = -1;
    }

private:
    // The next X event, or a failure when the deadline passes or the program ends first.
    bool next(XEvent& event, const char* what) {
        const auto deadline = Clock::now() + std::chrono::duration<double>(m_timeout);
        while (!XPending(m_display)) {
            int status = 0;
            if (m_child > 0 && waitpid(m_child, &status, WNOHANG) == m_child) {
                m_child = -1;
                fail(std::string("the program ended while waiting for ") + what);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                stop();
                fail(std::string("timed out waiting for ") + what);
            }
            pollfd descriptor{ConnectionNumber(m_display), POLLIN, 0};
            poll(&descriptor, 1, static_cast<int>(std::min<long>(left.count(), 50)));
        }
        XNextEvent(m_display, &event);
        return true;
    }

    std::string windowName(Window window) {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        std::string name;
        if (XGetWindowProperty(m_display, window, m_netName, 0, 1024, False, m_utf8, &type, &format,
                               &count, &after, &data) == Success &&
            data) {
            name.assign(reinterpret_cast<char*>(data), count);
            XFree(data);
        }
        if (name.empty()) {
            char* plain = nullptr;
            if (XFetchName(m_display, window, &plain) && plain) {
                name = plain;
                XFree(plain);
            }
        }
        return name;
    }

    Display* m_display = nullptr;
    Window m_root = None;
    Atom m_protocols = None, m_ping = None, m_netName = None, m_utf8 = None;
    double m_timeout;
    pid_t m_child = -1;
    Clock::time_point m_start;
};

void usage() {
    std::fprintf(stderr, "usage: window_timer [--title PREFIX] [--menu X,Y] [--type X,Y]"
                         " [--timeout SECONDS] -- PROGRAM [ARG...]\n");
    std::exit(2);
}

} // namespace

int main(int argc, char* argv[]) {
    std::string title;
    std::optional<std::pair<int, int>> menu, edit;
    double timeout = 120;
    int i = 1;
    for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            usage();
        const char* value = argv[++i];
        if (option == "--title") {
            title = value;
        } else if (option == "--timeout") {
            timeout = std::strtod(value, nullptr);
        } else if (option == "--menu" || option == "--type") {
            int x, y;
            if (std::sscanf(value, "%d,%d", &x, &y) != 2)
                usage();
            (option == "--menu" ? menu : edit) = std::make_pair(x, y);
        } else {
            usage();
        }
    }
    if (i + 1 >= argc)
        usage();

    Session session(timeout);
    session.spawn(argv + i + 1);
    const Window window = session.waitMainWindow(title);
    const double mapped = millisecondsSince(session.start());
    session.ping(window, 1);
    session.waitPingAnswer(window, 1);
    const double ready = millisecondsSince(session.start());
    std::printf("map_ms=%.1f ready_ms=%.1f", mapped, ready);

    if (menu) {
        auto clicked = Clock::now();
        session.click(window, menu->first, menu->second);
        const Window popup = session.waitPopupMapped();
        const double open = millisecondsSince(clicked);
        clicked = Clock::now();
        session.click(window, menu->first, menu->second);
        session.waitUnmapped(popup);
        std::printf(" menu_open_ms=%.1f menu_close_ms=%.1f", open, millisecondsSince(clicked));
    }
    if (edit) {
        session.click(window, edit->first, edit->second);
        session.ping(window, 2);
        session.waitPingAnswer(window, 2);
        const auto pressed = Clock::now();
        session.typeKey(XK_x);
        session.ping(window, 3);
        session.waitPingAnswer(window, 3);
        std::printf(" key_ms=%.1f", millisecondsSince(pressed));
    }
    std::printf(" peak_rss_kib=%ld\n", session.peakResidentKiB());
    session.stop();
    return 0;
}

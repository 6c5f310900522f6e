"""A private X desktop for the end-to-end tests of lirn-header-project.

Desktop starts Xvfb on a display it finds free (Xvfb picks it and reports it through
-displayfd, so parallel tests never race for one) with openbox as the window manager, and
drives programs on it with xdotool, wmctrl and xclip. Every process started here gets
SIGTERM when the test process dies, even by SIGKILL from a ctest time-out, and leaving the
`with` block stops them all, so nothing is left running.

Waits poll with a deadline and fail with a message that says what was awaited and what was
seen last; none of them sleeps for a fixed long time.
"""

import ctypes
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SCREEN = "1280x800x24"
APP_TITLE = "Lirn Header Project"
# Generous, since a loaded 2-core machine may be slow; a wait ends as soon as its condition holds.
TIMEOUT = float(os.environ.get("LHP_E2E_TIMEOUT", "60"))


class TestFailure(Exception):
    pass


def wait_for(what, probe, timeout=TIMEOUT, interval=0.05):
    """Calls probe() until it returns something other than None or False, and returns that.
    Fails after timeout seconds, naming `what` and the last thing probe saw (its `last`
    attribute, when it sets one)."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value is not None and value is not False:
            return value
        if time.monotonic() > deadline:
            seen = getattr(probe, "last", None)
            raise TestFailure(f"timed out after {timeout:.0f} s waiting for {what}"
                              + (f"; last seen: {seen!r}" if seen is not None else ""))
        time.sleep(interval)


# Loaded here, not between fork and exec, where only the call itself is safe.
_libc = ctypes.CDLL(None, use_errno=True)


def _die_with_parent():
    # PR_SET_PDEATHSIG: the child gets SIGTERM when this test process ends in any way.
    _libc.prctl(1, signal.SIGTERM)


class Process:
    """A started program whose standard output is collected line by line."""

    def __init__(self, args, env, cwd=None, name=None, stdin=None, pass_fds=()):
        self.name = name or os.path.basename(args[0])
        self.popen = subprocess.Popen(args, env=env, cwd=cwd, stdin=stdin or subprocess.DEVNULL,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                      pass_fds=pass_fds, preexec_fn=_die_with_parent)
        self.lines = queue.Queue()
        self.stderr = []
        threading.Thread(target=self._pump, args=(self.popen.stdout, self.lines.put),
                         daemon=True).start()
        threading.Thread(target=self._pump, args=(self.popen.stderr, self.stderr.append),
                         daemon=True).start()

    @staticmethod
    def _pump(stream, sink):
        for line in iter(stream.readline, b""):
            sink(line.decode("utf-8", "replace").rstrip("\n"))

    @property
    def pid(self):
        return self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def next_line(self, what, timeout=TIMEOUT):
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            raise TestFailure(f"{self.name} printed no line within {timeout:.0f} s "
                              f"while waiting for {what}") from None

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise TestFailure(f"{self.name} did not end within {timeout:.0f} s") from None

    def stop(self):
        if self.running():
            self.popen.terminate()
            try:
                self.popen.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.popen.kill()
                self.popen.wait()

    def diagnostics(self):
        text = "\n".join(self.stderr[-20:])
        return f"{self.name} stderr:\n{text}" if text else f"{self.name} wrote nothing on stderr"


class Window:
    """Geometry of a top-level window as the X server has it: the client area in root
    coordinates and, when the window manager framed it, the outer frame."""

    def __init__(self, left, top, width, height, extents=(0, 0, 0, 0)):
        self.left, self.top, self.width, self.height = left, top, width, height
        self.extents = extents  # left, right, top, bottom

    def frame(self):
        """(left, top, width, height) of the outer frame."""
        el, er, et, eb = self.extents
        return (self.left - el, self.top - et, self.width + el + er, self.height + et + eb)


class Desktop:
    def __init__(self):
        self.processes = []
        self.home = tempfile.mkdtemp(prefix="lhp-e2e-")

    # -- starting and stopping

    def __enter__(self):
        try:
            self._start_server()
            self._start_window_manager()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            process.stop()
        self.processes.clear()
        shutil.rmtree(self.home, ignore_errors=True)
        return False

    def _start_server(self):
        read_end, write_end = os.pipe()
        server = Process(["Xvfb", "-displayfd", str(write_end), "-screen", "0", SCREEN,
                          "-dpi", "96", "-nolisten", "tcp", "-noreset"],
                         dict(os.environ), pass_fds=(write_end,))
        os.close(write_end)
        self.processes.append(server)
        with os.fdopen(read_end, "rb") as reader:
            number = reader.readline().strip()  # written once the server accepts clients
        if not number:
            server.wait_exit(10)
            raise TestFailure(f"Xvfb did not start; {server.diagnostics()}")
        self.display = ":" + number.decode()
        runtime = os.path.join(self.home, "runtime")
        os.mkdir(runtime, 0o700)
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("QT_", "XDG_", "WAYLAND")) and key != "XAUTHORITY"}
        env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8",
                   HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_RUNTIME_DIR=runtime)
        self.env = env

    def _start_window_manager(self):
        self.start(["openbox", "--sm-disable"], name="openbox")

        def managed():
            result = subprocess.run(["wmctrl", "-m"], env=self.env, capture_output=True)
            managed.last = result.stdout.decode(errors="replace") + result.stderr.decode(
                errors="replace")
            return result.returncode == 0 and "Openbox" in managed.last

        wait_for("openbox to manage the display", managed)

    def start(self, args, name=None, cwd=None, env=None, stdin=None):
        process = Process(args, dict(self.env, **(env or {})), cwd=cwd, name=name, stdin=stdin)
        self.processes.append(process)
        return process

    # -- tools

    def run(self, *args, check=True):
        try:
            result = subprocess.run(list(args), env=self.env, capture_output=True,
                                    stdin=subprocess.DEVNULL, timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            raise TestFailure(f"{' '.join(args)} did not end within {TIMEOUT:.0f} s") from None
        if check and result.returncode != 0:
            raise TestFailure(f"{' '.join(args)} failed ({result.returncode}): "
                              f"{result.stderr.decode(errors='replace').strip()}")
        return result

    def visible_windows(self, process):
        """Ids of the visible windows that the process owns (by _NET_WM_PID)."""
        result = self.run("xdotool", "search", "--onlyvisible", "--pid", str(process.pid),
                          check=False)
        return [int(line) for line in result.stdout.split()]

    def window_name(self, window):
        return self.run("xdotool", "getwindowname", str(window)).stdout.decode(
            "utf-8", "replace").rstrip("\n")

    def wait_window(self, process, what, accept=lambda name: True):
        """The first visible window of the process whose caption `accept` takes."""
        def probe():
            if not process.running():
                raise TestFailure(f"{process.name} ended ({process.popen.returncode}) before "
                                  f"showing {what}; {process.diagnostics()}")
            names = {window: self.window_name(window) for window in self.visible_windows(process)}
            probe.last = list(names.values())
            for window, name in names.items():
                if accept(name):
                    return window
            return None

        return wait_for(what, probe)

    def wait_title(self, process, window, title):
        def probe():
            if not process.running():
                raise TestFailure(f"{process.name} ended while waiting for caption {title!r}")
            probe.last = self.window_name(window)
            return probe.last == title

        wait_for(f"the caption {title!r}", probe)

    def geometry(self, window):
        info = self.run("xwininfo", "-id", str(window)).stdout.decode()

        def number(label):
            return int(re.search(label + r":\s+(-?\d+)", info).group(1))

        extents = (0, 0, 0, 0)
        prop = self.run("xprop", "-id", str(window), "_NET_FRAME_EXTENTS").stdout.decode()
        found = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", prop)
        if found:
            extents = tuple(int(value) for value in found.groups())
        return Window(number("Absolute upper-left X"), number("Absolute upper-left Y"),
                      number("Width"), number("Height"), extents)

    def wait_frame(self, window, frame, what):
        """Waits until the window's outer frame is `frame` (left, top, width, height)."""
        def probe():
            probe.last = self.geometry(window).frame()
            return probe.last == tuple(frame)

        wait_for(what, probe)

    def wait_stable_frame(self, window):
        """The outer frame once two readings 0.2 s apart agree: the window manager has
        finished placing the window."""
        def probe():
            first = self.geometry(window).frame()
            time.sleep(0.2)
            probe.last = self.geometry(window).frame()
            return probe.last if probe.last == first else None

        return wait_for("the window to stop moving", probe)

    def click(self, x, y):
        """A left click at root coordinates."""
        self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")

    def drag(self, source, source_window, to):
        """Drags from the middle of the drag source's window (drag_source.cpp, its process
        `source`) to `to` (root coordinates) and returns the action the source reports."""
        geometry = self.geometry(source_window)
        start = (geometry.left + geometry.width // 2, geometry.top + geometry.height // 2)
        self.run("xdotool", "mousemove", "--sync", *map(str, start))
        self.run("xdotool", "mousedown", "1")
        line = source.next_line("the drag to start")
        if line != "drag start":
            raise TestFailure(f"drag source said {line!r} instead of starting a drag")
        steps = 12
        for step in range(1, steps + 1):
            x = start[0] + (to[0] - start[0]) * step // steps
            y = start[1] + (to[1] - start[1]) * step // steps
            self.run("xdotool", "mousemove", str(x), str(y))
            time.sleep(0.03)
        # A few small moves over the target give it time to answer that it takes the drop; the
        # source sends the drop only after such an answer.
        for nudge in (1, 0, 1, 0):
            self.run("xdotool", "mousemove", str(to[0] + nudge), str(to[1]))
            time.sleep(0.1)
        self.run("xdotool", "mouseup", "1")
        return source.next_line("the drag's result")

    def open_menu(self, process, window, x):
        """Clicks the menu bar of the process's window at x (client coordinates) and returns the
        popup menu's window."""
        before = set(self.visible_windows(process))
        geometry = self.geometry(window)
        self.click(geometry.left + x, geometry.top + 10)

        def popup():
            popup.last = sorted(set(self.visible_windows(process)) - before)
            return popup.last[0] if popup.last else None

        return wait_for("the menu to open", popup)

    def close(self, window):
        """Asks the window manager to close the window, as its close box does: the program gets
        WM_DELETE_WINDOW and runs its own close handling."""
        self.run("wmctrl", "-i", "-c", hex(window))

    def set_clipboard(self, text):
        """Makes xclip own the clipboard with text (bytes) until another program takes it."""
        with tempfile.TemporaryFile() as source:
            source.write(text)
            source.seek(0)
            # -quiet keeps xclip in the foreground, where it is one of ours to stop.
            self.start(["xclip", "-quiet", "-selection", "clipboard", "-i"], stdin=source)
        wait_for("xclip to own the clipboard", lambda: self.clipboard() == text)

    def clipboard(self):
        """The clipboard's text as UTF-8 bytes, or None while it holds none."""
        result = self.run("xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING",
                          check=False)
        return result.stdout if result.returncode == 0 else None

    def screenshot(self, window, path):
        self.run("import", "-window", str(window), "-frame", path)


class App:
    """lirn-header-project run from a copy in its own folder, so that the settings file it
    reads and writes beside its executable is the test's own."""

    NAME = "lirn-header-project"

    def __init__(self, desktop, executable, folder, settings=None):
        self.desktop = desktop
        self.folder = os.path.join(folder, "bin")
        os.makedirs(self.folder, exist_ok=True)
        self.executable = os.path.join(self.folder, self.NAME)
        shutil.copy2(executable, self.executable)
        self.settings = os.path.join(self.folder, self.NAME + ".ini")
        if settings is not None:
            with open(self.settings, "wb") as file:
                file.write(settings)
        self.process = None
        self.window = None

    def start(self, *args, cwd=None):
        self.process = self.desktop.start([self.executable, *args], name=self.NAME, cwd=cwd)
        self.window = self.desktop.wait_window(self.process, "the main window",
                                               lambda name: name.startswith(APP_TITLE))
        return self.window

    def open_menu(self, x):
        """Clicks the menu bar at x (client coordinates) and returns the popup menu's window."""
        return self.desktop.open_menu(self.process, self.window, x)

    def choose(self, menu_x, entry, entries):
        """Opens the menu at menu_x and clicks its entry number `entry` (from 0) of `entries`:
        the entries share the popup's height evenly, so the middle of the n-th band is on it."""
        popup = self.open_menu(menu_x)
        geometry = self.desktop.geometry(popup)
        band = geometry.height / entries
        self.desktop.click(geometry.left + geometry.width // 2,
                           round(geometry.top + band * (entry + 0.5)))
        wait_for("the menu to close",
                 lambda: popup not in self.desktop.visible_windows(self.process))

    def export_to_clipboard(self):
        """"ファイル" then "ヘッダーをクリップボードへ出力" (the second of three entries); returns
        the clipboard's text once it changed, as UTF-8 bytes."""
        # Something else first, so that an export that does nothing cannot pass as one that
        # put the same text there again.
        self.desktop.set_clipboard(b"before export")
        self.choose(menu_x=25, entry=1, entries=3)

        def changed():
            changed.last = self.desktop.clipboard()
            return changed.last is not None and changed.last != b"before export"

        wait_for("the exported header on the clipboard", changed)
        return changed.last

    def export_to_file(self, path):
        """"ファイル" then "ヘッダーをファイルに出力" (the third of three entries), into the file
        opened last; returns the file's bytes once they changed."""
        with open(path, "rb") as file:
            before = file.read()
        self.choose(menu_x=25, entry=2, entries=3)

        def changed():
            with open(path, "rb") as file:
                changed.last = file.read()
            return changed.last != before

        wait_for(f"the header written into {path!r}", changed)
        return changed.last

    def close(self):
        self.desktop.close(self.window)
        code = self.process.wait_exit()
        if code != 0:
            raise TestFailure(f"{self.NAME} ended with {code}; {self.process.diagnostics()}")

    def stored_window(self):
        """Section window of the settings file, keys in lower case."""
        with open(self.settings, "rb") as file:
            text = file.read().decode("cp932")
        values, section = {}, None
        for line in text.splitlines():
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1].strip().lower()
            elif section == "window" and "=" in line:
                key, value = line.split("=", 1)
                values[key.strip().lower()] = value.strip()
        return values


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def run_test(body):
    """Runs body() and turns a TestFailure into a one-line message and exit status 1."""
    try:
        body()
    except TestFailure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        sys.exit(1)
    print("PASS")

#!/usr/bin/env python3
"""lirn-header-project on a real X display, from start to close.

usage: test_main_window.py PROGRAM ARTIFACT_FOLDER

Starts the program with a code page 932 data file as its argument and a settings file that
places the window, then checks on the X server: the caption names the file; the outer frame
is where the settings file put it; the menu command "ヘッダーをクリップボードへ出力" puts the
composed header on the X clipboard (read with xclip while the program runs, as UTF-8 with its
CR LF line ends); after the window was moved and resized, closing it through the window
manager stores the outer frame it had in the settings file. On the way: "開く" shows Qt's open
dialog in Japanese (its title is Qt's own text, translated), and "設定" then "ユーザ設定" shows
the user settings window above the main window (transient for it) with its designed outer frame,
415, 142 and 514 x 243. Screenshots of the main window and of the user settings window go to
ARTIFACT_FOLDER/main-window.png and ARTIFACT_FOLDER/settings-window.png.

--help and --version answer without a display. A file named "--help" opens as "./--help" and
after "--".

A start with a folder where the settings file should be: the error box comes first and,
once confirmed, the main window's outer frame (not its inner area) is 193, 135, 696 x 299.
"""

import os
import subprocess
import sys
import tempfile

from xdesktop import App, Desktop, check, run_test, wait_for

# The file's header: Japanese text whose second bytes are ASCII letters or backslashes
# ("表" is 95 5C), a wave dash (81 60), a value in apostrophes that holds double quotes, keys
# in other spellings ("作曲", "ジャンル", "homepage"), and a second Title entry that must lose to
# the first. Fields come back in their own order, not the file's.
DATA = (
    ';*Title"月光の曲"\r\n'
    ';*Lirndby"作者 \uff5e 表"\r\n'
    ";*Comment'He said \"hi\"'\r\n"
    ';*作曲"ベートーヴェン"\r\n'
    ';*homepage"http://example.org/~lirn"\r\n'
    ';*ジャンル"クラシック"\r\n'
    ';*MidiDevice"GM音源"\r\n'
    ';*Title"not the title"\r\n'
    "A t120 v13 o4 l8 cdefgab>c<bagfedc r4\r\n"
).encode("cp932")

EXPECTED_CLIPBOARD = (
    ';*Title"月光の曲"\r\n'
    ';*Lirndby"作者 \uff5e 表"\r\n'
    ';*Composer"ベートーヴェン"\r\n'
    ';*Genre"クラシック"\r\n'
    ';*HomePage"http://example.org/~lirn"\r\n'
    ";*Comment'He said \"hi\"'\r\n"
    ';*MidiDevice"GM音源"\r\n'
).encode("utf-8")

DEFAULT_FRAME = (193, 135, 696, 299)
START = (20, 30, 900, 340)  # Left, Top, Width, Height of the outer frame
SETTINGS = ("[window]\r\nHeight=%d\r\nWidth=%d\r\nTop=%d\r\nLeft=%d\r\n"
            % (START[3], START[2], START[1], START[0])).encode("ascii")


def check_open_dialog(desktop, app, artifacts):
    """"ファイル" then "開く": Qt's own dialog, titled in Japanese; Escape cancels it."""
    before = set(desktop.visible_windows(app.process))
    app.choose(menu_x=25, entry=0, entries=3)
    dialog = desktop.wait_window(app.process, "the open dialog", lambda name: name == "開く")
    check(dialog not in before, "no new window for the open dialog")
    desktop.screenshot(dialog, os.path.join(artifacts, "open-dialog.png"))
    desktop.run("xdotool", "key", "--clearmodifiers", "Escape")
    wait_for("the open dialog to close",
             lambda: dialog not in desktop.visible_windows(app.process))


def check_settings_window(desktop, app, artifacts):
    """"設定" then "ユーザ設定": the user settings window, transient for the main window, its
    outer frame 514 x 243 as designed."""
    app.choose(menu_x=75, entry=0, entries=1)
    settings = desktop.wait_window(app.process, "the user settings window",
                                   lambda name: name == "ユーザ設定")
    transient = desktop.run("xprop", "-id", str(settings), "WM_TRANSIENT_FOR").stdout.decode()
    check(transient.strip().endswith(hex(app.window)),
          f"the user settings window is not transient for the main window: {transient!r}")
    frame = desktop.wait_stable_frame(settings)
    check(frame == (415, 142, 514, 243), f"the user settings window's outer frame is {frame}")
    desktop.screenshot(settings, os.path.join(artifacts, "settings-window.png"))
    desktop.close(settings)
    wait_for("the user settings window to hide",
             lambda: settings not in desktop.visible_windows(app.process))


def check_unreadable_settings(desktop, program, folder):
    """The error boxes about the settings file first (the main window's and the user settings
    window's, each created in turn); then the main window at the default outer frame."""
    app = App(desktop, program, os.path.join(folder, "unreadable"))
    os.mkdir(app.settings)  # beside the program, so it is the one read, and it cannot be read
    process = desktop.start([app.executable], name=App.NAME)
    boxes = []
    for _ in range(2):
        box = desktop.wait_window(process, "an error box about the settings file",
                                  lambda name: name == "Lirn Header Project")
        check(box not in boxes, "the same error box twice")
        desktop.run("xdotool", "windowactivate", "--sync", str(box), check=False)
        desktop.run("xdotool", "key", "--clearmodifiers", "Return")
        wait_for("the error box to close", lambda: box not in desktop.visible_windows(process))
        boxes.append(box)
    window = desktop.wait_window(process, "the main window after the error boxes")
    check(window not in boxes, "an error box is still shown")
    desktop.wait_frame(window, DEFAULT_FRAME,
                       f"the outer frame at {DEFAULT_FRAME} after an unreadable settings file")
    process.stop()


def check_information_options(program):
    """--help and --version print and end before Qt starts: no display is needed."""
    env = {key: value for key, value in os.environ.items()
           if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    for option, start in (("--help", b"Usage: lirn-header-project [FILE]\n"),
                          ("--version", b"lirn-header-project ")):
        result = subprocess.run([program, option], env=env, capture_output=True, timeout=30)
        check(result.returncode == 0 and result.stdout.startswith(start) and not result.stderr,
              f"{option}: exit {result.returncode}, {result.stdout[:80]!r}, {result.stderr!r}")


def check_file_named_like_an_option(desktop, program, folder):
    """A data file named "--help" is opened when named "./--help", or after "--"."""
    work = os.path.join(folder, "options")
    app = App(desktop, program, work, SETTINGS)
    with open(os.path.join(work, "--help"), "wb") as file:
        file.write(b';*Title"help"\r\n')
    for args in (["./--help"], ["--", "--help"]):
        window = app.start(*args, cwd=work)
        desktop.wait_title(app.process, window, "Lirn Header Project ---help")
        app.process.stop()


def main():
    program, artifacts = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="lhp-e2e-main-") as folder, Desktop() as desktop:
        data = os.path.join(folder, "song.lir")
        with open(data, "wb") as file:
            file.write(DATA)
        app = App(desktop, program, folder, SETTINGS)
        window = app.start(data)
        # The path display setting is off by default: the caption shows the file name only.
        desktop.wait_title(app.process, window, "Lirn Header Project -song.lir")
        desktop.wait_frame(window, START, f"the outer frame at {START} as the settings file says")

        os.makedirs(artifacts, exist_ok=True)
        desktop.screenshot(window, os.path.join(artifacts, "main-window.png"))

        check_open_dialog(desktop, app, artifacts)
        check_settings_window(desktop, app, artifacts)

        text = app.export_to_clipboard()
        check(text == EXPECTED_CLIPBOARD,
              f"clipboard holds {text!r}, expected {EXPECTED_CLIPBOARD!r}")
        with open(data, "rb") as file:
            check(file.read() == DATA, "the clipboard export changed the data file")

        # Move and resize as a user would; the window manager has the last word on where the
        # frame ends up, so the stored values are compared with what the X server shows.
        desktop.run("xdotool", "windowsize", str(window), "760", "300")
        desktop.run("xdotool", "windowmove", str(window), "150", "120")
        wait_for("the window to leave its start position",
                 lambda: desktop.geometry(window).frame() != START)
        frame = desktop.wait_stable_frame(window)
        app.close()

        stored = app.stored_window()
        expected = dict(zip(("left", "top", "width", "height"), map(str, frame)))
        check(stored == expected,
              f"settings file [window] holds {stored}, the frame was {expected}")
        with open(app.settings, "rb") as file:
            raw = file.read()
        check(all(f"\r\n{key}=".encode() in raw for key in ("Height", "Width", "Top", "Left")),
              f"keys not written as Height, Width, Top, Left with CR LF line ends: {raw!r}")

        check_unreadable_settings(desktop, program, folder)
        check_file_named_like_an_option(desktop, program, folder)
    check_information_options(program)


if __name__ == "__main__":
    run_test(main)

#!/usr/bin/env python3
"""lirn-header-table on a real X display: open a folder from the command line, type into a
cell, set one column for three selected rows, save through the preview, and check the files'
bytes from outside.

usage: test_table_e2e.py PROGRAM ARTIFACT_FOLDER

The settings file is the test's own: the desktop gives the program a private XDG_CONFIG_HOME.
A screenshot of the window with its edits saved goes to ARTIFACT_FOLDER/table-window.png.
"""

import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from xdesktop import Desktop, check, run_test, wait_for  # noqa: E402

TITLE = "Lirn Header Table"

# Rows are sorted by file name: a, b, c, d.
FILES = {
    "a.lir": ';*Title"月光"\r\n;*Composer"山田"\r\nA t120 cde\r\n',
    "b.lir": "B o4 cde\r\n",
    "c.lir": ';*Title"Song C"\r\n;*Lirndby"Old"\r\nC\r\n',
    "d.lir": ';*Title"Untouched"\r\n',
}
EXPECTED = {
    "a.lir": ';*Title"Moon"\r\n;*Lirndby"Band"\r\n;*Composer"山田"\r\nA t120 cde\r\n',
    "b.lir": ';*Lirndby"Band"\r\nB o4 cde\r\n',
    "c.lir": ';*Title"Song C"\r\n;*Lirndby"Band"\r\nC\r\n',
    "d.lir": ';*Title"Untouched"\r\n',
}


def main():
    program, artifacts = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="lhp-e2e-table-") as folder, Desktop() as desktop:
        data = os.path.join(folder, "songs")
        os.mkdir(data)
        for name, text in FILES.items():
            with open(os.path.join(data, name), "wb") as file:
                file.write(text.encode("cp932"))
        process = desktop.start([program, data], name="lirn-header-table")
        # The caption loses its "loading" note once every row is in.
        window = desktop.wait_window(process, "the table with its rows",
                                     lambda name: name == f"{TITLE} - {data}")
        desktop.run("xdotool", "windowactivate", "--sync", str(window))

        def key(*names):
            desktop.run("xdotool", "key", "--delay", "50", *names)

        def type_text(text):
            desktop.run("xdotool", "type", "--delay", "50", text)

        # The first row's title is current: typing replaces it.
        type_text("Moon")
        key("Return")
        # One column to the right (制作者), three rows down from the first, one value for all.
        key("Right", "shift+Down", "shift+Down")
        type_text("Band")
        key("Return")
        key("ctrl+s")
        preview = desktop.wait_window(process, "the preview before saving",
                                      lambda name: name == "保存する変更")
        desktop.run("xdotool", "windowactivate", "--sync", str(preview))
        key("Return")

        def saved():
            saved.last = {}
            for name in FILES:
                with open(os.path.join(data, name), "rb") as file:
                    saved.last[name] = file.read()
            return saved.last == {name: text.encode("cp932") for name, text in EXPECTED.items()}

        wait_for("the edited files on disk", saved)
        check(sorted(os.listdir(data)) == sorted(FILES), f"files in the folder: {os.listdir(data)}")

        os.makedirs(artifacts, exist_ok=True)
        desktop.screenshot(window, os.path.join(artifacts, "table-window.png"))

        desktop.close(window)  # nothing unsaved: no question
        code = process.wait_exit()
        check(code == 0, f"lirn-header-table ended with {code}; {process.diagnostics()}")
        settings = os.path.join(desktop.env["XDG_CONFIG_HOME"], "lirn-header-project",
                                "lirn-header-project.ini")
        with open(settings, "rb") as file:
            check(b"[table]" in file.read(), "no [table] section in the settings file")


if __name__ == "__main__":
    run_test(main)

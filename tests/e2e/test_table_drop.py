#!/usr/bin/env python3
"""Folders and files dropped on lirn-header-table from another process, on a real X display.

usage: test_table_drop.py PROGRAM DRAG_SOURCE

The drag source (drag_source.cpp) drags file URLs as a file manager does; xdotool presses the
mouse on it and releases it over the table, so the drop travels through the X server's drag and
drop protocol. Two drops, one after the other into the same window:
  1. a folder onto the empty window: its data files become the rows (not its other files, not
     its sub-folder's, since "サブフォルダも開く" is off);
  2. another folder together with a file from elsewhere: their rows replace the first folder's.
What the table holds after each drop is read from outside through the menu entry that exports
the rows as a catalogue: a file dialog is given a new file's name, and the CSV it writes is
compared with the dropped files' paths and titles.
"""

import csv
import os
import sys
import tempfile

from xdesktop import Desktop, check, run_test, wait_for

TITLE = "Lirn Header Table"
EXPORT_DIALOG = "カタログを書き出す (保存済みの値)"
# "ファイル": the export is the fifth entry, counting only the entries the keyboard can reach.
EXPORT_ENTRY = 5

# path relative to the test folder: file text (code page 932 on disk)
FILES = {
    "first/a.lir": ';*Title"落とした曲"\r\n;*Composer"山田"\r\nA t120 cde\r\n',
    "first/b.txt": ';*タイトル"二曲目"\r\nB o4 cde\r\n',
    "first/notes.md": "not a data file\n",
    "first/sub/c.lir": ';*Title"in a sub-folder"\r\n',
    "second/d.lir": ';*Title"D"\r\n',
    "elsewhere/e.lir": ';*Title"単独のファイル"\r\n',
}

CASES = [
    # dropped (relative paths), the rows expected afterwards as {path: Title}
    (["first"], {"first/a.lir": "落とした曲", "first/b.txt": "二曲目"}),
    (["second", "elsewhere/e.lir"], {"second/d.lir": "D", "elsewhere/e.lir": "単独のファイル"}),
]


def export_rows(desktop, process, window, path):
    """Exports the table's rows through the menu into the new file `path` and returns them as
    {real path: Title}."""
    desktop.open_menu(process, window, 25)  # "ファイル"
    desktop.run("xdotool", "key", "--delay", "50", *["Down"] * EXPORT_ENTRY, "Return")
    dialog = desktop.wait_window(process, "the export's file dialog",
                                 lambda name: name == EXPORT_DIALOG)
    desktop.run("xdotool", "windowactivate", "--sync", str(dialog))
    # The dialog's file name box has the focus; a whole path in it names the file.
    desktop.run("xdotool", "type", "--delay", "20", path)
    desktop.run("xdotool", "key", "Return")
    wait_for(f"the catalogue in {path}", lambda: os.path.exists(path))
    with open(path, encoding="utf-8-sig", newline="") as file:
        rows = list(csv.DictReader(file))
    check(rows and "file" in rows[0] and "Title" in rows[0],
          f"the exported catalogue has no file and Title columns: {rows[:1]}")
    return {os.path.realpath(row["file"]): row["Title"] for row in rows}


def main():
    program, drag_source = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="lhp-e2e-table-drop-") as folder, \
            Desktop() as desktop:
        folder = os.path.realpath(folder)
        for name, text in FILES.items():
            path = os.path.join(folder, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as file:
                file.write(text.encode("cp932"))

        process = desktop.start([program], name="lirn-header-table")
        window = desktop.wait_window(process, "the empty table", lambda name: name == TITLE)
        for number, (dropped, expected) in enumerate(CASES, 1):
            paths = [os.path.join(folder, name) for name in dropped]
            source = desktop.start([drag_source, *paths], name="drag_source")
            source_window = desktop.wait_window(source, "the drag source")
            geometry = desktop.geometry(window)
            # The middle of the table, below the search bar.
            target = (geometry.left + geometry.width // 2, geometry.top + geometry.height // 2)
            action = desktop.drag(source, source_window, target)
            check(action != "drop ignore", f"the table refused the drop of {dropped}")
            # The caption names the first path dropped once every row is in. The source lives
            # until then: the table asks it for the dropped names after the drag has ended.
            desktop.wait_title(process, window, f"{TITLE} - {paths[0]}")
            source.stop()
            rows = export_rows(desktop, process, window,
                               os.path.join(folder, f"export-{number}.csv"))
            wanted = {os.path.join(folder, name): title for name, title in expected.items()}
            check(rows == wanted, f"after dropping {dropped} the table holds {rows}, "
                                  f"expected {wanted}")

        desktop.close(window)  # nothing edited: no question
        code = process.wait_exit()
        check(code == 0, f"lirn-header-table ended with {code}; {process.diagnostics()}")


if __name__ == "__main__":
    run_test(main)

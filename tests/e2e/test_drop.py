#!/usr/bin/env python3
"""Files dropped on lirn-header-project from another process, on a real X display.

usage: test_drop.py PROGRAM DRAG_SOURCE

The drag source (drag_source.cpp) drags file URLs the way a file manager does; xdotool presses
the mouse on it, moves the pointer onto the main window in steps and releases it there, so the
drop travels through the X server's drag and drop protocol. Three drops:
  1. two files at once, onto an empty part of the window: the first one opens (caption and
     fields), the second is ignored; its name holds Japanese text and a blank;
  2. one file onto the Title edit box: the file opens, and the box does not take the URL as
     text;
  3. a file whose name is code page 932 bytes (曲, 8B C8), as unpacked from a Japanese archive:
     it opens by those bytes and the caption shows the name readably.
After each drop the header is exported to the clipboard, which shows that the fields hold the
dropped file's header, and then into the file, which shows that the export finds the file by
the name's bytes.
"""

import os
import sys
import tempfile

from xdesktop import App, Desktop, check, run_test

SETTINGS = b"[window]\r\nHeight=340\r\nWidth=900\r\nTop=30\r\nLeft=20\r\n"

# 曲.lir with its name in code page 932: not UTF-8, so Python carries it as surrogate escapes.
CP932_NAME = os.fsdecode(b"\x8b\xc8.lir")

FILES = {
    # name: (file text, expected clipboard after opening it)
    "ドロップ 曲.lir": (';*Title"落とした曲"\r\n;*Comment"first of two"\r\nA cde\r\n',
                        ';*Title"落とした曲"\r\n;*Comment"first of two"\r\n'),
    "second.lir": (';*Title"second of two"\r\n', ';*Title"second of two"\r\n'),
    "onto-edit.txt": (';*Artist"歌手"\r\n;*タイトル"エディットの上"\r\n',
                      ';*Title"エディットの上"\r\n;*Artist"歌手"\r\n'),
    CP932_NAME: (';*Title"古い名前"\r\nt120 cde\r\n', ';*Title"古い名前"\r\n'),
}


def main():
    program, drag_source = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="lhp-e2e-drop-") as folder, Desktop() as desktop:
        paths = {}
        for name, (text, _) in FILES.items():
            paths[name] = os.path.join(folder, name)
            with open(paths[name], "wb") as file:
                file.write(text.encode("cp932"))

        app = App(desktop, program, folder, SETTINGS)
        window = app.start()
        desktop.wait_title(app.process, window, "Lirn Header Project")
        client = desktop.geometry(window)

        cases = [
            # files dragged, drop point in client coordinates, file expected to open
            (["ドロップ 曲.lir", "second.lir"], (client.width // 4, client.height - 15),
             "ドロップ 曲.lir"),
            # Inside the Title box, which begins 24 pixels below the menu bar.
            (["onto-edit.txt"], (200, 52), "onto-edit.txt"),
            ([CP932_NAME], (client.width // 4, client.height - 15), "曲.lir"),
        ]
        for names, (x, y), caption in cases:
            opened = names[0]
            source = desktop.start([drag_source, *(paths[name] for name in names)],
                                   name="drag_source")
            source_window = desktop.wait_window(source, "the drag source")
            action = desktop.drag(source, source_window, (client.left + x, client.top + y))
            check(action != "drop ignore",
                  f"the main window refused the drop of {names} at {x}, {y}")
            desktop.wait_title(app.process, window, "Lirn Header Project -" + caption)
            text = app.export_to_clipboard()
            expected = FILES[opened][1].encode("utf-8")
            check(text == expected, f"after dropping {names}: clipboard holds {text!r}, "
                                    f"expected {expected!r}")
            # The header goes on top of the dropped file's former text.
            former = FILES[opened][0].encode("cp932")
            written = app.export_to_file(paths[opened])
            check(written == FILES[opened][1].encode("cp932") + former,
                  f"after dropping {names}: the file holds {written!r}")
            source.stop()
        app.close()


if __name__ == "__main__":
    run_test(main)

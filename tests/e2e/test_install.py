#!/usr/bin/env python3
"""`cmake --install` into a fresh prefix puts everything where a freedesktop.org desktop finds it.

usage: test_install.py CMAKE BUILD_FOLDER

Checks the installed tree: both programs, executable; the desktop entry valid by
desktop-file-validate and naming the program, its icon and the MIME type; the icon at 32 x 32
and scalable; the MIME package, and the caches refreshed by the install, mapping *.lir to
text/x-lirn and text/x-lirn to the desktop entry.
"""

import configparser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

from xdesktop import check, run_test

EXPECTED_FILES = [
    "bin/lirn-header",
    "bin/lirn-header-project",
    "share/applications/lirn-header-project.desktop",
    "share/icons/hicolor/32x32/apps/lirn-header-project.png",
    "share/icons/hicolor/scalable/apps/lirn-header-project.svg",
    "share/mime/packages/lirn-header-project.xml",
    "share/locale/ja/LC_MESSAGES/lirn-header.mo",
]


def png_size(path):
    with open(path, "rb") as file:
        head = file.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def main():
    cmake, build = sys.argv[1], sys.argv[2]
    prefix = tempfile.mkdtemp(prefix="lhp-install-")
    try:
        result = subprocess.run([cmake, "--install", build, "--prefix", prefix],
                                capture_output=True, text=True, env=dict(os.environ, DESTDIR=""))
        check(result.returncode == 0, f"cmake --install failed:\n{result.stdout}{result.stderr}")

        def at(relative):
            return os.path.join(prefix, relative)

        missing = [name for name in EXPECTED_FILES if not os.path.isfile(at(name))]
        check(not missing, f"not installed: {missing}")
        for program in ("bin/lirn-header", "bin/lirn-header-project"):
            check(os.access(at(program), os.X_OK), f"{program} is not executable")

        desktop = at("share/applications/lirn-header-project.desktop")
        result = subprocess.run(["desktop-file-validate", desktop], capture_output=True,
                                text=True)
        errors = [line for line in (result.stdout + result.stderr).splitlines()
                  if "error:" in line or "warning:" in line]
        check(result.returncode == 0 and not errors, f"desktop entry not valid: {errors}")
        entry = configparser.ConfigParser(interpolation=None)
        entry.optionxform = str
        entry.read(desktop, encoding="utf-8")
        values = entry["Desktop Entry"]
        for key, value in {"Name": "Lirn Header Project", "Exec": "lirn-header-project %f",
                           "Icon": "lirn-header-project", "MimeType": "text/x-lirn;",
                           "Type": "Application"}.items():
            check(values.get(key) == value, f"desktop entry {key}={values.get(key)!r}, "
                                             f"expected {value!r}")

        check(png_size(at("share/icons/hicolor/32x32/apps/lirn-header-project.png")) == (32, 32),
              "the 32x32 icon is not 32 x 32 pixels")
        svg = ElementTree.parse(at("share/icons/hicolor/scalable/apps/lirn-header-project.svg"))
        check(svg.getroot().tag == "{http://www.w3.org/2000/svg}svg", "the scalable icon is no SVG")

        namespace = {"m": "http://www.freedesktop.org/standards/shared-mime-info"}
        mime = ElementTree.parse(at("share/mime/packages/lirn-header-project.xml")).getroot()
        types = mime.findall("m:mime-type", namespace)
        check([t.get("type") for t in types] == ["text/x-lirn"], "MIME package: wrong types")
        check([g.get("pattern") for g in types[0].findall("m:glob", namespace)] == ["*.lir"],
              "MIME package: the glob is not *.lir")
        check(any(c.text == "Lirn data file" for c in types[0].findall("m:comment", namespace)),
              "MIME package: no comment \"Lirn data file\"")

        # The caches the desktop reads, refreshed by the install (both tools are dependencies).
        with open(at("share/mime/globs2"), encoding="utf-8") as file:
            # Lines are weight:type:glob.
            check(any(line.split(":", 1)[-1] == "text/x-lirn:*.lir"
                      for line in file.read().splitlines()),
                  "the MIME database does not map *.lir to text/x-lirn")
        with open(at("share/applications/mimeinfo.cache"), encoding="utf-8") as file:
            check("text/x-lirn=lirn-header-project.desktop;" in file.read().split(),
                  "the desktop database does not open text/x-lirn with the program")
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    run_test(main)

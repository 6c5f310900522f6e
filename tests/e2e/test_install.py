#!/usr/bin/env python3
"""`cmake --install` into a fresh prefix puts everything where a freedesktop.org desktop finds it.

usage: test_install.py CMAKE BUILD_FOLDER VERSION

Checks the installed tree: the three programs, each answering --version from the prefix, with
no display; their man pages, made from the programs' own --help, rendering without warnings;
the bash and zsh completion of lirn-header, offering verbs, options and field names; the desktop
entries of the two desktop programs, valid by desktop-file-validate and naming the program, its
icon and the MIME type, with Japanese name, comment and keywords; each one's icon at every size
from 16 to 256 pixels and scalable; their AppStream metainfo valid by appstreamcli; the MIME
package, and the caches refreshed by the install, mapping *.lir to text/x-lirn and text/x-lirn
to both desktop entries, the single-file editor first, so that it stays what opens a .lir file.
"""

import configparser
import gzip
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

from xdesktop import check, run_test

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
PROGRAMS = ("lirn-header", "lirn-header-project", "lirn-header-table")
# The desktop programs: the values their desktop entry must hold, and their metainfo file.
DESKTOP = {
    "lirn-header-project": {
        "entry": {"Name": "Lirn Header Project", "Exec": "lirn-header-project %f",
                  "Icon": "lirn-header-project", "MimeType": "text/x-lirn;",
                  "Type": "Application"},
        "metainfo": "io.github.lirn_header_project.LirnHeaderProject.metainfo.xml",
    },
    # Folders and files, several at once: %F.
    "lirn-header-table": {
        "entry": {"Name": "Lirn Header Table", "Exec": "lirn-header-table %F",
                  "Icon": "lirn-header-table", "MimeType": "text/x-lirn;",
                  "Type": "Application"},
        "metainfo": "io.github.lirn_header_project.LirnHeaderTable.metainfo.xml",
    },
}
BASH_COMPLETION = "share/bash-completion/completions/lirn-header"
EXPECTED_FILES = [
    BASH_COMPLETION,
    # Not under /usr: zsh's own site folder.
    "share/zsh/site-functions/_lirn-header",
    "share/mime/packages/lirn-header-project.xml",
    "share/doc/lirn-header-project/copyright",
    "share/doc/lirn-header-project/changelog.gz",
    "share/locale/ja/LC_MESSAGES/lirn-header.mo",
] + [f"bin/{program}" for program in PROGRAMS] + [
    f"share/man/man1/{program}.1.gz" for program in PROGRAMS] + [
    name for program, desktop in DESKTOP.items() for name in (
        f"share/applications/{program}.desktop",
        f"share/metainfo/{desktop['metainfo']}",
        f"share/icons/hicolor/scalable/apps/{program}.svg",
        *(f"share/icons/hicolor/{n}x{n}/apps/{program}.png" for n in ICON_SIZES))]

FIELDS = ("Title Lirndby Composer Arranger Lyricist DataDate Artist ComposedYear Genre HomePage "
          "E-Mail LirnVersion DataVersion Comment MidiDevice Impression").split()


def bash_completions(script, line):
    """What the installed bash completion offers for the command line `line` (the cursor at its
    end), as a sorted list."""
    words = line.split(" ")
    program = f"""
        source /usr/share/bash-completion/bash_completion
        source {script}
        COMP_LINE={line!r}; COMP_POINT=${{#COMP_LINE}}
        COMP_WORDS=({" ".join(repr(word) for word in words)}); COMP_CWORD={len(words) - 1}
        _lirn_header lirn-header
        printf '%s\n' "${{COMPREPLY[@]}}"
    """
    result = subprocess.run(["bash", "-c", program], capture_output=True, text=True)
    check(result.returncode == 0, f"bash completion of {line!r} failed: {result.stderr}")
    return sorted(filter(None, result.stdout.splitlines()))


def check_man_page(path, program):
    with gzip.open(path, "rt", encoding="utf-8") as file:
        page = file.read()
    check(f'.TH {program.upper()} "1"' in page, f"{path}: no .TH line for {program}(1)")
    result = subprocess.run(["man", "--warnings", "-l", path], capture_output=True,
                            env=dict(os.environ, MANWIDTH="100", LC_ALL="C.UTF-8"))
    warnings = result.stderr.decode(errors="replace").strip()
    check(result.returncode == 0 and not warnings, f"man -l {path}: {warnings}")
    # What the reader sees, without the overstrikes of bold and underlined text.
    shown = re.sub(r".\x08", "", result.stdout.decode("utf-8", "replace"))
    for text in (f"{program} - ", "--help", "--version", "FILES",
                 "lirn-header-project.ini", "SEE ALSO"):
        check(text in shown, f"man page {program}(1) does not show {text!r}")


def png_size(path):
    with open(path, "rb") as file:
        head = file.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG file")
    return struct.unpack(">II", head[16:24])


def check_desktop_entry(path, expected):
    result = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
    errors = [line for line in (result.stdout + result.stderr).splitlines()
              if "error:" in line or "warning:" in line]
    check(result.returncode == 0 and not errors, f"{path} not valid: {errors}")
    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    values = entry["Desktop Entry"]
    for key, value in expected.items():
        check(values.get(key) == value, f"{path}: {key}={values.get(key)!r}, expected {value!r}")
    for key in ("Name[ja]", "Comment", "Comment[ja]", "GenericName", "GenericName[ja]",
                "Keywords", "Keywords[ja]"):
        check(values.get(key), f"{path} has no {key}")


def main():
    cmake, build, version = sys.argv[1], sys.argv[2], sys.argv[3]
    prefix = tempfile.mkdtemp(prefix="lhp-install-")
    try:
        result = subprocess.run([cmake, "--install", build, "--prefix", prefix],
                                capture_output=True, text=True, env=dict(os.environ, DESTDIR=""))
        check(result.returncode == 0, f"cmake --install failed:\n{result.stdout}{result.stderr}")

        def at(relative):
            return os.path.join(prefix, relative)

        missing = [name for name in EXPECTED_FILES if not os.path.isfile(at(name))]
        check(not missing, f"not installed: {missing}")
        # With no display: the desktop programs answer --version before their window starts.
        bare = {key: value for key, value in os.environ.items()
                if key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        for program in PROGRAMS:
            result = subprocess.run([at(f"bin/{program}"), "--version"], capture_output=True,
                                    text=True, env=bare, timeout=60)
            first = result.stdout.splitlines()[0] if result.stdout else ""
            check(result.returncode == 0 and first == f"{program} {version}",
                  f"installed {program} --version: {result.returncode}, {result.stdout!r}"
                  f"{result.stderr!r}")
            check_man_page(at(f"share/man/man1/{program}.1.gz"), program)

        # Completion: verbs, a verb's options, field names after --set and --clear, encodings.
        script = at(BASH_COMPLETION)
        for line, expected in [
                ("lirn-header ", ["apply", "catalog", "check", "compose", "help", "profile",
                                  "read", "restore", "write"]),
                ("lirn-header check -", ["--ext", "--files-with-findings", "--json", "--quiet",
                                         "--recursive", "-l", "-r"]),
                ("lirn-header --settings s.ini ca", ["catalog"]),
                ("lirn-header read --", ["--all", "--ext", "--fields", "--format", "--json",
                                         "--recursive"]),
                ("lirn-header write --set Com", ["Comment=", "ComposedYear=", "Composer="]),
                ("lirn-header compose --clear ", sorted(FIELDS)),
                ("lirn-header catalog --encoding ", ["cp932", "utf8"])]:
            offered = bash_completions(script, line)
            check(offered == expected, f"bash completes {line!r} with {offered}, "
                                       f"expected {expected}")
        with open(at("share/zsh/site-functions/_lirn-header"), encoding="utf-8") as file:
            zsh = file.read()
        check(zsh.startswith("#compdef lirn-header\n"), "the zsh completion has no #compdef line")
        check(all(field in zsh for field in FIELDS), "the zsh completion lacks field names")
        result = subprocess.run(["zsh", "-n", at("share/zsh/site-functions/_lirn-header")],
                                capture_output=True, text=True)
        check(result.returncode == 0, f"the zsh completion does not parse: {result.stderr}")

        icons = {}
        for program, desktop in DESKTOP.items():
            check_desktop_entry(at(f"share/applications/{program}.desktop"), desktop["entry"])
            for n in ICON_SIZES:
                path = at(f"share/icons/hicolor/{n}x{n}/apps/{program}.png")
                size = png_size(path)
                check(size == (n, n), f"{program}'s {n}x{n} icon is {size[0]} x {size[1]} pixels")
                with open(path, "rb") as file:
                    icons.setdefault(n, set()).add(file.read())
            metainfo = at(f"share/metainfo/{desktop['metainfo']}")
            result = subprocess.run(["appstreamcli", "validate", "--no-net", metainfo],
                                    capture_output=True, text=True)
            check(result.returncode == 0,
                  f"{program}'s metainfo not valid:\n{result.stdout}{result.stderr}")
            root = ElementTree.parse(metainfo).getroot()
            launchable = root.find("launchable")
            check(launchable is not None and launchable.text == f"{program}.desktop",
                  f"{program}'s metainfo does not launch its installed desktop entry")
            check([binary.text for binary in root.iter("binary")][:1] == [program],
                  f"{program}'s metainfo does not name the program first among its binaries")
            svg = ElementTree.parse(at(f"share/icons/hicolor/scalable/apps/{program}.svg"))
            check(svg.getroot().tag == "{http://www.w3.org/2000/svg}svg",
                  f"{program}'s scalable icon is no SVG")
        # Each program shows its own picture, not a copy of the other's.
        check(all(len(pictures) == len(DESKTOP) for pictures in icons.values()),
              "the two desktop programs install the same icon")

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
        # A desktop with no default of its own opens a type with the first entry listed.
        with open(at("share/applications/mimeinfo.cache"), encoding="utf-8") as file:
            lines = [line for line in file.read().split() if line.startswith("text/x-lirn=")]
        check(lines == ["text/x-lirn=lirn-header-project.desktop;lirn-header-table.desktop;"],
              f"the desktop database maps text/x-lirn as {lines}, expected the window for one "
              f"file first, then the table")
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


if __name__ == "__main__":
    run_test(main)

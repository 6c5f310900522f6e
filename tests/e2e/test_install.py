#!/usr/bin/env python3
"""`cmake --install` into a fresh prefix puts everything where a freedesktop.org desktop finds it.

usage: test_install.py CMAKE BUILD_FOLDER

Checks the installed tree: both programs, executable; their man pages, made from the programs'
own --help, rendering without warnings; the bash and zsh completion of lirn-header, offering
verbs, options and field names; the desktop entry valid by desktop-file-validate and naming the
program, its icon and the MIME type, with Japanese name and comment and keywords; the icons at
every size from 16 to 256 pixels and scalable; the AppStream metainfo valid by appstreamcli; the
MIME package, and the caches refreshed by the install, mapping *.lir to text/x-lirn and
text/x-lirn to the desktop entry.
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
METAINFO = "share/metainfo/io.github.lirn_header_project.LirnHeaderProject.metainfo.xml"
BASH_COMPLETION = "share/bash-completion/completions/lirn-header"
EXPECTED_FILES = [
    "bin/lirn-header",
    "bin/lirn-header-project",
    "share/man/man1/lirn-header.1.gz",
    "share/man/man1/lirn-header-project.1.gz",
    BASH_COMPLETION,
    # Not under /usr: zsh's own site folder.
    "share/zsh/site-functions/_lirn-header",
    "share/applications/lirn-header-project.desktop",
    METAINFO,
    "share/icons/hicolor/scalable/apps/lirn-header-project.svg",
    "share/mime/packages/lirn-header-project.xml",
    "share/doc/lirn-header-project/copyright",
    "share/doc/lirn-header-project/changelog.gz",
    "share/locale/ja/LC_MESSAGES/lirn-header.mo",
] + [f"share/icons/hicolor/{n}x{n}/apps/lirn-header-project.png" for n in ICON_SIZES]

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

        for program in ("lirn-header", "lirn-header-project"):
            check_man_page(at(f"share/man/man1/{program}.1.gz"), program)

        # Completion: verbs, a verb's options, field names after --set and --clear, encodings.
        script = at(BASH_COMPLETION)
        for line, expected in [
                ("lirn-header ", ["apply", "catalog", "check", "compose", "profile", "read",
                                  "restore", "write"]),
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

        for key in ("Name[ja]", "Comment[ja]", "Keywords", "Keywords[ja]"):
            check(values.get(key), f"desktop entry has no {key}")

        for n in ICON_SIZES:
            size = png_size(at(f"share/icons/hicolor/{n}x{n}/apps/lirn-header-project.png"))
            check(size == (n, n), f"the {n}x{n} icon is {size[0]} x {size[1]} pixels")
        result = subprocess.run(["appstreamcli", "validate", "--no-net", at(METAINFO)],
                                capture_output=True, text=True)
        check(result.returncode == 0, f"metainfo not valid:\n{result.stdout}{result.stderr}")
        launchable = ElementTree.parse(at(METAINFO)).getroot().find("launchable")
        check(launchable is not None and launchable.text == "lirn-header-project.desktop",
              "the metainfo does not launch the installed desktop entry")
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

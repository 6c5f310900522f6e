#!/usr/bin/env python3
"""lirn-header read, compose, write and profile, tested from outside.

Run as: python3 test_verbs.py PATH/TO/lirn-header

Every test works in a fresh temporary folder and passes --settings pointing into it, so the
settings file of the desktop program is never read or written. Checks are on exact stdout
bytes, the start of stderr, exit codes and file bytes.
"""

import json
import os
import re
import stat
import subprocess
import sys
import tempfile
import unittest

TOOL = None  # set from the command line

# Messages are checked in English, whatever the caller's locale (test_language.py checks the
# Japanese ones).
os.environ["LC_ALL"] = "C.UTF-8"
os.environ.pop("LANGUAGE", None)

FIELDS = ["Title", "Lirndby", "Composer", "Arranger", "Lyricist", "DataDate", "Artist",
          "ComposedYear", "Genre", "HomePage", "E-Mail", "LirnVersion", "DataVersion",
          "Comment", "MidiDevice", "Impression"]


def cp932(text):
    return text.encode("cp932")


def fields(**given):
    """Sixteen values in composition order, empty unless given (E_Mail stands for E-Mail)."""
    values = {name: "" for name in FIELDS}
    for key, value in given.items():
        values[key.replace("_", "-")] = value
    return values


def json_line(path, values):
    """The line read --json prints, built by Python's own JSON writer."""
    return (json.dumps({"file": path, "fields": values}, ensure_ascii=False) + "\n").encode()


# The line write and apply end with ("N written, M unchanged, K failed"), and where backups went;
# test_repeat.py checks them, the other tests look at the rest of stderr.
COUNTS = re.compile(rb"(lirn-header: backups: FILE\.bak beside each file written\n)?"
                    rb"lirn-header: \d+ (written|to write), \d+ unchanged, \d+ failed"
                    rb"( \(dry run: nothing written\))?\n\Z")


def without_counts(err):
    return COUNTS.sub(b"", err)


class ToolTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name
        self.settings = os.path.join(self.dir, "settings.ini")

    def tearDown(self):
        self._tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def put(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return self.path(name)

    def get(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_tool(self, *args, settings=True):
        argv = [TOOL] + (["--settings", self.settings] if settings else []) + list(args)
        done = subprocess.run(argv, cwd=self.dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return done.returncode, done.stdout, without_counts(done.stderr)

    def read_json(self, name):
        rc, out, err = self.run_tool("read", "--json", name)
        self.assertEqual((rc, err), (0, b""))
        return json.loads(out)["fields"]

    def assertFailsUsage(self, rc, out, err):
        self.assertEqual(rc, 2)
        self.assertEqual(out, b"")
        self.assertTrue(err.startswith(b"lirn-header: "), err)

    def snapshot(self, *names):
        """Bytes and modification time of each file, or None for a missing one."""
        result = {}
        for name in names:
            p = self.path(name)
            result[name] = (self.get(name), os.stat(p).st_mtime_ns) if os.path.exists(p) else None
        return result


class ReadTest(ToolTest):
    # (case, file bytes, expected values) for the header rules that reading must get right.
    CASES = [
        ("written lines", b';*Title"Moonlight"\r\n;*Composer"Someone"\r\nt120 cde',
         fields(Title="Moonlight", Composer="Someone")),
        ("keys fold ASCII case only", b';*TITLE"a"\r\n;*hOmEpAgE"b"\r\n;*E-MAIL"c"\r\n',
         fields(Title="a", HomePage="b", E_Mail="c")),
        # タイトル (its second bytes 5E 43 67 8B include the capital C), 作曲年 (longest key
        # wins over 作曲), 作曲者, ジャンル.
        ("Japanese keys as code page 932 bytes",
         b";*" + cp932("タイトル") + b'"t"\r\n;*' + cp932("作曲年") + b'"1990"\r\n;*' +
         cp932("作曲者") + b'"c"\r\n;*' + cp932("ジャンル") + b'"' + cp932("民謡") + b'"\r\n',
         fields(Title="t", ComposedYear="1990", Composer="c", Genre="民謡")),
        ("full-width key in another case is no key",
         b";*" + cp932("ＬｉＲＮバージョン") + b'"x"\r\n;*' + cp932("ｌｉｒｎバージョン") + b'"2"',
         fields(LirnVersion="2")),
        ("first entry wins", b';*Title"new"\r\n;*Title"old"\r\n;*title"older"\r\n',
         fields(Title="new")),
        ("an empty first entry still wins", b';*Title""\r\n;*Title"old"\r\n', fields()),
        ("blank after the asterisk is no entry", b';* Title"x"\r\n;*Titles: "y"', fields(Title="y")),
        ("value in apostrophes keeps double quotes", b";*Comment'say \"hi\"'", fields(
            Comment='say "hi"')),
        ("unclosed value runs to the end", b';*Comment"line one\r\nline two\n',
         fields(Comment="line one\r\nline two\n")),
        ("key with no quote takes the next quoted text", b';*Title\r\n;*Composer"c"\r\n',
         fields(Title="c")),
        ("0x1A ends the file", b';*Title"t"\r\n\x1a;*Composer"c"\r\n', fields(Title="t")),
        ("0x1A inside a value ends it", b';*Title"ab\x1acd"', fields(Title="ab")),
        # 0x80 and 0xFF are not code page 932; a lead byte 0x83 before '"' has no trail byte.
        ("invalid bytes show as U+FFFD", b';*Title"a\x80b\xffc"\r\n;*Comment"\x83"',
         fields(Title="a\ufffdb\ufffdc", Comment="\ufffd")),
        ("control characters and backslash", b';*Comment"a\\b\tc\x01d\x7f"',
         fields(Comment="a\\b\tc\x01d\x7f")),
        ("no header at all", b"t120 o4 cdefgab", fields()),
        ("empty file", b"", fields()),
    ]

    def test_json_values(self):
        for case, data, expected in self.CASES:
            with self.subTest(case):
                self.put("a.lir", data)
                rc, out, err = self.run_tool("read", "--json", "a.lir")
                self.assertEqual((rc, err), (0, b""))
                self.assertEqual(out, json_line("a.lir", expected))

    def test_json_exact_bytes(self):
        # Key order, spacing and escapes pinned without Python's JSON writer.
        self.put("a.lir", b';*Impression"q\\"\r\n;*Title"T\x01\n"')
        rc, out, err = self.run_tool("read", "--json", "a.lir")
        self.assertEqual((rc, err), (0, b""))
        self.assertEqual(
            out,
            b'{"file": "a.lir", "fields": {"Title": "T\\u0001\\n", "Lirndby": "", '
            b'"Composer": "", "Arranger": "", "Lyricist": "", "DataDate": "", "Artist": "", '
            b'"ComposedYear": "", "Genre": "", "HomePage": "", "E-Mail": "", '
            b'"LirnVersion": "", "DataVersion": "", "Comment": "", "MidiDevice": "", '
            b'"Impression": "q\\\\"}}\n')

    def test_text_form(self):
        self.put("a.lir", b';*Title"' + cp932("月光") + b'"\r\n;*Comment"one\r\ntwo\\\x80"\r\n')
        self.put("b.lir", b';*Impression" sad"')
        rc, out, err = self.run_tool("read", "--all", "a.lir", "b.lir")
        self.assertEqual((rc, err), (0, b""))

        def block(path, **given):
            values = fields(**given)
            return path + "\n" + "".join(
                "  %s:%s\n" % (n, " " + values[n] if values[n] else "") for n in FIELDS)

        expected = (block("a.lir", Title="月光", Comment="one\\r\\ntwo\\\\\ufffd") + "\n" +
                    block("b.lir", Impression=" sad"))
        self.assertEqual(out, expected.encode())

    def test_files_that_cannot_be_read(self):
        self.put("a.lir", b';*Title"A"')
        self.put("c.lir", b';*Title"C"')
        os.mkdir(self.path("folder"))
        for form in ([], ["--json"]):
            with self.subTest(form=form):
                rc, out, err = self.run_tool("read", *form, "a.lir", "missing.lir", "c.lir")
                self.assertEqual(rc, 1)
                lines = err.decode().splitlines()
                self.assertEqual(len(lines), 1, err)
                self.assertTrue(lines[0].startswith("lirn-header: File missing.lir cannot be opened."))
                if form:
                    self.assertEqual(out, json_line("a.lir", fields(Title="A")) +
                                     json_line("c.lir", fields(Title="C")))
                else:
                    self.assertEqual(out.count(b"  Title: "), 2)

    def test_only_regular_files_are_read(self):
        # Refused at once: a FIFO with no writer and an endless device never block the run.
        os.mkfifo(self.path("fifo"))
        for verb in (["read"], ["read", "--json"], ["check"], ["write", "--set", "Title=T"],
                     ["write", "--dry-run", "--set", "Title=T"]):
            for name in ("fifo", "/dev/zero"):
                with self.subTest(verb=verb, name=name):
                    rc, out, err = self.run_tool(*verb, name)
                    # check, as grep, gives 2 for a file it could not read.
                    self.assertEqual((rc, out), (2 if verb == ["check"] else 1, b""))
                    self.assertIn(("File %s cannot be opened. (not a regular file)" % name).encode(),
                                  err)

    def test_path_in_code_page_932(self):
        # A name unpacked from an archive made on Windows: not UTF-8. It still names its file,
        # and the JSON carries the byte that is not UTF-8 as its stand-in U+F0083.
        name = cp932("タ") + b".lir"  # 83 5E: 0x83 is no UTF-8, 0x5E is '^'
        with open(os.path.join(self.dir.encode(), name), "wb") as f:
            f.write(b';*Title"x"')
        done = subprocess.run([TOOL.encode(), b"--settings", self.settings.encode(), b"read",
                               b"--json", name], cwd=self.dir, capture_output=True)
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(done.stdout, json_line("\U000F0083^.lir", fields(Title="x")))


class ComposeTest(ToolTest):
    # (case, options, code page 932 bytes expected on stdout)
    CASES = [
        ("nothing set", [], b""),
        ("one field", ["--set", "Title=Moonlight"], b';*Title"Moonlight"\r\n'),
        ("composition order", ["--set", "Impression=i", "--set", "Comment=c", "--set",
                               "DataVersion=d", "--set", "Genre=g", "--set", "Title=t"],
         b';*Title"t"\r\n;*Genre"g"\r\n;*DataVersion"d"\r\n;*Comment"c"\r\n;*Impression"i"\r\n'),
        ("field names are case free", ["--set", "e-mail=a@b", "--set", "TITLE=x", "--set",
                                       "mididevice=m"],
         b';*Title"x"\r\n;*E-Mail"a@b"\r\n;*MidiDevice"m"\r\n'),
        ("double quote takes the alternate form", ["--set", 'Comment=say "hi"'],
         b";*Comment'say \"hi\"'\r\n"),
        ("apostrophe alone keeps double quotes", ["--set", "Comment=it's"],
         b";*Comment\"it's\"\r\n"),
        ("HomePage prefix by form", ["--set", "HomePage=http://a/"], b';*HomePage"http://a/"\r\n'),
        ("Homepage prefix in the alternate form", ["--set", 'homepage=a"b'],
         b";*Homepage'a\"b'\r\n"),
        ("Japanese value", ["--set", "Title=月光～ソ表"], b';*Title"' + cp932("月光～ソ表") + b'"\r\n'),
        ("wave dash typed on Linux", ["--set", "Title=\u301c"], b';*Title"\x81\x60"\r\n'),
        ("a blank is a value", ["--set", "Artist= "], b';*Artist" "\r\n'),
        ("value holding =", ["--set", "HomePage=http://a/?b=c"], b';*HomePage"http://a/?b=c"\r\n'),
        ("empty set empties", ["--set", "Title=x", "--set", "Title="], b""),
        ("clear after set", ["--set", "Title=x", "--clear", "title"], b""),
        ("set after clear", ["--clear", "Title", "--set", "Title=y"], b';*Title"y"\r\n'),
        ("--set=FIELD=VALUE form", ["--set=Title=z"], b';*Title"z"\r\n'),
    ]

    def test_lines(self):
        for case, options, expected in self.CASES:
            with self.subTest(case):
                rc, out, err = self.run_tool("compose", *options)
                self.assertEqual((rc, err), (0, b""))
                self.assertEqual(out, expected)

    def test_utf8(self):
        rc, out, err = self.run_tool("compose", "--set", "Title=月光", "--set", "Comment=a'\"b",
                                     "--utf8")
        self.assertEqual(rc, 0)
        self.assertEqual(out, ';*Title"月光"\r\n;*Comment\'a\'"b\'\r\n'.encode())
        # Both quotes: written, but reading would stop at the first apostrophe: said on stderr.
        self.assertTrue(err.startswith(b"lirn-header: warning: Comment "), err)

    def test_bad_options(self):
        cases = [
            ("unknown field", ["--set", "Titel=x"], b"Titel"),
            ("unknown field to clear", ["--clear", "Mail"], b"Mail"),
            ("emoji", ["--set", "Title=ok", "--set", "Comment=a\U0001F600"], b"U+1F600"),
            ("not in code page 932", ["--set", "Title=\u00e9"], b"U+00E9"),
            # D800 DC80 in UTF-16: the second half must not pass for an escaped byte 0x80.
            ("beyond U+FFFF", ["--set", "Title=\U00010080"], b"U+10080"),
            ("no =", ["--set", "Title"], b"--set"),
            ("--set without value", ["--set"], b"--set"),
            ("unknown option", ["--bogus"], b"--bogus"),
            ("a FILE", ["a.lir"], b"compose"),
        ]
        for case, options, named in cases:
            with self.subTest(case):
                rc, out, err = self.run_tool("compose", *options)
                self.assertFailsUsage(rc, out, err)
                self.assertIn(named, err)
        rc, out, err = self.run_tool("compose", "--set", "Comment=a\U0001F600")
        self.assertEqual(err, "lirn-header: Comment: U+1F600 (\U0001F600) cannot be written in "
                              "code page 932\n".encode())

    def test_defaults(self):
        with self.subTest("an empty generator gives no line"):
            with open(self.settings, "wb") as f:
                f.write(b"[UserInfo]\r\nName=N\r\nHomepage=h\r\nmail=@m\r\n")
            rc, out, err = self.run_tool("compose", "--defaults")
            self.assertEqual((rc, err), (0, b""))
            self.assertEqual(out, b';*Lirndby"N"\r\n;*HomePage"h"\r\n;*E-Mail"@m"\r\n')
        with self.subTest("settings file in code page 932, --set wins over --defaults"):
            with open(self.settings, "wb") as f:
                f.write(b"[window]\r\nTop=1\r\n[ userinfo ]\r\nname = " + cp932("山田") +
                        b"\r\nHomepage=http://y/\r\nmail=y@z\r\ngenerator=SC-88\r\n")
            rc, out, err = self.run_tool("compose", "--set", "e-mail=me@here", "--defaults")
            self.assertEqual((rc, err), (0, b""))
            self.assertEqual(out, b';*Lirndby"' + cp932("山田") + b'"\r\n;*HomePage"http://y/"'
                                  b'\r\n;*E-Mail"me@here"\r\n;*MidiDevice"SC-88"\r\n')
        with self.subTest("settings file that cannot be read"):
            os.remove(self.settings)
            os.mkdir(self.settings)
            rc, out, err = self.run_tool("compose", "--defaults")
            self.assertEqual((rc, out), (1, b""))
            self.assertTrue(err.startswith("lirn-header: File ".encode()), err)


class WriteTest(ToolTest):
    def test_header_above_former_text(self):
        # (case, former bytes or None for a missing file, options, expected bytes)
        cases = [
            ("line breaks become CR LF, no final break kept", b"t120\nab\rcd\r\nend",
             ["--set", "Title=T"], b';*Title"T"\r\nt120\r\nab\r\ncd\r\nend'),
            ("final break kept", b"x\n\n", ["--set", "Title=T"], b';*Title"T"\r\nx\r\n\r\n'),
            ("CR at the very end", b"x\r", ["--set", "Title=T"], b';*Title"T"\r\nx\r\n'),
            ("missing file holds the header alone", None,
             ["--create", "--set", "Title=T", "--set", "Genre=g"], b';*Title"T"\r\n;*Genre"g"\r\n'),
            ("missing file with nothing set is empty", None, ["--create"], b""),
            ("fields the file holds are written again in place of its block, edits on top",
             b';*Title"old"\r\n;*Composer"' + cp932("作") + b'"\r\nmusic',
             ["--set", "Title=new"],
             b';*Title"new"\r\n;*Composer"' + cp932("作") + b'"\r\nmusic'),
            ("bytes nobody edited go back unchanged", b';*Comment"\xed\x40\x80"\r\n',
             ["--set", "Title=t"], b';*Title"t"\r\n;*Comment"\xed\x40\x80"\r\n'),
        ]
        for case, former, options, expected in cases:
            with self.subTest(case):
                target = self.path("a.lir")
                if former is None:
                    if os.path.exists(target):
                        os.remove(target)
                else:
                    self.put("a.lir", former)
                rc, out, err = self.run_tool("write", *options, "a.lir")
                self.assertEqual((rc, out, err), (0, b"", b""))
                self.assertEqual(self.get("a.lir"), expected)

    def test_bad_options_touch_nothing(self):
        self.put("a.lir", b';*Title"A"\r\nmusic\n')
        cases = [
            ("unknown field", ["--set", "Title=x", "--set", "Nope=y"]),
            ("emoji", ["--set", "Title=x", "--set", "Comment=\U0001F3B5"]),
            ("unknown option", ["--set", "Title=x", "--forcefully"]),
            ("flag with a value", ["--replace=yes"]),
            ("0x1A would hide the rest of the file", ["--set", "Title=Moon\x1alight"]),
        ]
        before = self.snapshot("a.lir", "new.lir")
        for case, options in cases:
            with self.subTest(case):
                rc, out, err = self.run_tool("write", *options, "a.lir", "new.lir")
                self.assertFailsUsage(rc, out, err)
                self.assertEqual(self.snapshot("a.lir", "new.lir"), before)
        with self.subTest("no FILE"):
            self.assertFailsUsage(*self.run_tool("write", "--set", "Title=x"))
        with self.subTest("0x1A in a value of the profile, named by its field"):
            with open(self.settings, "wb") as f:
                f.write(b"[UserInfo]\r\nName=ab\x1acd\r\nHomepage=\r\nmail=\r\n")
            rc, out, err = self.run_tool("write", "--defaults", "a.lir", "new.lir")
            self.assertFailsUsage(rc, out, err)
            self.assertIn(b"Lirndby: U+001A cannot be written", err)
            self.assertEqual(self.snapshot("a.lir", "new.lir"), before)
            os.remove(self.settings)
        with self.subTest("settings file unreadable with --defaults: exit 1, nothing touched"):
            os.mkdir(self.settings)
            rc, out, err = self.run_tool("write", "--defaults", "a.lir", "new.lir")
            self.assertEqual((rc, out), (1, b""))
            self.assertTrue(err.startswith("lirn-header: File ".encode()), err)
            self.assertEqual(self.snapshot("a.lir", "new.lir"), before)

    def test_one_unreadable_file_among_three(self):
        self.put("a.lir", b"a")
        os.mkfifo(self.path("b.lir"))
        self.put("c.lir", b"c")
        rc, out, err = self.run_tool("write", "--set", "Title=T", "a.lir", "b.lir", "c.lir")
        self.assertEqual((rc, out), (1, b""))
        self.assertEqual(self.get("a.lir"), b';*Title"T"\r\na')
        self.assertEqual(self.get("c.lir"), b';*Title"T"\r\nc')
        self.assertTrue(stat.S_ISFIFO(os.lstat(self.path("b.lir")).st_mode))
        message = "File b.lir cannot be opened. (not a regular file)"
        self.assertEqual(err.decode(), "lirn-header: %s\n"
                                       "lirn-header: 1 of 3 files failed:\n  %s\n" % (message,
                                                                                     message))

    def test_dry_run_writes_nothing(self):
        self.put("a.lir", b';*Title"old"\r\n;*Comment"c"\nmusic\n')
        self.put("b.lir", b';*Title"new"\r\n')
        os.utime(self.path("a.lir"), ns=(1_000_000_000, 1_000_000_000))
        before = self.snapshot("a.lir", "b.lir", "c.lir")
        rc, out, err = self.run_tool("write", "--dry-run", "--create", "--backup", "--set", "Title=new",
                                     "--set", 'Artist=x"y', "a.lir", "b.lir", "c.lir")
        self.assertEqual((rc, err), (0, b""))
        self.assertEqual(self.snapshot("a.lir", "b.lir", "c.lir"), before)
        self.assertFalse(os.path.exists(self.path("a.lir.bak")))
        self.assertEqual(out, b'a.lir\n  Title: "old" -> "new"\n  Artist: "" -> "x\\"y"\n'
                              b'b.lir\n  Artist: "" -> "x\\"y"\n'
                              b'c.lir (new file)\n  Title: "" -> "new"\n  Artist: "" -> "x\\"y"\n')
        rc, out, err = self.run_tool("write", "--dry-run", "--set", "Title=new", "b.lir")
        self.assertEqual((rc, out, err), (0, b"b.lir: no field changes\n", b""))

    # Files for the --replace cases: (case, former bytes, what stays below the new header).
    REPLACE_CASES = [
        ("starts with a header block",
         b';*Title"old"\r\n;*Comment\'a"b\'\r\n;*' + cp932("作曲") + b'"c"\nt120 cde\r\n',
         b"t120 cde\r\n"),
        ("starts with music", b't120\r\n;*Title"old"\r\n', b't120\r\n;*Title"old"\r\n'),
        ("stacked double block", b';*Title"new"\r\n;*Title"old"\r\n;*Comment"c"\r\nmusic',
         b"music"),
        ("text after the quote ends the block", b';*Title"old"\r\n;*Comment"c" x\r\nmusic',
         b';*Comment"c" x\r\nmusic'),
        ("blank line ends the block", b';*Title"old"\r\n\r\n;*Comment"c"\r\n',
         b'\r\n;*Comment"c"\r\n'),
        ("whole file is a block without a final break", b';*Title"old"\r\n;*Comment"c"', b""),
    ]

    def test_replace(self):
        # A cleared field whose entry survives below the dropped block still reads: said, with
        # the line.
        still_read = {
            "text after the quote ends the block": 2,
            "blank line ends the block": 3,
        }
        for case, former, rest in self.REPLACE_CASES:
            with self.subTest(case):
                self.put("a.lir", former)
                rc, out, err = self.run_tool("write", "--replace", "--set", "Title=T", "--clear",
                                             "Comment", "--clear", "Composer", "a.lir")
                warning = (b'lirn-header: warning: a.lir: Comment still reads "c" from line %d, '
                           b'below the new header\n' % still_read[case]) if case in still_read else b""
                self.assertEqual((rc, out, err), (0, b"", warning))
                self.assertEqual(self.get("a.lir"), b';*Title"T"\r\n' + rest)

    def test_dry_run_shows_a_long_value_whole(self):
        # A value of megabytes goes out in pieces cut between characters (here a lead byte ends
        # the first MiB): joined, the line holds all of it.
        value = "月x" * (1 << 20)
        self.put("a.lir", b';*Title"old"\r\n;*Comment"' + value.encode("cp932") + b'" x\r\nmusic')
        rc, out, err = self.run_tool("write", "--dry-run", "--set", "Title=T", "--clear",
                                     "Comment", "a.lir")
        self.assertEqual((rc, err), (0, b""))
        expected = 'a.lir\n  Title: "old" -> "T"\n  Comment: wanted "", reads "%s"\n' % value
        self.assertTrue(out.decode() == expected, out[:100])  # not assertEqual: megabytes

    def test_dry_run_tells_what_reading_will_give(self):
        # The dry run's "after" values are those read back after the real write, also where
        # an older block below brings a field back.
        cases = [(case, former, []) for case, former, _ in self.REPLACE_CASES] + [
            (case, former, ["--stack"]) for case, former, _ in self.REPLACE_CASES]
        for case, former, options in cases:
            with self.subTest(case, options=options):
                edits = ["--set", "Title=T", "--clear", "Comment", "--set", "Genre=g"]
                self.put("a.lir", former)
                before = self.read_json("a.lir")
                rc, out, err = self.run_tool("write", "--dry-run", *options, *edits, "a.lir")
                self.assertEqual((rc, err), (0, b""))
                self.run_tool("write", *options, *edits, "a.lir")
                after = self.read_json("a.lir")
                shown = "".join(
                    '  %s: %s -> %s\n' % (name, json.dumps(before[name], ensure_ascii=False),
                                          json.dumps(after[name], ensure_ascii=False))
                    for name in FIELDS if before[name] != after[name])
                shown += "".join(
                    '  %s: wanted %s, reads %s\n' % (name, json.dumps(wanted), json.dumps(
                        after[name])) for name, wanted in (("Title", "T"), ("Comment", ""),
                                                          ("Genre", "g"))
                    if after[name] != wanted)
                self.assertEqual(out.decode(), "a.lir\n" + shown if shown else
                                 "a.lir: no field changes\n")

    def test_clear_without_replace_warns(self):
        self.put("a.lir", b';*Title"old"\r\n;*Comment"c"\r\n')
        rc, out, err = self.run_tool("write", "--stack", "--clear", "Title", "a.lir")
        self.assertEqual((rc, out), (0, b""))
        self.assertEqual(self.get("a.lir"),
                         b';*Comment"c"\r\n;*Title"old"\r\n;*Comment"c"\r\n')
        self.assertEqual(self.read_json("a.lir")["Title"], "old")
        self.assertTrue(err.startswith(b'lirn-header: warning: a.lir: Title still reads "old"'),
                        err)

    def test_a_field_still_read_from_below_warns_with_its_line(self):
        cases = [
            ("stacked", ["--stack"], b';*Genre"g"\r\n;*Title"t"\r\n', 2,
             ", in the older header below the new one (without --stack it is dropped)"),
            ("replaced, an entry under the music", [],
             b';*Genre"g"\r\ncde\r\n;*Genre"h"\r\n', 3, ", below the new header"),
        ]
        for name, options, former, line, tail in cases:
            with self.subTest(name):
                self.put("a.lir", former)
                rc, out, err = self.run_tool("write", *options, "--set", "Title=T", "--clear",
                                             "Genre", "a.lir")
                self.assertEqual((rc, out), (0, b""))
                value = "g" if options else "h"
                self.assertEqual(err.decode(), 'lirn-header: warning: a.lir: Genre still reads '
                                 '"%s" from line %d%s\n' % (value, line, tail))

    def test_backup(self):
        # A backup already there is an earlier original: it stays (test_repeat.py has more).
        self.put("a.lir", b"first\n")
        self.put("a.lir.bak", b"earlier")
        rc, out, err = self.run_tool("write", "--backup", "--set", "Title=T", "a.lir")
        self.assertEqual((rc, out, err), (0, b"", b"lirn-header: backup a.lir.bak kept as it was: "
                                                  b"it holds an earlier original\n"))
        self.assertEqual(self.get("a.lir.bak"), b"earlier")
        os.remove(self.path("a.lir.bak"))
        self.put("a.lir", b"first\n")
        rc, out, err = self.run_tool("write", "--backup", "--set", "Title=T", "a.lir")
        self.assertEqual((rc, out, err), (0, b"", b""))
        self.assertEqual(self.get("a.lir.bak"), b"first\n")
        self.assertEqual(self.get("a.lir"), b';*Title"T"\r\nfirst\r\n')
        with self.subTest("without --backup no .bak is made"):
            self.run_tool("write", "--create", "--set", "Title=T", "new.lir")
            self.assertFalse(os.path.exists(self.path("new.lir.bak")))

    def test_preserve_mtime(self):
        old = 1_500_000_000_123_456_789
        for options, kept in ((["--preserve-mtime"], True), ([], False)):
            with self.subTest(options=options):
                self.put("a.lir", b"x")
                os.utime(self.path("a.lir"), ns=(old, old))
                rc, out, err = self.run_tool("write", *options, "--set", "Title=T", "a.lir")
                self.assertEqual((rc, out, err), (0, b"", b""))
                self.assertEqual(self.get("a.lir"), b';*Title"T"\r\nx')
                self.assertEqual(os.stat(self.path("a.lir")).st_mtime_ns == old, kept)

    def test_defaults_from_settings_file(self):
        with open(self.settings, "wb") as f:
            f.write(b"[UserInfo]\r\nName=" + cp932("作者") + b"\r\nHomepage=h\r\nmail=m@x\r\n"
                    b"generator=GS\r\n")
        self.put("a.lir", b';*Lirndby"someone"\r\n;*MidiDevice"SC"\r\n')
        rc, out, err = self.run_tool("write", "--replace", "--defaults", "--clear", "HomePage",
                                     "a.lir")
        self.assertEqual((rc, out, err), (0, b"", b""))
        self.assertEqual(self.get("a.lir"), b';*Lirndby"' + cp932("作者") +
                         b'"\r\n;*E-Mail"m@x"\r\n;*MidiDevice"GS"\r\n')

    def test_written_header_reads_back(self):
        # Compose then scan: every value but one holding both quotes comes back whole.
        values = {"Title": "月光 'x'", "Comment": 'a "b"', "HomePage": 'h"p', "Genre": " ",
                  "E-Mail": "a\\b", "Impression": "ｶﾅ～"}
        args = [a for name, value in values.items() for a in ("--set", name + "=" + value)]
        rc, out, err = self.run_tool("write", "--create", *args, "a.lir")
        self.assertEqual((rc, out, err), (0, b"", b""))
        self.assertEqual(self.read_json("a.lir"), fields(**{k.replace("-", "_"): v
                                                             for k, v in values.items()}))


class ProfileTest(ToolTest):
    def test_without_settings_file(self):
        # A --settings file must exist (only profile --set creates one).
        rc, out, err = self.run_tool("profile")
        self.assertFailsUsage(rc, out, err)
        self.assertFalse(os.path.exists(self.settings))

    def test_with_settings_file(self):
        with open(self.settings, "wb") as f:
            f.write(b"[UserInfo]\r\nName=" + cp932("山田") + b"\r\nName=second\r\n"
                    b"homepage=\r\nmail=a=b\r\ngenerator=" + cp932("音源") + b"\x80\r\npath=2\r\n")
        rc, out, err = self.run_tool("profile")
        self.assertEqual((rc, err), (0, b""))
        self.assertEqual(out, ("settings: %s\nName: second\nHomepage:\nmail: a=b\n"
                               "generator: 音源\ufffd\npath: true\n" % self.settings).encode())
        rc, out, err = self.run_tool("profile", "--json")
        self.assertEqual((rc, err), (0, b""))
        self.assertEqual(out, (json.dumps({"settings": self.settings, "Name": "second",
                                           "Homepage": "", "mail": "a=b",
                                           "generator": "音源\ufffd", "path": True},
                                          ensure_ascii=False) + "\n").encode())

    def test_unreadable_settings_file(self):
        os.mkdir(self.settings)
        rc, out, err = self.run_tool("profile")
        self.assertEqual((rc, out), (1, b""))
        self.assertTrue(err.startswith(("lirn-header: File %s cannot be opened." %
                                        self.settings).encode()), err)


class CommandLineTest(ToolTest):
    def test_help_and_version(self):
        for args in (["--help"], ["--help", "bogus-verb"]):
            with self.subTest(args=args):
                rc, out, err = self.run_tool(*args)
                self.assertEqual((rc, err), (0, b""))
                self.assertTrue(out.startswith(b"Usage: lirn-header"))
                for verb in (b"read", b"compose", b"write", b"profile", b"catalog", b"apply",
                             b"check", b"restore", b"--dry-run", b"--stack", b"--recursive"):
                    self.assertIn(verb, out)
        # Each verb has its own help: its options, not the other verbs'.
        for verb, option in (("read", b"--json"), ("write", b"--dry-run"), ("apply", b"--keep-going")):
            with self.subTest(verb=verb):
                rc, out, err = self.run_tool(verb, "--help")
                self.assertEqual((rc, err), (0, b""))
                self.assertIn(b"lirn-header " + verb.encode(), out)
                self.assertIn(option, out)
                self.assertNotIn(b"lirn-header compose", out)
        rc, out, err = self.run_tool("--version")
        self.assertEqual((rc, err), (0, b""))
        self.assertRegex(out, rb"^lirn-header \d+\.\d+\.\d+\n$")

    def test_bad_usage(self):
        for args in ([], ["bogus"], ["read"], ["read", "--bogus", "a.lir"], ["profile", "x"],
                     ["--settings"], ["--settings=", "profile"]):
            with self.subTest(args=args):
                self.assertFailsUsage(*self.run_tool(*args))

    def test_settings_before_or_after_the_verb(self):
        with open(self.settings, "wb") as f:
            f.write(b"[UserInfo]\r\nName=me\r\nHomepage=\r\nmail=\r\n")
        for args in (["--settings", self.settings, "compose", "--defaults"],
                     ["compose", "--defaults", "--settings=" + self.settings]):
            with self.subTest(args=args):
                rc, out, err = self.run_tool(*args, settings=False)
                self.assertEqual((rc, err), (0, b""))
                self.assertTrue(out.startswith(b';*Lirndby"me"\r\n'), out)

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_output_that_cannot_be_written_fails(self):
        self.put("a.lir", b';*Title"x"')
        with open("/dev/full", "wb") as full:
            done = subprocess.run([TOOL, "--settings", self.settings, "read", "a.lir"],
                                  cwd=self.dir, stdout=full, stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stderr.startswith(b"lirn-header: cannot write to standard output"))

    def test_double_dash_ends_options(self):
        self.put("--json", b';*Title"x"')
        rc, out, err = self.run_tool("read", "--json", "--", "--json")
        self.assertEqual((rc, err), (0, b""))
        self.assertEqual(out, json_line("--json", fields(Title="x")))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_verbs.py PATH/TO/lirn-header [unittest options]")
    TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()

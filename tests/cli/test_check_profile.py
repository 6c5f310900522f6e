#!/usr/bin/env python3
"""lirn-header check (the kinds of its new findings, -l, exit codes; the findings themselves are
rows of test_batch.py's table) and the profile from the command line (profile --set, the
--defaults refusal, a missing --settings file), from outside.

Run as: python3 test_check_profile.py PATH/TO/lirn-header
"""

import json
import os
import subprocess
import sys
import unittest

import test_verbs
from test_verbs import cp932


class CheckTest(test_verbs.ToolTest):
    def test_json_kinds(self):
        self.put("bom.lir", b'\xef\xbb\xbf;*Title"t"\r\n')
        self.put("utf8.lir", ';*Title"é"\r\n'.encode())
        self.put("swallow.lir", b';*Title"t\r\n;*Genre"g"\r\n')
        rc, out, err = self.run_tool("check", "--json", "bom.lir", "utf8.lir", "swallow.lir")
        self.assertEqual((rc, err), (1, b""))
        self.assertEqual([(row["file"], [(f["line"], f["kind"], f["field"])
                                         for f in row["findings"]])
                          for row in map(json.loads, out.splitlines())],
                         [("bom.lir", [(1, "byte-order-mark", None)]),
                          ("utf8.lir", [(1, "looks-like-utf8", None)]),
                          ("swallow.lir", [(1, "swallowed-entries", "Title")])])

    def test_exit_codes_and_names_only(self):
        self.put("clean.lir", b';*Title"t"\r\n')
        self.put("twice.lir", b';*Title"a"\r\n;*Title"b"\r\n;*Title"c"\r\n')
        self.put("utf8.lir", "月".encode())
        os.mkfifo(self.path("fifo.lir"))
        os.mkdir(self.path("dir"))
        self.put("dir/twice.lir", b';*Title"a"\r\n;*Title"b"\r\n')
        # (case, arguments, exit code, stdout)
        cases = [
            ("clean", ["clean.lir"], 0, b""),
            ("-l: clean files are not named", ["-l", "clean.lir"], 0, b""),
            ("-l: each file with findings once, in the order given",
             ["-l", "twice.lir", "clean.lir", "utf8.lir"], 1, b"twice.lir\nutf8.lir\n"),
            ("--files-with-findings", ["--files-with-findings", "twice.lir"], 1, b"twice.lir\n"),
            ("a file that cannot be read wins over findings",
             ["-l", "twice.lir", "ghost.lir"], 2, b"twice.lir\n"),
            ("a FIFO cannot be read as a file", ["fifo.lir", "clean.lir"], 2, b""),
            ("a folder stands for its data files", ["-l", "dir"], 1, b"dir/twice.lir\n"),
        ]
        for case, args, code, out_expected in cases:
            with self.subTest(case):
                rc, out, err = self.run_tool("check", *args)
                self.assertEqual((rc, out), (code, out_expected))
                self.assertEqual(err == b"", code != 2, err)
        with self.subTest("-l and --json exclude each other"):
            self.assertFailsUsage(*self.run_tool("check", "-l", "--json", "twice.lir"))


class ProfileSetTest(test_verbs.ToolTest):
    def test_set_creates_the_file_and_folder_then_defaults_use_it(self):
        self.settings = self.path("new/folder/settings.ini")
        rc, out, err = self.run_tool("profile", "--set", "name=山田", "--set", "HOMEPAGE=http://y/",
                                     "--set", "mail=y@z", "--set", "generator=SC-88",
                                     "--set", "Path=true")
        self.assertEqual((rc, err), (0, b""))
        self.assertEqual(out, ("settings: %s\nName: 山田\nHomepage: http://y/\nmail: y@z\n"
                               "generator: SC-88\npath: true\n" % self.settings).encode())
        with open(self.settings, "rb") as f:
            self.assertEqual(f.read(), b"[UserInfo]\r\nName=" + cp932("山田") +
                             b"\r\nHomepage=http://y/\r\nmail=y@z\r\ngenerator=SC-88\r\npath=1"
                             b"\r\n\r\n")
        self.put("a.lir", b"t120 cde\r\n")
        rc, out, err = self.run_tool("write", "--defaults", "a.lir")
        self.assertEqual((rc, out), (0, b""))
        self.assertTrue(self.get("a.lir").startswith(
            b';*Lirndby"' + cp932("山田") + b'"\r\n;*HomePage"http://y/"\r\n;*E-Mail"y@z"\r\n'
            b';*MidiDevice"SC-88"\r\n'), self.get("a.lir"))

    def test_set_keeps_the_rest_of_the_file(self):
        with open(self.settings, "wb") as f:
            f.write(b"[window]\r\nTop=7\r\n[UserInfo]\r\nName=old\r\nmail=m@x\r\n")
        rc, out, err = self.run_tool("profile", "--json", "--set", "Name=new", "--set",
                                     "path=0", "--set", "name=newer")
        self.assertEqual((rc, err), (0, b""))
        self.assertEqual(json.loads(out), {"settings": self.settings, "Name": "newer",
                                           "Homepage": "http://", "mail": "m@x", "generator": "",
                                           "path": False})
        with open(self.settings, "rb") as f:
            self.assertEqual(f.read(), b"[window]\r\nTop=7\r\n\r\n[UserInfo]\r\nName=newer\r\n"
                                       b"mail=m@x\r\npath=0\r\n\r\n")

    def test_refused_values_touch_nothing(self):
        with open(self.settings, "wb") as f:
            f.write(b"[UserInfo]\r\nName=old\r\n")
        # (case, --set values, words the message holds)
        cases = [
            ("unknown key", ["Name=x", "Height=3"], b'unknown key "Height"'),
            ("no =", ["Name"], b"KEY=VALUE"),
            ("path is a flag", ["path=yes"], b"path takes 0, 1, true or false"),
            ("a character code page 932 cannot hold", ["Name=a\U0001F3B5"],
             "Name: U+1F3B5 (\U0001F3B5) cannot be written in code page 932".encode()),
            ("0x1A", ["mail=a\x1ab"], b"mail: U+001A cannot be written"),
            ("a line break", ["Homepage=a\nb"], b"Homepage: the value holds a line break"),
            ("blanks at an end", ["Name= x"], b"drops blanks"),
        ]
        for case, sets, words in cases:
            with self.subTest(case):
                args = [a for value in sets for a in ("--set", value)]
                rc, out, err = self.run_tool("profile", *args)
                self.assertFailsUsage(rc, out, err)
                self.assertIn(words, err)
                with open(self.settings, "rb") as f:
                    self.assertEqual(f.read(), b"[UserInfo]\r\nName=old\r\n")

    def test_default_location_is_printed_and_written(self):
        env = dict(os.environ, XDG_CONFIG_HOME=self.path("config"))
        expected = self.path("config/lirn-header-project/lirn-header-project.ini")

        def run(*args):
            done = subprocess.run([test_verbs.TOOL] + list(args), cwd=self.dir, env=env,
                                  stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
            return done.returncode, done.stdout, done.stderr

        rc, out, err = run("profile")
        self.assertEqual((rc, err), (0, b""))
        self.assertTrue(out.startswith(("settings: %s\nName: Name\n" % expected).encode()), out)
        self.assertFalse(os.path.exists(expected))
        rc, out, err = run("profile", "--set", "mail=a@b")
        self.assertEqual((rc, err), (0, b""))
        self.assertTrue(out.startswith(("settings: %s\n" % expected).encode()), out)
        with open(expected, "rb") as f:
            self.assertEqual(f.read(), b"[UserInfo]\r\nmail=a@b\r\n\r\n")


class DefaultsRefusalTest(test_verbs.ToolTest):
    def test_placeholders_are_refused(self):
        self.put("a.lir", b";*Title\"t\"\r\n")
        # (case, settings file bytes, or None for none, keys the message names)
        cases = [
            ("no profile at all", None, b'(Name="Name", Homepage="http://", mail="@")'),
            ("mail still the placeholder", b"[UserInfo]\r\nName=me\r\nHomepage=\r\nmail=@\r\n",
             b'(mail="@")'),
            ("a missing key reads as its placeholder", b"[UserInfo]\r\nName=me\r\nmail=m\r\n",
             b'(Homepage="http://")'),
        ]
        before = self.snapshot("a.lir")
        for case, settings, named in cases:
            with self.subTest(case):
                self.settings = self.path("settings.ini")
                if settings is None:
                    self.settings = self.path("config/lirn-header-project/lirn-header-project.ini")
                    env = dict(os.environ, XDG_CONFIG_HOME=self.path("config"))
                    done = subprocess.run([test_verbs.TOOL, "write", "--defaults", "a.lir"],
                                          cwd=self.dir, env=env, stdin=subprocess.DEVNULL,
                                          capture_output=True, timeout=60)
                    rc, out, err = done.returncode, done.stdout, done.stderr
                else:
                    with open(self.settings, "wb") as f:
                        f.write(settings)
                    rc, out, err = self.run_tool("write", "--defaults", "a.lir")
                self.assertFailsUsage(rc, out, err)
                self.assertIn(named, err)
                self.assertIn(b"lirn-header profile --set", err)
                self.assertEqual(self.snapshot("a.lir"), before)
        with self.subTest("compose too; empty values are no placeholders"):
            with open(self.settings, "wb") as f:
                f.write(b"[UserInfo]\r\nName=me\r\nHomepage=\r\nmail=\r\n")
            rc, out, err = self.run_tool("compose", "--defaults")
            self.assertEqual((rc, out, err), (0, b';*Lirndby"me"\r\n', b""))

    def test_missing_settings_file_named(self):
        self.put("a.lir", b";*Title\"t\"\r\n")
        for args in (["profile"], ["profile", "--json"], ["compose", "--defaults"],
                     ["write", "--defaults", "a.lir"]):
            with self.subTest(args=args):
                rc, out, err = self.run_tool(*args)
                self.assertFailsUsage(rc, out, err)
                self.assertIn(("there is no settings file %s" % self.settings).encode(), err)
                self.assertFalse(os.path.exists(self.settings))
        with self.subTest("verbs that do not read the profile do not look at it"):
            rc, out, err = self.run_tool("read", "a.lir")
            self.assertEqual((rc, err), (0, b""))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_check_profile.py PATH/TO/lirn-header [unittest options]")
    test_verbs.TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()

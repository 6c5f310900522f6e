#!/usr/bin/env python3
"""lirn-header write and apply run again and undone: the header block replaced rather than
stacked, files left alone when nothing would change, refusals and --force, --create,
--set-if-empty, the summary line, backups that keep the first original, and restore.

Run as: python3 test_repeat.py PATH/TO/lirn-header

The folder, file and run helpers are those of test_verbs.py beside this file. Checks are on
exact file bytes, modification times, stderr lines and exit codes.
"""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_verbs  # noqa: E402
from test_verbs import cp932  # noqa: E402

OLD = 1_500_000_000_000_000_000  # a modification time long past, in ns


def counts(written, unchanged, failed):
    return b"lirn-header: %d written, %d unchanged, %d failed\n" % (written, unchanged, failed)


class RepeatTest(test_verbs.ToolTest):
    def run_tool(self, *args, settings=True):
        """stderr whole, the summary line included."""
        argv = [test_verbs.TOOL] + (["--settings", self.settings] if settings else []) + list(args)
        done = subprocess.run(argv, cwd=self.dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        return done.returncode, done.stdout, done.stderr

    def age(self, name):
        os.utime(self.path(name), ns=(OLD, OLD))

    def mtime(self, name):
        return os.stat(self.path(name)).st_mtime_ns

    def test_write_twice_gives_the_same_bytes_and_one_block(self):
        # (case, former bytes, options, bytes after the first write)
        cases = [
            ("block and music", b';*Title"old"\r\n;*Composer"c"\r\nmusic\n', ["--set", "Title=new"],
             b';*Title"new"\r\n;*Composer"c"\r\nmusic\r\n'),
            ("Japanese keys become the canonical ones",
             b";*" + cp932("タイトル") + b'"t"\r\n;*' + cp932("作曲者") + b'"c"\r\nmusic',
             ["--set", "Genre=g"], b';*Title"t"\r\n;*Composer"c"\r\n;*Genre"g"\r\nmusic'),
            ("a value with line breaks spans lines",
             b';*Comment"one\r\ntwo"\r\n;*Title"t"\r\nmusic', ["--set", "Title=T"],
             b';*Title"T"\r\n;*Comment"one\r\ntwo"\r\nmusic'),
            ("a stacked double block becomes one",
             b';*Title"new"\r\n;*Title"old"\r\n;*Genre"g"\r\nmusic', ["--clear", "Genre"],
             b';*Title"new"\r\nmusic'),
            ("no header yet", b"music\n", ["--set", "Title=T"], b';*Title"T"\r\nmusic\r\n'),
            ("a line that is no entry ends the block",
             b';*Title"old"\r\n;*Genre"g" x\r\nmusic', ["--set", "Title=T"],
             b';*Title"T"\r\n;*Genre"g"\r\n;*Genre"g" x\r\nmusic'),
            # Megabytes in one entry (longer than the writer's read chunks) are still the block's.
            ("a value of 3 MiB", b';*Title"old"\r\n;*Comment"' + b"x" * (3 << 20) + b'"\r\nmusic',
             ["--set", "Title=T"], b';*Title"T"\r\n;*Comment"' + b"x" * (3 << 20) + b'"\r\nmusic'),
        ]
        for case, former, options, expected in cases:
            with self.subTest(case):
                self.put("a.lir", former)
                rc, out, err = self.run_tool("write", *options, "a.lir")
                self.assertEqual((rc, out, err), (0, b"", counts(1, 0, 0)))
                self.assertEqual(self.get("a.lir"), expected)
                self.age("a.lir")
                rc, out, err = self.run_tool("write", *options, "a.lir")
                self.assertEqual((rc, out, err), (0, b"", counts(0, 1, 0)))
                self.assertEqual(self.get("a.lir"), expected)
                self.assertEqual(self.mtime("a.lir"), OLD)

    def test_stack_keeps_the_old_block_below(self):
        self.put("a.lir", b';*Title"old"\r\nmusic')
        rc, out, err = self.run_tool("write", "--stack", "--set", "Title=new", "a.lir")
        self.assertEqual((rc, out, err), (0, b"", counts(1, 0, 0)))
        self.assertEqual(self.get("a.lir"), b';*Title"new"\r\n;*Title"old"\r\nmusic')
        with self.subTest("--stack with --replace is bad usage"):
            before = self.snapshot("a.lir")
            self.assertFailsUsage(*self.run_tool("write", "--stack", "--replace", "--set",
                                                 "Title=x", "a.lir"))
            self.assertEqual(self.snapshot("a.lir"), before)
        with self.subTest("--replace is accepted and changes nothing"):
            rc, out, err = self.run_tool("write", "--replace", "--set", "Title=new", "a.lir")
            self.assertEqual((rc, out, err), (0, b"", counts(1, 0, 0)))
            self.assertEqual(self.get("a.lir"), b';*Title"new"\r\nmusic')

    def test_missing_file(self):
        # (options, exit code, bytes of the file afterwards or None, stderr)
        missing = "File moonn.lir cannot be opened. (No such file or directory) (--create makes " \
                  "a new file)"
        cases = [
            ([], 1, None, ("lirn-header: %s\nlirn-header: 1 of 1 file failed:\n  %s\n"
                           % (missing, missing)).encode() + counts(0, 0, 1)),
            (["--create"], 0, b';*Title"T"\r\n', counts(1, 0, 0)),
        ]
        for options, code, after, err_expected in cases:
            with self.subTest(options=options):
                rc, out, err = self.run_tool("write", *options, "--set", "Title=T", "moonn.lir")
                self.assertEqual((rc, out, err), (code, b"", err_expected))
                exists = os.path.exists(self.path("moonn.lir"))
                self.assertEqual(self.get("moonn.lir") if exists else None, after)

    def test_unchanged_files_keep_their_modification_time(self):
        canonical = b';*Title"t"\r\n;*Genre"g"\r\nmusic\r\n'
        # (case, former bytes, write options, written?)
        cases = [
            ("nothing asked", canonical, [], False),
            ("the value it holds", canonical, ["--set", "Title=t"], False),
            ("set where not empty", canonical, ["--set-if-empty", "Title=x"], False),
            ("LF line breaks become CR LF", canonical.replace(b"\r\n", b"\n"), [], True),
            ("a changed value", canonical, ["--set", "Title=u"], True),
        ]
        for case, former, options, written in cases:
            with self.subTest(case):
                self.put("a.lir", former)
                self.age("a.lir")
                rc, out, err = self.run_tool("write", *options, "a.lir")
                self.assertEqual((rc, out, err), (0, b"", counts(int(written), int(not written), 0)))
                self.assertEqual(self.mtime("a.lir") != OLD, written)
                if not written:
                    self.assertEqual(self.get("a.lir"), former)
        with self.subTest("apply: a catalogue that changes nothing"):
            self.put("a.lir", canonical)
            self.age("a.lir")
            self.put("cat.csv", b"file,Title\r\na.lir,t\r\n")
            rc, out, err = self.run_tool("apply", "cat.csv")
            self.assertEqual((rc, out, err), (0, b"", counts(0, 1, 0)))
            self.assertEqual((self.get("a.lir"), self.mtime("a.lir")), (canonical, OLD))

    def test_refused_without_force(self):
        utf8_title = "月光".encode("utf-8")
        # (case, former bytes, the line named, bytes after --force --set Title=T)
        cases = [
            ("a value never closed in the leading block",
             b';*Title"t"\r\n;*Genre"never closed\r\nmusic\r\n', 2, None),
            ("UTF-8 byte-order mark", b'\xef\xbb\xbf;*Title"t"\r\n', 1,
             b';*Title"T"\r\n\xef\xbb\xbf;*Title"t"\r\n'),
            ("UTF-16 byte-order mark", b"\xff\xfe;\x00*\x00", 1, None),
            ("UTF-8 text", b';*Genre"g"\r\n;*Comment"' + utf8_title + b'"\r\n', 2,
             b';*Title"T"\r\n;*Genre"g"\r\n;*Comment"' + utf8_title + b'"\r\n'),
        ]
        for case, former, line, forced in cases:
            with self.subTest(case):
                self.put("a.lir", former)
                rc, out, err = self.run_tool("write", "--set", "Title=T", "a.lir")
                self.assertEqual((rc, out), (1, b""))
                self.assertEqual(self.get("a.lir"), former)
                first = err.split(b"\n")[0].decode()
                self.assertTrue(first.startswith("lirn-header: a.lir: line %d: " % line), first)
                self.assertIn("lirn-header check", first)
                self.assertTrue(err.endswith(counts(0, 0, 1)), err)
                rc, out, err = self.run_tool("write", "--force", "--set", "Title=T", "a.lir")
                self.assertEqual((rc, out, err), (0, b"", counts(1, 0, 0)))
                self.assertEqual(self.read_json("a.lir")["Title"], "T")
                if forced is not None:
                    self.assertEqual(self.get("a.lir"), forced)
        with self.subTest("code page 932 Japanese is written"):
            self.put("a.lir", b';*Comment"' + cp932("月光") + b'"\r\n')
            rc, out, err = self.run_tool("write", "--set", "Title=T", "a.lir")
            self.assertEqual((rc, out, err), (0, b"", counts(1, 0, 0)))
            self.assertEqual(self.get("a.lir"),
                             b';*Title"T"\r\n;*Comment"' + cp932("月光") + b'"\r\n')
        with self.subTest("apply refuses too"):
            self.put("a.lir", b'\xef\xbb\xbf;*Title"t"\r\n')
            self.put("cat.csv", b"file,Title\r\na.lir,T\r\n")
            rc, out, err = self.run_tool("apply", "cat.csv")
            self.assertEqual(rc, 1)
            self.assertEqual(self.get("a.lir"), b'\xef\xbb\xbf;*Title"t"\r\n')
            self.assertTrue(err.endswith(counts(0, 0, 1)), err)

    def test_set_if_empty(self):
        self.put("a.lir", b';*Title"old"\r\n;*Genre""\r\n')
        self.put("b.lir", b"music")
        # (options, Title and Genre of a.lir after, of b.lir after)
        cases = [
            (["--set-if-empty", "Title=x", "--set-if-empty", "Genre=y"], ("old", "y"), ("x", "y")),
            (["--set", "Genre=z", "--set-if-empty", "Genre=y"], ("old", "z"), ("", "z")),
            (["--clear", "Title", "--set-if-empty", "Title=x"], ("", ""), ("", "")),
        ]
        originals = {name: self.get(name) for name in ("a.lir", "b.lir")}
        for options, a_after, b_after in cases:
            with self.subTest(options=options):
                for name, data in originals.items():
                    self.put(name, data)
                rc, out, err = self.run_tool("write", *options, "a.lir", "b.lir")
                self.assertEqual((rc, out), (0, b""))
                for name, expected in (("a.lir", a_after), ("b.lir", b_after)):
                    values = self.read_json(name)
                    self.assertEqual((values["Title"], values["Genre"]), expected, name)
        with self.subTest("an unknown field is bad usage"):
            before = self.snapshot("a.lir")
            self.assertFailsUsage(*self.run_tool("write", "--set-if-empty", "Nope=1", "a.lir"))
            self.assertEqual(self.snapshot("a.lir"), before)

    def test_summary_line(self):
        self.put("changes.lir", b"music")
        self.put("same.lir", b';*Title"T"\r\n')
        names = ["changes.lir", "same.lir", "ghost.lir"]
        rc, out, err = self.run_tool("write", "--set", "Title=T", *names)
        self.assertEqual((rc, out), (1, b""))
        self.assertTrue(err.endswith(b"lirn-header: 1 of 3 files failed:\n  " +
                                     "File ghost.lir cannot be opened. (No such file or directory) "
                                       "(--create makes a new file)\n".encode() + counts(1, 1, 1)),
                        err)
        with self.subTest("--quiet: failures only"):
            self.put("changes.lir", b"music")
            rc, out, err = self.run_tool("write", "--quiet", "--set", "Title=T", *names)
            self.assertEqual(rc, 1)
            self.assertNotIn(b"written,", err)
            self.assertIn(b"1 of 3 files failed", err)
        with self.subTest("dry run"):
            self.put("changes.lir", b"music")
            rc, out, err = self.run_tool("write", "--dry-run", "--set", "Title=T", *names)
            self.assertEqual(rc, 1)
            self.assertTrue(err.endswith(b"lirn-header: 1 to write, 1 unchanged, 1 failed (dry run: "
                                         b"nothing written)\n"), err)
            self.assertEqual(self.get("changes.lir"), b"music")


class BackupTest(RepeatTest):
    def test_two_backup_runs_keep_the_first_original_and_restore_brings_it_back(self):
        original = b';*Title"first"\r\nmusic\n'
        self.put("a.lir", original)
        rc, out, err = self.run_tool("write", "--backup", "--set", "Title=A", "a.lir")
        self.assertEqual((rc, out, err), (0, b"", b"lirn-header: backups: FILE.bak beside each "
                                                  b"file written\n" + counts(1, 0, 0)))
        rc, out, err = self.run_tool("write", "--backup", "--set", "Title=B", "a.lir")
        self.assertEqual((rc, out, err), (0, b"", b"lirn-header: backup a.lir.bak kept as it was: "
                                                  b"it holds an earlier original\n"
                                          + counts(1, 0, 0)))
        self.assertEqual(self.get("a.lir.bak"), original)
        self.assertEqual(self.get("a.lir"), b';*Title"B"\r\nmusic\r\n')

        rc, out, err = self.run_tool("restore", "a.lir")
        self.assertEqual((rc, out, err), (0, b"", b"lirn-header: 1 restored, 0 failed\n"))
        self.assertEqual(self.get("a.lir"), original)
        self.assertFalse(os.path.exists(self.path("a.lir.bak")))

        with self.subTest("nothing left to restore"):
            rc, out, err = self.run_tool("restore", "a.lir")
            self.assertEqual((rc, out), (1, b""))
            self.assertTrue(err.startswith(b"lirn-header: a.lir: no backup a.lir.bak\n"), err)
            self.assertEqual(self.get("a.lir"), original)

    def test_backup_through_a_link_and_restore_by_either_name(self):
        os.mkdir(self.path("real"))
        self.put("real/a.lir", b"music")
        os.symlink("real/a.lir", self.path("link.lir"))
        for name in ("link.lir", "real/a.lir.bak"):
            with self.subTest(restore=name):
                self.put("real/a.lir", b"music")
                rc, out, err = self.run_tool("write", "--backup", "--set", "Title=T", "link.lir")
                self.assertEqual(rc, 0, err)
                self.assertEqual(self.get("real/a.lir.bak"), b"music")
                rc, out, err = self.run_tool("restore", name)
                self.assertEqual((rc, out, err), (0, b"", b"lirn-header: 1 restored, 0 failed\n"))
                self.assertEqual(self.get("real/a.lir"), b"music")
                self.assertTrue(os.path.islink(self.path("link.lir")))
                self.assertFalse(os.path.exists(self.path("real/a.lir.bak")))

    def test_restore_a_folder(self):
        os.mkdir(self.path("d"))
        os.mkdir(self.path("d/sub"))
        files = {"d/a.lir": b"a new", "d/a.lir.bak": b"a old", "d/sub/B.TXT": b"b new",
                 "d/sub/B.TXT.bak": b"b old", "d/notes.doc.bak": b"not ours"}
        # (options, stdout, what the files hold afterwards)
        cases = [
            (["--dry-run"], b"d/a.lir.bak -> d/a.lir\n", files),
            (["--dry-run", "-r"], b"d/a.lir.bak -> d/a.lir\nd/sub/B.TXT.bak -> d/sub/B.TXT\n",
             files),
            (["--dry-run", "--ext", "doc"], b"d/notes.doc.bak -> d/notes.doc\n", files),
            (["-r"], b"", {"d/a.lir": b"a old", "d/sub/B.TXT": b"b old",
                           "d/notes.doc.bak": b"not ours"}),
        ]
        for options, stdout, after in cases:
            with self.subTest(options=options):
                for name, data in files.items():
                    self.put(name, data)
                rc, out, err = self.run_tool("restore", *options, "d")
                self.assertEqual((rc, out), (0, stdout), err)
                for name, data in after.items():
                    self.assertEqual(self.get(name), data, name)
                if after is not files:
                    self.assertFalse(os.path.exists(self.path("d/a.lir.bak")))
                    self.assertFalse(os.path.exists(self.path("d/sub/B.TXT.bak")))

    def test_restore_into_something_that_is_no_file_fails_and_keeps_the_backup(self):
        os.mkdir(self.path("a.lir"))
        self.put("a.lir.bak", b"old")
        rc, out, err = self.run_tool("restore", "a.lir.bak")
        self.assertEqual((rc, out), (1, b""))
        self.assertTrue(err.endswith(b"lirn-header: 0 restored, 1 failed\n"), err)
        self.assertEqual(self.get("a.lir.bak"), b"old")
        self.assertTrue(os.path.isdir(self.path("a.lir")))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_repeat.py PATH/TO/lirn-header [unittest options]")
    test_verbs.TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()

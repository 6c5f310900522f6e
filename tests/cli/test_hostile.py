#!/usr/bin/env python3
"""lirn-header under odd conditions and hostile input, tested from outside.

Run as: python3 test_hostile.py PATH/TO/lirn-header

Closed standard descriptors, a standard input that does not block, catalogues in the wrong
encoding, with NUL bytes in paths, relative paths, the same file twice, files that cannot be
written, output that cannot be written, and inputs too large to be a catalogue or settings.
Every run has a time bound, so that a hang fails instead of stalling the suite.
"""

import fcntl
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_verbs  # noqa: E402
from test_verbs import cp932  # noqa: E402

TIME_BOUND = 30


class HostileTest(test_verbs.ToolTest):
    def run_raw(self, args, cwd=None, **kwargs):
        argv = [test_verbs.TOOL, "--settings", self.settings] + list(args)
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("stdout", subprocess.PIPE)
        kwargs.setdefault("stderr", subprocess.PIPE)
        done = subprocess.run(argv, cwd=cwd or self.dir, timeout=TIME_BOUND, **kwargs)
        if isinstance(done.stderr, bytes):
            done.stderr = test_verbs.without_counts(done.stderr)
        return done


class DescriptorTest(HostileTest):
    def test_closed_standard_descriptors_keep_messages_out_of_files(self):
        # With 0-2 closed, the files the tool opens would take them, and a message for stderr
        # would land in a new file waiting to be put in place.
        script = ('import os, sys\n'
                  'for fd in (0, 1, 2): os.close(fd)\n'
                  'os.execv(sys.argv[1], sys.argv[1:])\n')
        for bad in ("/dev/null", "ghost/x.lir"):
            with self.subTest(bad=bad):
                names = ["a.lir", "b.lir", "c.lir"]
                for name in names:
                    self.put(name, b"music\r\n")
                done = subprocess.run([sys.executable, "-c", script, test_verbs.TOOL,
                                       "--settings", self.settings, "write", "--set", "Title=T",
                                       "a.lir", "b.lir", bad, "c.lir"], cwd=self.dir,
                                      timeout=TIME_BOUND)
                self.assertEqual(done.returncode, 1)
                for name in names:
                    self.assertEqual(self.get(name), b';*Title"T"\r\nmusic\r\n', name)


class StandardInputTest(HostileTest):
    def test_non_blocking_standard_input_is_read_to_its_end(self):
        self.put("a.lir", b"a\r\n")
        self.put("b.lir", b"b\r\n")
        catalogue = b"file,Title\r\na.lir,Moonlight sonata\r\nb.lir,second\r\n"
        read_end, write_end = os.pipe()
        fcntl.fcntl(read_end, fcntl.F_SETFL, fcntl.fcntl(read_end, fcntl.F_GETFL) | os.O_NONBLOCK)
        tool = subprocess.Popen([test_verbs.TOOL, "--settings", self.settings, "apply", "-"],
                                cwd=self.dir, stdin=read_end, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        os.close(read_end)
        # Half now, the rest once the tool has met an empty pipe.
        os.write(write_end, catalogue[:30])
        import time
        time.sleep(0.3)
        os.write(write_end, catalogue[30:])
        os.close(write_end)
        out, err = tool.communicate(timeout=TIME_BOUND)
        self.assertEqual((tool.returncode, out, err), (0, b"", b"lirn-header: 2 written, 0 unchanged, 0 failed\n"))
        self.assertEqual(self.get("a.lir"), b';*Title"Moonlight sonata"\r\na\r\n')
        self.assertEqual(self.get("b.lir"), b';*Title"second"\r\nb\r\n')


class CatalogueInputTest(HostileTest):
    def setUp(self):
        super().setUp()
        # 貍｢ in code page 932 is E6 BC A2, which is also the UTF-8 of 漢.
        self.put("kan.lir", b';*Title"\xe6\xbc\xa2"\r\n;*Composer"' + cp932("作曲家") + b'"\r\n')
        self.put("plain.lir", b';*Title"' + "月".encode("cp932") + b'"\r\n')

    def apply(self, catalogue, *options):
        self.put("cat.csv", catalogue)
        done = self.run_raw(["apply", *options, "cat.csv"])
        return done.returncode, done.stdout, done.stderr

    def test_encoding_is_never_guessed(self):
        before = self.snapshot("kan.lir", "plain.lir")
        cp932_catalogue = self.run_raw(["catalog", "--encoding", "cp932", "kan.lir",
                                        "plain.lir"]).stdout
        edited_utf8 = ("\ufefffile,Title\r\nkan.lir,貍｢\r\nplain.lir,月\r\n").encode()
        # (case, catalogue, options, exit code, a piece of stderr)
        cases = [
            ("a code page 932 catalogue without --encoding", cp932_catalogue, [], 2,
             b"--encoding cp932"),
            ("a stray byte in a UTF-8 catalogue", "file,Title\r\nplain.lir,月\r\nkan.lir,x\x80"
             .encode("utf-8", errors="surrogateescape").replace(b"\xc2\x80", b"\x80"), [], 2,
             b"cat.csv:3: Title is not valid UTF-8"),
            ("the code page 932 catalogue told so", cp932_catalogue, ["--encoding", "cp932"], 0,
             b""),
            ("UTF-8 with its byte-order mark", edited_utf8, [], 0, b""),
        ]
        for case, catalogue, options, code, said in cases:
            with self.subTest(case):
                rc, out, err = self.apply(catalogue, *options)
                self.assertEqual(rc, code, err)
                self.assertIn(said, err)
                self.assertEqual(self.snapshot("kan.lir", "plain.lir"), before)

    def test_nul_in_a_path_refuses_the_row(self):
        self.put("a", b"not a data file")
        for name, catalogue in (("JSON", b'{"file": "a\\u0000b.lir", "fields": {"Title": "x"}}\n'),
                                ("CSV", b'file,Title\r\n"a\x00b.lir",x\r\n')):
            with self.subTest(name):
                rc, out, err = self.apply(catalogue)
                self.assertEqual((rc, out), (2, b""))
                self.assertIn(b"cat.csv:", err)
                self.assertIn(b"NUL", err)
                self.assertEqual(self.get("a"), b"not a data file")

    def test_relative_paths_resolve_against_the_catalogue_folder(self):
        os.makedirs(self.path("A"))
        os.makedirs(self.path("B"))
        self.put("A/song.lir", b"a\r\n")
        self.put("B/song.lir", b"b\r\n")
        self.put("A/cat.csv", b"file,Title\r\nsong.lir,T\r\n")
        done = self.run_raw(["apply", "--dry-run", "../A/cat.csv"], cwd=self.path("B"))
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(done.stdout, b'../A/song.lir\n  Title: "" -> "T"\n')
        done = self.run_raw(["apply", "../A/cat.csv"], cwd=self.path("B"))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.get("A/song.lir"), b';*Title"T"\r\na\r\n')
        self.assertEqual(self.get("B/song.lir"), b"b\r\n")

    def test_the_same_file_twice_is_written_once(self):
        self.put("a.lir", b"music\r\n")
        os.link(self.path("a.lir"), self.path("hard.lir"))
        os.symlink("a.lir", self.path("soft.lir"))
        rc, out, err = self.apply(b"file,Title,Genre\r\na.lir,one,g\r\nhard.lir,two,\r\n")
        self.assertEqual((rc, out, err), (0, b"", b""))
        self.assertEqual(self.get("a.lir"), b';*Title"two"\r\n;*Genre"g"\r\nmusic\r\n')
        self.put("b.lir", b"music\r\n")
        os.symlink("b.lir", self.path("link-b.lir"))
        done = self.run_raw(["write", "--backup", "--set", "Title=T", "b.lir", "link-b.lir"])
        self.assertEqual((done.returncode, done.stderr), (0, b""))
        self.assertEqual(self.get("b.lir"), b';*Title"T"\r\nmusic\r\n')
        self.assertEqual(self.get("b.lir.bak"), b"music\r\n")

    def test_files_that_cannot_be_written_stop_the_plan(self):
        self.put("ok.lir", b"x\r\n")
        os.mkfifo(self.path("fifo.lir"))
        # (case, the row's path); each keeps ok.lir unwritten, dry run or not.
        cases = [("a device", "/dev/null"), ("a FIFO", "fifo.lir"), ("a folder", ".")]
        for case, target in cases:
            for options in ([], ["--dry-run"]):
                with self.subTest(case, options=options):
                    rc, out, err = self.apply(b"file,Title\r\nok.lir,T\r\n%s,T\r\n" %
                                              target.encode(), *options)
                    self.assertEqual(rc, 2, err)
                    self.assertIn(b"cat.csv:3: ", err)
                    self.assertEqual(self.get("ok.lir"), b"x\r\n")

    def test_dry_run_of_write_reports_what_the_real_run_refuses(self):
        for target in ("/dev/null", "missing/folder.lir", "fifo.lir"):
            if target == "fifo.lir" and not os.path.exists(self.path(target)):
                os.mkfifo(self.path(target))
            with self.subTest(target=target):
                done = self.run_raw(["write", "--dry-run", "--set", "Title=T", target])
                self.assertEqual((done.returncode, done.stdout), (1, b""))
                self.assertIn(b"1 of 1 file failed", done.stderr)

    def test_failure_count_names_files(self):
        rc, out, err = self.apply(b"file,Title\r\nplain.lir,\xe6\x9c\x88\r\nghost.lir,x\r\n"
                                  b"kan.lir,\xe6\xbc\xa2x\r\n", "--keep-going", "--quiet")
        self.assertEqual(rc, 1, err)
        self.assertIn(b"1 of 3 files failed:", err)

    def test_control_characters_in_paths_are_escaped(self):
        done = self.run_raw(["read", "bad\x1b[2J\n.lir"])
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"bad\\x1B[2J\\n.lir", done.stderr)
        self.assertNotIn(b"\x1b", done.stderr)


class SizeTest(HostileTest):
    def test_endless_inputs_stop_at_once(self):
        # (case, arguments, stdin); a hang would hit the time bound, an abort gives no message.
        cases = [
            ("apply /dev/zero", ["apply", "/dev/zero"], subprocess.DEVNULL),
            ("apply - from /dev/zero", ["apply", "-"], "zero"),
            ("--settings /dev/zero", ["--settings", "/dev/zero", "compose", "--defaults"],
             subprocess.DEVNULL),
            ("--settings /dev/zero for profile", ["--settings", "/dev/zero", "profile"],
             subprocess.DEVNULL),
        ]
        for case, args, stdin in cases:
            with self.subTest(case):
                with open("/dev/zero", "rb") as zero:
                    done = subprocess.run([test_verbs.TOOL] + args, cwd=self.dir,
                                          stdin=zero if stdin == "zero" else stdin,
                                          capture_output=True, timeout=TIME_BOUND)
                self.assertIn(done.returncode, (1, 2), done.stderr)
                self.assertTrue(done.stderr.startswith(b"lirn-header: "), done.stderr)

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_help_and_version_to_a_full_disk_fail(self):
        for args in (["--help"], ["--version"], ["read", "--help"]):
            with self.subTest(args=args):
                with open("/dev/full", "wb") as full:
                    done = subprocess.run([test_verbs.TOOL] + args, stdout=full,
                                          stderr=subprocess.PIPE, timeout=TIME_BOUND)
                self.assertEqual(done.returncode, 1)
                self.assertTrue(done.stderr.startswith(b"lirn-header: cannot write"))


class MessagesTest(HostileTest):
    def test_messages_in_the_users_language(self):
        # (environment, what the failure count says); the catalogue is the one built beside the
        # tool. In Japanese the numbers change places: "total 個中 failed 個".
        cases = [
            ({"LC_ALL": "C"}, b"lirn-header: 1 of 2 files failed:\n"),
            ({"LC_ALL": "C.UTF-8", "LANGUAGE": "ja"},
             "lirn-header: 2 個中 1 個のファイルが失敗しました:\n".encode()),
        ]
        self.put("a.lir", b"")
        for env, said in cases:
            with self.subTest(env=env):
                done = self.run_raw(["write", "--dry-run", "--set", "Title=T", "a.lir",
                                     "ghost/b.lir"], env=dict(os.environ, **env))
                self.assertEqual(done.returncode, 1)
                self.assertIn(said, done.stderr)
                done = self.run_raw([], env=dict(os.environ, **env))
                self.assertEqual(done.returncode, 2)
                self.assertNotIn(b"no verb" if "LANGUAGE" in env else "動詞".encode(),
                                 done.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_hostile.py PATH/TO/lirn-header [unittest options]")
    test_verbs.TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()

#!/usr/bin/env python3
"""lirn-header's folders, field choice and output forms, tested from outside.

Run as: python3 test_output.py PATH/TO/lirn-header

Each test works in a fresh temporary folder with --settings pointing into it. Checks are on
exact stdout bytes, exit codes and file bytes.
"""

import json
import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL = None  # set from the command line


def cp932(text):
    return text.encode("cp932")


class OutputTest(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory()
        self.dir = self._tmp.name.encode()
        self.settings = os.path.join(self.dir, b"settings.ini")

    def tearDown(self):
        self._tmp.cleanup()

    def put(self, name, data):
        path = os.path.join(self.dir, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def get(self, name):
        with open(os.path.join(self.dir, name), "rb") as f:
            return f.read()

    def run_tool(self, *args, stdin=b""):
        argv = [TOOL.encode(), b"--settings", self.settings] + [
            a if isinstance(a, bytes) else a.encode() for a in args]
        done = subprocess.run(argv, cwd=self.dir, input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        return done.returncode, done.stdout, done.stderr


class FolderTest(OutputTest):
    def setUp(self):
        super().setUp()
        for name in (b"songs/b.LIR", b"songs/a.txt", b"songs/c.mml", b"songs/deep/d.lir",
                     b"songs/deep/e.MML"):
            self.put(name, b';*Title"' + os.path.basename(name) + b'"\r\n')

    def test_walks_as_asked(self):
        # (case, options, the files read in order)
        cases = [
            ("default extensions, any case, sorted", [], [b"songs/a.txt", b"songs/b.LIR"]),
            ("-r walks sub-folders after the folder's files", ["-r"],
             [b"songs/a.txt", b"songs/b.LIR", b"songs/deep/d.lir"]),
            ("--ext replaces the defaults", ["--ext", "mml"], [b"songs/c.mml"]),
            ("--ext repeated, with a dot, any case", ["-r", "--ext", ".MmL", "--ext", "lir"],
             [b"songs/b.LIR", b"songs/c.mml", b"songs/deep/d.lir", b"songs/deep/e.MML"]),
        ]
        for case, options, files in cases:
            with self.subTest(case):
                rc, out, err = self.run_tool("read", "--format", "{file}", *options, "songs")
                self.assertEqual((rc, err), (0, b""))
                self.assertEqual(out, b"".join(f + b"\n" for f in files))
                for verb in ("catalog", "check"):
                    rc, out, err = self.run_tool(verb, "--json", "--quiet", *options, "songs")
                    self.assertEqual((rc, err), (0, b""), verb)
                    self.assertEqual(
                        [json.loads(line)["file"].encode() for line in out.splitlines()], files,
                        verb)

    def test_write_walks_folders_and_leaves_other_files_alone(self):
        rc, out, err = self.run_tool("write", "--quiet", "-r", "--ext", "mml", "--set",
                                     "Genre=G", "songs")
        self.assertEqual((rc, out, err), (0, b"", b""))
        for name in (b"songs/c.mml", b"songs/deep/e.MML"):
            self.assertEqual(self.get(name), b';*Title"' + os.path.basename(name) +
                             b'"\r\n;*Genre"G"\r\n')
        for name in (b"songs/a.txt", b"songs/b.LIR", b"songs/deep/d.lir"):
            self.assertEqual(self.get(name), b';*Title"' + os.path.basename(name) + b'"\r\n')
        # A file named directly that is missing is still write's to refuse (or to --create).
        rc, out, err = self.run_tool("write", "--quiet", "--set", "Genre=G", "songs", "new.lir")
        self.assertEqual(rc, 1)
        self.assertIn(b"--create", err)
        self.assertFalse(os.path.exists(os.path.join(self.dir, b"new.lir")))
        self.assertEqual(self.get(b"songs/a.txt"), b';*Title"a.txt"\r\n;*Genre"G"\r\n')

    def test_a_file_named_directly_is_taken_whatever_its_name(self):
        rc, out, err = self.run_tool("read", "--format", "{Title}", "songs/c.mml", "songs")
        self.assertEqual((rc, out, err), (0, b"c.mml\na.txt\nb.LIR\n", b""))

    def test_link_loop_and_missing_path_are_reported_not_fatal(self):
        os.symlink(b"..", os.path.join(self.dir, b"songs/deep/up"))
        rc, out, err = self.run_tool("read", "--format", "{file}", "-r", "songs", "missing")
        self.assertEqual(rc, 1)
        self.assertEqual(out, b"songs/a.txt\nsongs/b.LIR\nsongs/deep/d.lir\n")
        lines = err.decode().splitlines()
        self.assertEqual(len(lines), 2, err)
        self.assertIn("songs/deep/up", err.decode())
        self.assertIn("missing", err.decode())


class ReadFormTest(OutputTest):
    def setUp(self):
        super().setUp()
        # 月光 as title, a composer, an empty Artist entry
        self.put(b"a.lir", b';*Title"' + cp932("月光") + b'"\r\n;*Composer"Bee"\r\n;*Artist""\r\n')
        self.put(b"b.lir", b';*Composer"Sea\tx"\r\n')

    def test_field_choice(self):
        all16 = ("  Title: 月光\n  Lirndby:\n  Composer: Bee\n  Arranger:\n  Lyricist:\n"
                 "  DataDate:\n  Artist:\n  ComposedYear:\n  Genre:\n  HomePage:\n  E-Mail:\n"
                 "  LirnVersion:\n  DataVersion:\n  Comment:\n  MidiDevice:\n  Impression:\n")
        # (case, options, stdout)
        cases = [
            ("only fields that hold a value", [], "a.lir\n  Title: 月光\n  Composer: Bee\n"),
            ("--all", ["--all"], "a.lir\n" + all16),
            ("--fields in the order given, empty ones too", ["--fields", "Artist,title"],
             "a.lir\n  Artist:\n  Title: 月光\n"),
            ("Japanese captions", ["--fields", "作曲者,タイトル"],
             "a.lir\n  Composer: Bee\n  Title: 月光\n"),
        ]
        for case, options, expected in cases:
            with self.subTest(case):
                rc, out, err = self.run_tool("read", *options, "a.lir")
                self.assertEqual((rc, out.decode(), err), (0, expected, b""))

    def test_format_is_one_line_per_file(self):
        rc, out, err = self.run_tool("read", "--format", r"{file}\t{タイトル} / {composer}\\n",
                                     "a.lir", "b.lir")
        self.assertEqual((rc, err), (0, b""))
        # A tab inside a value stays escaped, so that each file is one line.
        self.assertEqual(out.decode(), "a.lir\t月光 / Bee\\n\nb.lir\t / Sea\\tx\\n\n")

    def test_bad_field_choice_is_usage(self):
        for verb, options in (("read", ["--fields", "Title,Bogus"]),
                              ("read", ["--format", "{Bogus}"]), ("read", ["--format", "{Title"]),
                              ("read", ["--format", "{Title}", "--json"]),
                              ("catalog", ["--fields", "Bogus"])):
            with self.subTest(options=options):
                rc, out, err = self.run_tool(verb, *options, "a.lir")
                self.assertEqual((rc, out), (2, b""))
                self.assertTrue(err.startswith(b"lirn-header: %s: " % verb.encode()), err)

    def test_fields_choose_the_json_keys_and_catalogue_columns(self):
        rc, out, err = self.run_tool("read", "--json", "--fields", "作曲者,Title", "a.lir")
        self.assertEqual((rc, err), (0, b""))
        self.assertEqual(out.decode(), '{"file": "a.lir", "fields": {"Composer": "Bee", '
                                       '"Title": "月光"}}\n')
        rc, out, err = self.run_tool("catalog", "--quiet", "--fields", "Composer,Artist",
                                     "a.lir", "b.lir")
        self.assertEqual((rc, err), (0, b""))
        self.assertEqual(out, b"\xef\xbb\xbffile,Composer,Artist\r\na.lir,Bee,\r\n"
                              b"b.lir,Sea\tx,\r\n")
        # Applied back, the columns left out stay as the files hold them (the block is written
        # in its canonical form, without empty entries).
        self.put(b"cat.csv", out.replace(b"Bee", b"Bea"))
        rc, _, err = self.run_tool("apply", "--quiet", "cat.csv")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.get(b"a.lir"),
                         b';*Title"' + cp932("月光") + b'"\r\n;*Composer"Bea"\r\n')


class JapaneseFieldNameTest(OutputTest):
    def test_captions_in_edits_and_catalogue_headers(self):
        self.put(b"a.lir", b"")
        rc, out, err = self.run_tool("write", "--set", "タイトル=月光", "--set", "作曲者=Bee",
                                     "--clear", "コメント", "a.lir")
        self.assertEqual(rc, 0, err)
        rc, out, err = self.run_tool("read", "--json", "a.lir")
        values = json.loads(out)["fields"]
        self.assertEqual((values["Title"], values["Composer"], values["Comment"]),
                         ("月光", "Bee", ""))
        self.put(b"cat.csv", "file,ジャンル,使用音源\r\na.lir,民謡,GS\r\n".encode())
        rc, out, err = self.run_tool("apply", "--quiet", "cat.csv")
        self.assertEqual(rc, 0, err)
        values = json.loads(self.run_tool("read", "--json", "a.lir")[1])["fields"]
        self.assertEqual((values["Genre"], values["MidiDevice"]), ("民謡", "GS"))


class ComposeEncodingTest(OutputTest):
    def test_pipe_and_forced_forms(self):
        line = ';*Title"月光"\r\n'
        # (case, options, stdout)
        cases = [
            ("a pipe gets code page 932", [], cp932(line)),
            ("--utf8", ["--utf8"], line.encode()),
            ("--cp932", ["--cp932"], cp932(line)),
        ]
        for case, options, expected in cases:
            with self.subTest(case):
                self.assertEqual(self.run_tool("compose", "--set", "Title=月光", *options),
                                 (0, expected, b""))
        rc, out, err = self.run_tool("compose", "--utf8", "--cp932")
        self.assertEqual((rc, out), (2, b""))

    def test_terminal_gets_utf8(self):
        for options, expected in (([], ';*Title"月光"\r\n'.encode()),
                                  (["--cp932"], cp932(';*Title"月光"\r\n'))):
            with self.subTest(options=options):
                pid, fd = pty.fork()
                if pid == 0:
                    os.execv(TOOL, [TOOL, "--settings", self.settings.decode(), "compose",
                                    "--set", "Title=月光"] + options)
                got = b""
                while True:
                    try:
                        chunk = os.read(fd, 4096)
                    except OSError:
                        break
                    if not chunk:
                        break
                    got += chunk
                _, status = os.waitpid(pid, 0)
                self.assertEqual(os.waitstatus_to_exitcode(status), 0)
                # The terminal turns LF into CR LF on output: compare without the CRs.
                self.assertEqual(got.replace(b"\r", b""), expected.replace(b"\r", b""))


class Cp932FileNameTest(OutputTest):
    NAME = cp932("月光") + b".lir"  # 8C 8E 8C F5: not UTF-8

    def test_text_output_shows_the_name_decoded(self):
        self.put(self.NAME, b';*Title"x"\r\n')
        rc, out, err = self.run_tool("read", self.NAME)
        self.assertEqual((rc, out, err), (0, "月光.lir\n  Title: x\n".encode(), b""))

    @unittest.skipUnless(shutil.which("jq"), "needs jq")
    def test_catalog_through_jq_to_apply(self):
        self.put(self.NAME, b';*Title"old"\r\n')
        rc, out, err = self.run_tool("catalog", "--json", "--quiet", ".")
        self.assertEqual((rc, err), (0, b""))
        edited = subprocess.run(["jq", "-c", '.fields.Title = "new"'], input=out,
                                stdout=subprocess.PIPE, check=True).stdout
        self.assertNotIn("\ufffd".encode(), edited)
        self.put(b"cat.jsonl", edited)
        rc, out, err = self.run_tool("apply", "--quiet", "cat.jsonl")
        self.assertEqual(rc, 0, err)
        self.assertEqual(self.get(self.NAME), b';*Title"new"\r\n')
        self.assertEqual(sorted(os.listdir(self.dir)), sorted([b"cat.jsonl", self.NAME]))

    def test_a_name_holding_a_stand_in_is_not_taken_for_another(self):
        # U+F0081 written in UTF-8, beside the name with the byte 0x81 it stands for elsewhere.
        names = [b"a\xf3\xb0\x82\x81.lir", b"a\x81.lir"]
        for form in (["--json"], []):
            with self.subTest(form=form):
                for i, name in enumerate(names):
                    self.put(name, b';*Title"old%d"\r\n' % i)
                rc, out, err = self.run_tool("catalog", "--quiet", *form, ".")
                self.assertEqual((rc, err), (0, b""))
                self.put(b"cat", out.replace(b"old", b"new"))
                rc, out, err = self.run_tool("apply", "--quiet", "cat")
                self.assertEqual(rc, 0, err)
                for i, name in enumerate(names):
                    self.assertEqual(self.get(name), b';*Title"new%d"\r\n' % i)

    def test_catalog_through_csv_to_apply(self):
        for encoding in ("utf8", "cp932"):
            with self.subTest(encoding=encoding):
                self.put(self.NAME, b';*Title"old"\r\n')
                rc, out, err = self.run_tool("catalog", "--quiet", "--encoding", encoding, ".")
                self.assertEqual((rc, err), (0, b""))
                if encoding == "utf8":
                    # UTF-8 text a spreadsheet opens and saves as it is, with no U+FFFD.
                    self.assertNotIn("\ufffd", out.decode("utf-8"))
                    out = out.decode("utf-8").encode("utf-8")
                self.put(b"cat.csv", out.replace(b",old,", b",new,"))
                rc, out, err = self.run_tool("apply", "--quiet", "--encoding", encoding,
                                             "cat.csv")
                self.assertEqual(rc, 0, err)
                self.assertEqual(self.get(self.NAME), b';*Title"new"\r\n')
                os.remove(os.path.join(self.dir, b"cat.csv"))


if __name__ == "__main__":
    TOOL = sys.argv.pop(1)
    unittest.main()

#!/usr/bin/env python3
"""lirn-header catalog, apply and check, tested from outside.

Run as: python3 test_batch.py PATH/TO/lirn-header

Every test works in a fresh temporary folder and passes --settings pointing into it. Checks are
on exact stdout and stderr bytes, exit codes, and the bytes and modification times of files.
The folder, file and run helpers are those of test_verbs.py beside this file.
"""

import csv
import io
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_verbs  # noqa: E402
from test_verbs import FIELDS, cp932, fields  # noqa: E402

# Files whose header a catalogue must carry through without losing a byte.
KEEP = {
    "plain.lir": b';*Title"Moonlight"\r\n;*Composer"Someone"\r\nA cdefg\r\n',
    # 0x80 and 0xFF are no characters of code page 932: shown as U+FFFD, kept as bytes.
    "invalid.lir": b';*Title"a\x80b"\r\n;*Comment"\xff"\r\nA c\r\n',
    # ED40 (an IBM extension chosen by NEC) is the character of FA5C and encodes back to FA5C.
    "duplicate.lir": b';*Title"\xed\x40"\r\nA c\r\n',
    # A comma, double quotes in an apostrophe value, a line break inside a value.
    "quoting.lir": b";*Title'a, \"b\"'\r\n;*Comment\"line\r\nnext\"\r\nA c\r\n",
    "stacked.lir": b';*Title"new"\r\n;*Title"old"\r\n;*Composer"c"\r\nA c\r\n',
    "none.txt": b"A cdefg\r\n",
    # A name in UTF-8 (曲) and one in code page 932 bytes (タ), as unpacked from a Windows archive.
    "\u66f2.lir": b';*Title"' + cp932("月光") + b'"\r\n',
    b"n\x83\x5e.lir": b';*Title"t"\r\n',
}

NOTHING_WRITTEN = b"lirn-header: nothing written: 1 bad row in cat.csv (--keep-going writes the other rows)\n"


def unchanged(count):
    """What apply prints on stdout about the files it leaves alone: nothing (they are counted in
    the summary line on stderr, which test_repeat.py checks)."""
    return b""


class BatchTest(test_verbs.ToolTest):
    def put_all(self, files):
        for name, data in files.items():
            path = os.path.join(os.fsencode(self.dir), os.fsencode(name))
            with open(path, "wb") as f:
                f.write(data)

    def assertFilesAre(self, files):
        for name, data in files.items():
            with open(os.path.join(os.fsencode(self.dir), os.fsencode(name)), "rb") as f:
                self.assertEqual(f.read(), data, name)

    def catalogue(self, *args):
        rc, out, err = self.run_tool("catalog", *args)
        self.assertEqual((rc, err), (0, b""))
        return out

    def rows(self, catalogue_bytes):
        """A UTF-8 CSV catalogue as lists of cells (bytes that are not UTF-8 escaped)."""
        text = catalogue_bytes.decode("utf-8-sig", errors="surrogateescape")
        return list(csv.reader(io.StringIO(text, newline="")))

    def csv_bytes(self, rows):
        out = io.StringIO(newline="")
        csv.writer(out, lineterminator="\r\n").writerows(rows)
        return b"\xef\xbb\xbf" + out.getvalue().encode("utf-8", errors="surrogateescape")

    def set_cell(self, rows, file, field, value):
        header = rows[0]
        for row in rows[1:]:
            if row[0] == file:
                row[header.index(field)] = value
                return
        self.fail("no row for " + file)


class CatalogTest(BatchTest):
    def setUp(self):
        super().setUp()
        os.makedirs(self.path("songs/sub"))
        self.put("songs/b.lir", b";*Title'Say \"hi\", all'\r\n;*Comment\"two\r\nlines\"\r\nA c\r\n")
        self.put("songs/A.TXT", b';*Composer"' + cp932("作曲家") + b'"\r\n;*Title"x\x80"\r\n')
        self.put("songs/c.doc", b';*Title"not listed"\r\n')
        self.put("songs/sub/d.lir", b';*Title"deep"\r\n')

    def test_csv_bytes(self):
        out = self.catalogue("songs")
        header = b"file," + ",".join(FIELDS).encode() + b"\r\n"
        a_txt = [b"songs/A.TXT", b"x\xef\xbf\xbd", b"", "作曲家".encode()] + [b""] * 13
        b_lir = [b"songs/b.lir", b'"Say ""hi"", all"'] + [b""] * 12 + [b'"two\r\nlines"'] + [b""] * 2
        self.assertEqual(out, b"\xef\xbb\xbf" + header + b",".join(a_txt) + b"\r\n" +
                         b",".join(b_lir) + b"\r\n")

    def test_cp932_holds_the_files_bytes(self):
        out = self.catalogue("--encoding", "cp932", "songs/A.TXT")
        header = b"file," + ",".join(FIELDS).encode() + b"\r\n"
        row = [b"songs/A.TXT", b"x\x80", b"", cp932("作曲家")] + [b""] * 13
        self.assertEqual(out, header + b",".join(row) + b"\r\n")

    # (arguments, the files listed, in this order)
    LISTINGS = [
        (["songs"], ["songs/A.TXT", "songs/b.lir"]),
        (["--recursive", "songs"], ["songs/A.TXT", "songs/b.lir", "songs/sub/d.lir"]),
        (["songs/c.doc", "songs"], ["songs/A.TXT", "songs/b.lir", "songs/c.doc"]),
        (["songs/b.lir", "songs/"], ["songs/A.TXT", "songs/b.lir"]),
        (["songs/sub", "songs/b.lir"], ["songs/b.lir", "songs/sub/d.lir"]),
    ]

    def test_which_files_and_their_order(self):
        for args, listed in self.LISTINGS:
            with self.subTest(args=args):
                rows = self.rows(self.catalogue(*args))
                self.assertEqual([row[0] for row in rows[1:]], listed)

    def test_json_lines_as_read(self):
        out = self.catalogue("--json", "songs")
        self.assertEqual(out, test_verbs.json_line(
            "songs/A.TXT", fields(Title="x\ufffd", Composer="作曲家")) + test_verbs.json_line(
            "songs/b.lir", fields(Title='Say "hi", all', Comment="two\r\nlines")))

    def test_missing_path(self):
        rc, out, err = self.run_tool("catalog", "ghost", "songs/sub")
        self.assertEqual(rc, 1)
        self.assertEqual(len(self.rows(out)), 2)
        message = "File ghost cannot be opened. (No such file or directory)".encode()
        self.assertEqual(err, b"lirn-header: " + message + b"\nlirn-header: 1 of 2 files failed:"
                         b"\n  " + message + b"\n")


class ApplyTest(BatchTest):
    def setUp(self):
        super().setUp()
        self.put_all(KEEP)

    def apply(self, catalogue_bytes, *args, name="cat.csv"):
        self.put(name, catalogue_bytes)
        return self.run_tool("apply", *args, name)

    # (form, catalog options, change to the catalogue's bytes, apply options)
    FORMS = [
        ("UTF-8 CSV", [], lambda b: b, []),
        ("UTF-8 CSV without byte-order mark", [], lambda b: b[3:], []),
        ("code page 932 CSV", ["--encoding", "cp932"], lambda b: b, ["--encoding", "cp932"]),
        ("JSON Lines", ["--json"], lambda b: b, []),
    ]

    def test_catalogue_then_apply_changes_nothing(self):
        names = [os.fsdecode(os.fsencode(n)) for n in KEEP]
        for form, options, change, apply_options in self.FORMS:
            with self.subTest(form=form):
                catalogue = change(self.catalogue(*options, *names))
                rc, out, err = self.apply(catalogue, *apply_options)
                self.assertEqual((rc, out, err), (0, unchanged(len(KEEP)), b""))
                self.assertFilesAre(KEEP)

    def test_edits_land_in_their_files_only(self):
        rows = self.rows(self.catalogue("."))
        self.set_cell(rows, "./invalid.lir", "Composer", "新")
        self.set_cell(rows, "./duplicate.lir", "Comment", "x")
        rc, out, err = self.apply(self.csv_bytes(rows))
        self.assertEqual((rc, out, err), (0, unchanged(len(KEEP) - 2), b""))
        expected = dict(KEEP)
        # The fields nobody edited keep their bytes: 0x80, 0xFF and ED40 included.
        expected["invalid.lir"] = (b';*Title"a\x80b"\r\n;*Composer"' + cp932("新") +
                                   b'"\r\n;*Comment"\xff"\r\nA c\r\n')
        expected["duplicate.lir"] = b';*Title"\xed\x40"\r\n;*Comment"x"\r\nA c\r\n'
        self.assertFilesAre(expected)

    def test_code_page_932_cells_are_bytes(self):
        catalogue = self.catalogue("--encoding", "cp932", "plain.lir")
        edited = catalogue.replace(b"Moonlight", cp932("新曲") + b"\x80")
        rc, out, err = self.apply(edited, "--encoding", "cp932")
        self.assertEqual((rc, out, err), (0, b"", b""))
        self.assertFilesAre({"plain.lir": b';*Title"' + cp932("新曲") + b'\x80"\r\n;*Composer'
                             b'"Someone"\r\nA cdefg\r\n'})

    def test_json_escapes_are_bytes(self):
        catalogue = (b'{"file": "plain.lir", "fields": {"Comment": "x\\udc80", "title": '
                     b'"Moonlight"}}\n')
        rc, out, err = self.apply(catalogue, name="cat.jsonl")
        self.assertEqual((rc, out, err), (0, b"", b""))
        self.assertFilesAre({"plain.lir": b';*Title"Moonlight"\r\n;*Composer"Someone"\r\n'
                             b';*Comment"x\x80"\r\nA cdefg\r\n'})

    def test_catalogue_from_standard_input(self):
        import subprocess
        done = subprocess.run([test_verbs.TOOL, "--settings", self.settings, "apply", "-"],
                              cwd=self.dir, input=b"file,Title\r\nnone.txt,t\r\n",
                              capture_output=True, timeout=60)
        self.assertEqual((done.returncode, done.stdout, test_verbs.without_counts(done.stderr)),
                         (0, b"", b""))
        self.assertFilesAre({"none.txt": b';*Title"t"\r\n' + KEEP["none.txt"]})

    # (form, catalogue, the fields of each file afterwards)
    EVERY_ROW = [
        ("CSV: an empty cell takes the * value, a filled one wins",
         "cat.csv", b"file,Lirndby,Comment\r\n*,Me,\r\nplain.lir,,own\r\nstacked.lir,Bob,\r\n",
         {"plain.lir": fields(Title="Moonlight", Composer="Someone", Lirndby="Me", Comment="own"),
          "stacked.lir": fields(Title="new", Composer="c", Lirndby="Bob")}),
        ("CSV: the * row may come last",
         "cat.csv", b"file,Genre\r\nnone.txt,\r\n*,Pop\r\n", {"none.txt": fields(Genre="Pop")}),
        ("JSON: a row's own value wins, even an empty one",
         "cat.jsonl", b'{"file": "*", "fields": {"Comment": "all", "Genre": "Pop"}}\n'
                      b'{"file": "none.txt", "fields": {"Comment": ""}}\n',
         {"none.txt": fields(Genre="Pop")}),
    ]

    def test_every_row(self):
        for case, name, catalogue, expected in self.EVERY_ROW:
            with self.subTest(case=case):
                self.put_all(KEEP)
                rc, out, err = self.apply(catalogue, name=name)
                self.assertEqual((rc, err), (0, b""))
                for file, values in expected.items():
                    self.assertEqual(self.read_json(file), values, file)

    # (file, its bytes, after apply --stack with Title=x, after apply with Title=x)
    REPLACE = [
        ("block.lir", b';*Title"old"\r\n;*Composer"c"\r\nA cde\r\n;*Comment"below"\r\n',
         b';*Title"x"\r\n;*Composer"c"\r\n;*Comment"below"\r\n;*Title"old"\r\n;*Composer"c"\r\n'
         b'A cde\r\n;*Comment"below"\r\n',
         b';*Title"x"\r\n;*Composer"c"\r\n;*Comment"below"\r\nA cde\r\n;*Comment"below"\r\n'),
        ("music.lir", b'A cde\n;*Title"t"',
         b';*Title"x"\r\nA cde\r\n;*Title"t"', b';*Title"x"\r\nA cde\r\n;*Title"t"'),
        ("double.lir", b';*Title"new"\r\n;*Composer"c"\r\n;*Title"old"\r\n;*Genre\'Pop\'\r\nA\r\n',
         b';*Title"x"\r\n;*Composer"c"\r\n;*Genre"Pop"\r\n;*Title"new"\r\n;*Composer"c"\r\n'
         b';*Title"old"\r\n;*Genre\'Pop\'\r\nA\r\n',
         b';*Title"x"\r\n;*Composer"c"\r\n;*Genre"Pop"\r\nA\r\n'),
    ]

    def test_replace(self):
        catalogue = b"file,Title\r\n" + b"".join(b"%s,x\r\n" % f.encode() for f, *_ in self.REPLACE)
        for options, column in ((["--stack"], 2), ([], 3), (["--replace"], 3)):
            with self.subTest(options=options):
                self.put_all({case[0]: case[1] for case in self.REPLACE})
                rc, out, err = self.apply(catalogue, *options)
                self.assertEqual((rc, out, err), (0, b"", b""))
                self.assertFilesAre({case[0]: case[column] for case in self.REPLACE})

    def test_dry_run_touches_nothing(self):
        os.utime(self.path("plain.lir"), ns=(10**18, 10**18))
        before = self.snapshot(*[n for n in KEEP if isinstance(n, str)])
        catalogue = b"file,Title,Comment\r\nplain.lir,Sun,\r\nnone.txt,,\r\nstacked.lir,new,\r\n"
        for options in (["--dry-run"], ["--dry-run", "--replace", "--backup"]):
            with self.subTest(options=options):
                rc, out, err = self.apply(catalogue, *options)
                self.assertEqual((rc, err), (0, b""))
                self.assertEqual(out, b'plain.lir\n  Title: "Moonlight" -> "Sun"\n'
                                      b'none.txt: no field changes\n'
                                      b'stacked.lir: no field changes\n')
                self.assertEqual(self.snapshot(*before), before)
                self.assertFalse(os.path.exists(self.path("plain.lir.bak")))

    def test_backup_and_modification_time(self):
        os.utime(self.path("plain.lir"), ns=(10**18, 10**18))
        rc, out, err = self.apply(b"file,Title\r\nplain.lir,Sun\r\n", "--backup", "--preserve-mtime")
        self.assertEqual((rc, out, err), (0, b"", b""))
        self.assertEqual(self.get("plain.lir.bak"), KEEP["plain.lir"])
        self.assertEqual(os.stat(self.path("plain.lir")).st_mtime_ns, 10**18)
        self.assertTrue(self.get("plain.lir").startswith(b';*Title"Sun"\r\n'))

    # (case, catalogue, stderr): each refuses the whole catalogue and touches no file.
    BAD = [
        ("unbalanced quotes", b'file,Title\r\nnone.txt,t\r\nplain.lir,"abc\r\nstacked.lir,x\r\n',
         b"lirn-header: cat.csv:3: the quoted cell opened on line 3 is never closed\n" +
         NOTHING_WRITTEN),
        ("wrong number of cells after a row of two lines",
         b'file,Comment\r\nnone.txt,"a\r\nb"\r\nplain.lir,x,y\r\n',
         b"lirn-header: cat.csv:4: 3 cells where the header row has 2\n" + NOTHING_WRITTEN),
        ("a quote inside a plain cell", b'file,Title\r\nnone.txt,t\r\nplain.lir,a"b\r\n',
         b"lirn-header: cat.csv:3: a double quote inside a cell that does not start with one\n" +
         NOTHING_WRITTEN),
        ("text after a closing quote", b'file,Title\r\nplain.lir,"a"b\r\nnone.txt,t\r\n',
         b"lirn-header: cat.csv:2: text after the closing quote of a cell\n" + NOTHING_WRITTEN),
        ("a character code page 932 cannot hold", "file,Title\r\nnone.txt,t\r\nplain.lir,a😀\r\n"
         .encode(), "lirn-header: cat.csv:3: plain.lir: Title: U+1F600 (😀) cannot be written in "
         "code page 932\n".encode() + NOTHING_WRITTEN),
        # The cell still shows U+FFFD for the byte 0x80 but no longer reads as the file's value:
        # there is no telling which byte to write.
        ("an edited cell holding U+FFFD", "file,Title\r\ninvalid.lir,a\ufffdbc\r\n".encode(),
         "lirn-header: cat.csv:2: invalid.lir: Title: U+FFFD cannot be written in code page 932 "
         "(or the value is not valid UTF-8)\n".encode() + NOTHING_WRITTEN),
        ("a missing file", b"file,Title\r\nnone.txt,t\r\nghost.lir,x\r\n",
         "lirn-header: cat.csv:3: File ghost.lir cannot be opened. (No such file or directory)\n"
         .encode() + NOTHING_WRITTEN),
        ("every bad row is named", b"file,Title\r\nghost.lir,x\r\nnone.txt,t\r\nplain.lir,a,b\r\n",
         "lirn-header: cat.csv:2: File ghost.lir cannot be opened. (No such file or directory)\n"
         "lirn-header: cat.csv:4: 3 cells where the header row has 2\n".encode() +
         NOTHING_WRITTEN.replace(b"1 bad row", b"2 bad rows")),
        ("no file column", b"Title\r\nx\r\n",
         b'lirn-header: cat.csv:1: the header row has no column "file"\n'),
        ("a column twice", b"file,Title,title\r\nnone.txt,x,y\r\n",
         b'lirn-header: cat.csv:1: the column "Title" stands twice\n'),
        ("an unknown column", b"file,Titel\r\nnone.txt,x\r\n",
         b'lirn-header: cat.csv:1: unknown column: unknown field "Titel" (the fields are ' +
         ", ".join(FIELDS).encode() + b")\n"),
    ]

    def test_bad_catalogues_write_nothing(self):
        for case, catalogue, message in self.BAD:
            with self.subTest(case=case):
                before = self.snapshot("none.txt", "plain.lir", "stacked.lir", "invalid.lir")
                rc, out, err = self.apply(catalogue)
                self.assertEqual((rc, out, err), (2, b"", message))
                self.assertEqual(self.snapshot(*before), before)

    def test_bad_json_lines_name_their_line(self):
        catalogue = (b'{"file": "none.txt", "fields": {"Title": "t"}}\n\n'
                     b'{"file": "plain.lir", "fields": {"Titel": "x"}}\n'
                     b'{"file": "plain.lir", "fields": {"Title": 3}}\n'
                     b'{"file": "plain.lir", "fields": {"Title": "x"}\n')
        rc, out, err = self.apply(catalogue, name="c.jsonl")
        self.assertEqual((rc, out), (2, b""))
        lines = err.decode().splitlines()
        self.assertEqual(len(lines), 4, err)
        self.assertTrue(lines[0].startswith('lirn-header: c.jsonl:3: unknown field "Titel"'), err)
        self.assertEqual(lines[1], "lirn-header: c.jsonl:4: Title: the value is not a string")
        self.assertTrue(lines[2].startswith("lirn-header: c.jsonl:5: not valid JSON: "), err)
        self.assertFilesAre(KEEP)

    def test_keep_going_writes_the_good_rows(self):
        catalogue = "file,Title\r\nghost.lir,x\r\nnone.txt,t\r\nplain.lir,😀\r\n".encode()
        rc, out, err = self.apply(catalogue, "--keep-going")
        self.assertEqual((rc, out), (1, b""))
        missing = "cat.csv:2: File ghost.lir cannot be opened. (No such file or directory)".encode()
        unencodable = "cat.csv:4: plain.lir: Title: U+1F600 (😀) cannot be written in code page " \
                      "932".encode()
        self.assertEqual(err, b"lirn-header: " + missing + b"\nlirn-header: " + unencodable +
                         b"\nlirn-header: 2 of 3 files failed:\n  " + missing + b"\n  " +
                         unencodable + b"\n")
        expected = dict(KEEP)
        expected["none.txt"] = b';*Title"t"\r\n' + KEEP["none.txt"]
        self.assertFilesAre(expected)

    def test_bad_every_row_stops_even_with_keep_going(self):
        rc, out, err = self.apply(b"file,Title\r\n*,a,b\r\nnone.txt,t\r\n", "--keep-going")
        self.assertEqual((rc, out), (2, b""))
        self.assertEqual(err, b"lirn-header: cat.csv:2: 3 cells where the header row has 2 "
                              b"(in the * row: nothing written)\n")
        self.assertFilesAre(KEEP)


class CheckTest(BatchTest):
    # (case, file bytes, the findings printed for f.lir). The apostrophe line below is what the
    # composer writes for the value a"b'c.
    CASES = [
        ("a clean header", b';*Title"t"\r\n;*Comment\'say "hi"\'\r\nA c*2 "x"\r\n\x1a', []),
        ("a field named twice", b';*Title"new"\r\n;*Composer"c"\r\n;*title"old"\r\n',
         ["3: Title is named again: the entry on line 1 wins and this one is passed over"]),
        ("CR and LF alone end lines too", b';*Title"a"\r;*Title"b"\n;*Title"c"',
         ["2: Title is named again: the entry on line 1 wins and this one is passed over",
          "3: Title is named again: the entry on line 1 wins and this one is passed over"]),
        ("a key without a quote on its line", b';*Title\r\n;*Composer"c"\r\n',
         ["1: Title has no quote on its line: its value is taken from line 2"]),
        ("a key at the end", b';*Title"t"\r\n;*Comment',
         ["2: Comment has no quote after it: its value is empty"]),
        ("a value never closed hides what follows",
         b';*Title"t"\r\n;*Comment\'abc\r\n;*Title"x"\r\n;*Titel"y"\r\n',
         ["2: the value of Comment is never closed: it runs to the end of the file"]),
        ("a value with both quote characters", b';*Title\'a"b\'c\'\r\n;*Comment"it\'s"\r\n',
         ["1: the value of Title holds both quote characters: it is read only up to the "
          "apostrophe inside it"]),
        ("a line that looks like an entry",
         b';*Titel"x"\r\n;* Title"y"\r\n  ;**Comentt\'z\'\r\n;*Titles"t"\r\n;**Genre"g"\r\n'
         b';*notes without quotes\r\n; plain "comment"\r\n',
         ['1: ";*Titel" is no key: this line is not read as a header entry',
          '2: ";* Title" is no key (a blank follows the asterisk): this line is not read as a '
          'header entry',
          '3: ";**Comentt" is no key: this line is not read as a header entry']),
        ("a byte 0x1A before the end", b';*Title"t"\r\nA c\x1a;*Composer"c"\r\n',
         ["2: a byte 0x1A ends the text here: the 15 bytes after it are never read"]),
        ("UTF-8 byte-order mark", b'\xef\xbb\xbf;*Title"t"\r\n',
         ["1: the file is no code page 932 text: it starts with a UTF-8 byte-order mark: it is "
          "UTF-8, not code page 932"]),
        ("UTF-16 byte-order mark", ';*Title"t"\r\n'.encode("utf-16"),
         ["1: the file is no code page 932 text: it starts with a UTF-16 byte-order mark: it is "
          "UTF-16, not code page 932"]),
        ("UTF-8 text, findings around it in line order",
         b';*Title"a"\r\n;*Title"b"\r\n;*Comment"' + "月光".encode() + b'"\r\n;*Title"c"\r\n',
         ["2: Title is named again: the entry on line 1 wins and this one is passed over",
          "3: the text looks like UTF-8, not code page 932: from this line on its characters "
          "read as mojibake",
          "4: Title is named again: the entry on line 1 wins and this one is passed over"]),
        ("code page 932 text is clean", b';*Title"' + cp932("月光") + b'"\r\n', []),
        ("a value closed on a later line swallows the entries between",
         b';*Comment"note\r\n;*Genre\'g\'\r\nplain\r\n;*' + cp932("作曲") + b'"c"\r\n',
         ["1: the value of Comment is closed only on line 4: it swallows the entries on lines "
          "2\u20134, which are read as part of it"]),
        ("a value on two lines with no entry in it is clean",
         b';*Comment"line one\r\nline two"\r\n;*Title"t"\r\n', []),
    ]

    def test_findings(self):
        for case, data, findings in self.CASES:
            with self.subTest(case=case):
                self.put("f.lir", data)
                rc, out, err = self.run_tool("check", "f.lir")
                self.assertEqual((rc, err), (1 if findings else 0, b""))
                self.assertEqual(out, "".join("f.lir:%s\n" % f for f in findings).encode())

    def test_json_and_several_files(self):
        self.put("clean.lir", b';*Title"t"\r\n')
        self.put("twice.lir", b';*Title"a"\r\n;*Genre\r\n"g"\r\n;*Title"b"\r\n')
        rc, out, err = self.run_tool("check", "--json", "clean.lir", "twice.lir")
        self.assertEqual((rc, err), (1, b""))
        self.assertEqual([json.loads(line) for line in out.splitlines()], [
            {"file": "clean.lir", "findings": []},
            {"file": "twice.lir", "findings": [
                {"line": 2, "kind": "no-quote-on-line", "field": "Genre",
                 "message": "Genre has no quote on its line: its value is taken from line 3"},
                {"line": 4, "kind": "repeated-field", "field": "Title",
                 "message": "Title is named again: the entry on line 1 wins and this one is "
                            "passed over"}]}])

    def test_a_file_that_cannot_be_read(self):
        self.put("clean.lir", b';*Title"t"\r\n')
        rc, out, err = self.run_tool("check", "ghost.lir", "clean.lir")
        self.assertEqual((rc, out), (2, b""))
        message = "File ghost.lir cannot be opened. (No such file or directory)".encode()
        self.assertEqual(err, b"lirn-header: " + message + b"\nlirn-header: 1 of 2 files failed:"
                         b"\n  " + message + b"\n")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_batch.py PATH/TO/lirn-header [unittest options]")
    test_verbs.TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()

#!/usr/bin/env python3
"""lirn-header under faults from outside: read errors, kills, concurrent runs, a full disk.

Run as: python3 test_faults.py PATH/TO/lirn-header

Faults are made without changing the tool: strace injects an error or a signal into one system
call, a second run or an appender works on the same files at the same time, a small tmpfs runs
out of space. Tests that need strace skip when it is missing; the full-disk test skips when a
tmpfs cannot be mounted (not root). Every run has a time bound, so a hang fails.
"""

import fcntl
import os
import re
import shutil
import subprocess
import sys
import threading
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_verbs  # noqa: E402

TIME_BOUND = 120
STRACE = shutil.which("strace")
HEADER = b';*Title"Old"\r\n;*Composer"Someone"\r\n;*Comment"kept"\r\n'


def music(size):
    """About `size` bytes of music lines."""
    line = b"A t120 v13 o4 l8 cdefgab>c<bagfedc r4 [cegb]2 \r\n"
    return line * (size // len(line) + 1)


def leftovers(folder):
    """Hidden files the writer may leave beside a data file (.NAME.lhp-...)."""
    return sorted(name for name in os.listdir(folder) if re.match(r"\..*\.lhp-", name))


class FaultTest(test_verbs.ToolTest):
    def tool_argv(self, *args):
        return [test_verbs.TOOL, "--settings", self.settings] + list(args)

    def run_argv(self, argv, env=None):
        done = subprocess.run(argv, cwd=self.dir, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=TIME_BOUND, env=env)
        return done.returncode, done.stdout, done.stderr

    def under_strace(self, strace_args, *args):
        # LeakSanitizer cannot work under ptrace and would turn every exit code into 1 in a
        # sanitizer build; the leak check of these runs is left to the other tests.
        options = os.environ.get("ASAN_OPTIONS", "")
        env = dict(os.environ, ASAN_OPTIONS=(options + ":" if options else "") + "detect_leaks=0")
        return self.run_argv([STRACE, "-f", "-qq", "-o", "/dev/null"] + strace_args +
                             self.tool_argv(*args), env)


@unittest.skipUnless(STRACE, "strace is not installed")
class ReadErrorTest(FaultTest):
    """An EIO on the first read of the data file is an error, never the end of the file."""

    CASES = [
        # (verb and options; the data file is appended, or named by the catalogue)
        ["read"],
        ["read", "--json"],
        ["check"],
        ["catalog"],
        ["catalog", "--json"],
        ["write", "--replace", "--set", "Title=New"],
        ["write", "--set", "Title=New"],
        # apply refuses the whole catalogue (exit 2) when a row cannot be done; check, as grep,
        # gives 2 for a file it could not read.
        ["apply", "catalogue.csv"],
    ]

    def test_read_error_fails_the_file(self):
        data = HEADER + music(4096)
        for args in self.CASES:
            with self.subTest(args=args):
                target = self.put("a.lir", data)
                self.put("catalogue.csv", b"file,Title\r\na.lir,New\r\n")
                operands = [] if args[0] == "apply" else ["a.lir"]
                rc, out, err = self.under_strace(
                    ["-e", "trace=read", "-P", target, "-e", "inject=read:error=EIO:when=1"],
                    *(args + operands))
                self.assertEqual(rc, 2 if args[0] in ("apply", "check") else 1, err)
                self.assertIn(b"a.lir", err)
                self.assertIn(b"Input/output error", err)
                self.assertTrue(self.get("a.lir") == data, "a.lir changed")
                # Nothing read from the file reaches stdout: no empty header, no catalogue row.
                self.assertNotIn(b"a.lir", out)
                self.assertNotIn(b"Old", out)
                self.assertEqual(leftovers(self.dir), [])


@unittest.skipUnless(STRACE, "strace is not installed")
class InterruptedInPlaceTest(FaultTest):
    """A hard-linked file is written in place; a kill part way is mended by the next run."""

    def test_kill_during_in_place_write_is_mended_by_read(self):
        old = HEADER + music(6 << 20)
        new = old.replace(b';*Title"Old"', b';*Title"New"', 1)
        interrupted = 0
        # The n-th write to the file gets SIGKILL: the first, early, middle and late ones.
        for when in (1, 2, 3, 8, 30, 90):
            with self.subTest(when=when):
                if os.path.exists(self.path("link.lir")):
                    os.unlink(self.path("link.lir"))
                target = self.put("a.lir", old)
                os.link(target, self.path("link.lir"))
                self.under_strace(["-e", "trace=write", "-P", target, "-e",
                                   "inject=write:signal=SIGKILL:when=%d" % when],
                                  "write", "--replace", "--set", "Title=New", "a.lir")
                copy_left = leftovers(self.dir) != []
                killed_part_way = copy_left or self.get("a.lir") not in (old, new)
                interrupted += killed_part_way
                rc, out, err = self.run_tool("read", "a.lir")
                self.assertEqual(rc, 0, err)
                after = self.get("a.lir")
                self.assertTrue(after in (old, new), "neither the old nor the new text")
                self.assertIn((b"Title: New" if after == new else b"Title: Old"), out)
                self.assertTrue(self.get("link.lir") == after, "the link differs")
                self.assertEqual(leftovers(self.dir), [])
                if copy_left:
                    self.assertIn(b"interrupted write", err)
        # The kills must have hit the write at least once, or this test showed nothing.
        self.assertGreater(interrupted, 0)


class ConcurrentRunTest(FaultTest):
    COUNT = 200

    def make_files(self):
        names = ["f%03d.lir" % i for i in range(self.COUNT)]
        for name in names:
            self.put(name, b"music line\r\n")
        return names

    def start(self, *args):
        return subprocess.Popen(self.tool_argv(*args), cwd=self.dir, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def test_two_runs_keep_both_edits_or_report(self):
        names = self.make_files()
        runs = {b'Title"T"': self.start("write", "--set", "Title=T", *names),
                b'Composer"C"': self.start("write", "--set", "Composer=C", *names)}
        results = {edit: run.communicate(timeout=TIME_BOUND) + (run.returncode,)
                   for edit, run in runs.items()}
        for name in names:
            data = self.get(name)
            self.assertTrue(data.endswith(b"music line\r\n"), name)
            for edit, (out, err, rc) in results.items():
                if edit not in data:
                    # Only a run that said so may have left a file without its edit.
                    self.assertEqual(rc, 1, name)
                    self.assertIn(name.encode(), err)
        self.assertEqual(leftovers(self.dir), [])

    def test_line_appended_during_a_run_is_never_lost(self):
        # A cooperating editor: it appends under the same advisory lock the tool takes, to the
        # file the name leads to once it holds the lock. Appends between the tool's read and
        # its lock change the file the tool read; the tool must notice and leave it alone.
        names = self.make_files()
        appended = {name: [] for name in names}
        run = self.start("write", "--set", "Title=T", *names)
        done = threading.Event()

        def append_one(name, line):
            path = self.path(name)
            while True:
                with open(path, "ab") as f:
                    fcntl.flock(f, fcntl.LOCK_EX)
                    if os.fstat(f.fileno()).st_ino != os.stat(path).st_ino:
                        continue  # renamed over while waiting: append to the new file
                    f.write(line)
                    return

        def appender():
            counter = 0
            while not done.is_set():
                for name in names:
                    line = b"appended %d\r\n" % counter
                    counter += 1
                    append_one(name, line)
                    appended[name].append(line)
                    if done.is_set():
                        return

        thread = threading.Thread(target=appender)
        thread.start()
        try:
            out, err = run.communicate(timeout=TIME_BOUND)
        finally:
            done.set()
            thread.join()
        for name in names:
            data = self.get(name)
            for line in appended[name]:
                self.assertIn(line, data, name)
            if b'Title"T"' not in data:
                self.assertEqual(run.returncode, 1, name)
                self.assertIn(name.encode(), err)


class FullDiskTest(FaultTest):
    """ENOSPC part way through a batch: each file that fits alone is written."""

    def setUp(self):
        super().setUp()
        self.mount = os.path.join(self.dir, "small")
        os.mkdir(self.mount)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", self.mount],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if done.returncode != 0:
            self.skipTest("cannot mount a tmpfs here (needs root)")
        self.mounted = True

    def tearDown(self):
        if getattr(self, "mounted", False):
            subprocess.run(["umount", "-l", self.mount])
        super().tearDown()

    def test_enospc_mid_batch(self):
        small = HEADER + music(200 << 10)
        large = HEADER + music(1500 << 10)
        names = ["s%d.lir" % i for i in range(10)]
        for name in names:
            self.put(os.path.join("small", name), small)
        self.put("small/large.lir", large)
        # About 0.4 MiB is left: each small file fits alone, the large one never does.
        args = ["write", "--replace", "--set", "Title=New"]
        rc, out, err = self.run_tool(*args, *["small/" + n for n in names[:5]],
                                     "small/large.lir", *["small/" + n for n in names[5:]])
        self.assertEqual(rc, 1, err)
        self.assertIn(b"large.lir", err)
        self.assertIn(b"No space left on device", err)
        for name in names:
            self.assertTrue(self.get(os.path.join("small", name)) ==
                            small.replace(b'"Old"', b'"New"', 1), name)
            self.assertNotIn(name.encode(), err)
        self.assertTrue(self.get("small/large.lir") == large, "large.lir changed")
        self.assertEqual(leftovers(self.mount), [])


@unittest.skipUnless(STRACE, "strace is not installed")
class KilledBatchTest(FaultTest):
    """Kills during a normal batch leave no hidden file once the next run is over."""

    def test_no_hidden_files_after_the_next_run(self):
        names = ["f%02d.lir" % i for i in range(40)]
        for when in (1, 5, 20, 39, 60):
            with self.subTest(when=when):
                for name in names:
                    self.put(name, HEADER + music(8 << 10))
                self.under_strace(["-e", "trace=write,fsync,renameat,renameat2,linkat", "-e",
                                   "inject=write,fsync,renameat,renameat2,linkat:"
                                   "signal=SIGKILL:when=%d" % when],
                                  "write", "--set", "Title=Killed", *names)
                rc, out, err = self.run_tool("write", "--set", "Composer=Next", *names)
                self.assertEqual(rc, 0, err)
                self.assertEqual(leftovers(self.dir), [])
                for name in names:
                    data = self.get(name)
                    self.assertIn(b'Composer"Next"', data, name)
                    self.assertIn(b'Comment"kept"', data, name)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_faults.py PATH/TO/lirn-header [unittest options]")
    test_verbs.TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()

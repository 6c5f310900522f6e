#!/usr/bin/env python3
"""lirn-header in the user's language, and its help, tested from outside.

Run as: python3 test_language.py PATH/TO/lirn-header

The language follows the locale as glibc chooses it (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG;
LANGUAGE counts only outside the C locale). The Japanese cases need the ja_JP.UTF-8 locale: it
is generated with localedef when it is missing and the test runs as root (the locales package
provides its sources), else they are skipped with a message saying so.

The help's examples are run as a user would type them, in a folder of songs, so that an example
that stops working fails here.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_verbs  # noqa: E402

TIME_BOUND = 60
JAPANESE = "ja_JP.UTF-8"
VERBS = ["read", "compose", "write", "profile", "catalog", "apply", "check", "restore"]


def have_locale(name):
    listed = subprocess.run(["locale", "-a"], stdout=subprocess.PIPE, text=True).stdout.split()
    wanted = name.lower().replace("-", "")
    return any(entry.lower().replace("-", "") == wanted for entry in listed)


def japanese_locale_missing():
    """None when ja_JP.UTF-8 can be used (generating it if need be), else why not."""
    if have_locale(JAPANESE):
        return None
    if os.geteuid() != 0:
        return "the locale %s is missing and only root can generate it" % JAPANESE
    done = subprocess.run(["localedef", "-i", "ja_JP", "-f", "UTF-8", JAPANESE],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0 or not have_locale(JAPANESE):
        return "localedef could not generate %s: %s" % (JAPANESE, done.stdout.strip())
    return None


MISSING = None


def setUpModule():
    global MISSING
    MISSING = japanese_locale_missing()


class LanguageTest(test_verbs.ToolTest):
    def run_in(self, locale_env, *args, cwd=None):
        """The tool under exactly the locale variables given (none inherited)."""
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.dir}
        env.update(locale_env)
        done = subprocess.run([test_verbs.TOOL, "--settings", self.settings] + list(args),
                              cwd=cwd or self.dir, env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=TIME_BOUND)
        return done.returncode, done.stdout.decode(), done.stderr.decode()

    def needs_japanese(self):
        if MISSING:
            self.skipTest(MISSING)


class MessagesTest(LanguageTest):
    ENGLISH = "lirn-header: File ghost.lir cannot be opened. (No such file or directory)\n"
    JAPANESE_START = "lirn-header: ファイル ghost.lir は開けません. ("

    def test_the_locale_chooses_one_language_per_message(self):
        # (locale variables, Japanese?)
        cases = [
            ({"LANG": JAPANESE}, True),
            ({"LC_ALL": JAPANESE, "LANG": "C.UTF-8"}, True),
            ({"LC_MESSAGES": JAPANESE}, True),
            ({"LANGUAGE": "ja", "LANG": JAPANESE}, True),
            ({"LANGUAGE": "ja", "LANG": "C.UTF-8"}, True),
            ({"LANG": "C.UTF-8"}, False),
            ({"LANG": "en_US.UTF-8"}, False),
            ({}, False),
            # LC_MESSAGES outranks LANG, LC_ALL outranks both.
            ({"LANG": JAPANESE, "LC_MESSAGES": "C.UTF-8"}, False),
            ({"LANG": JAPANESE, "LC_ALL": "C.UTF-8"}, False),
            # LANGUAGE first, but no English catalogue: the text in the source.
            ({"LANGUAGE": "en", "LANG": JAPANESE}, False),
            # glibc ignores LANGUAGE in the C locale.
            ({"LANGUAGE": "ja", "LANG": "C"}, False),
        ]
        for env, japanese in cases:
            with self.subTest(env=env):
                if japanese or JAPANESE in env.values():
                    self.needs_japanese()
                rc, out, err = self.run_in(env, "read", "ghost.lir")
                self.assertEqual((rc, out), (1, ""))
                if not japanese:
                    self.assertEqual(err, self.ENGLISH)
                    continue
                self.assertTrue(err.startswith(self.JAPANESE_START), err)
                # The system's reason is Japanese too: no English word in the line.
                self.assertIsNone(re.search("[A-Za-z]{3,}", err[len(self.JAPANESE_START):]), err)

    def test_cannot_create_is_the_windows_text_in_japanese(self):
        self.needs_japanese()
        rc, out, err = self.run_in({"LANG": JAPANESE}, "write", "--create", "--set",
                                   "Title=T", "no/such/folder.lir")
        self.assertEqual(rc, 1)
        self.assertIn("ファイル no/such/folder.lir を作成できません. (", err)
        rc, out, err = self.run_in({"LANG": "C.UTF-8"}, "write", "--create", "--set",
                                   "Title=T", "no/such/folder.lir")
        self.assertEqual(rc, 1)
        self.assertIn("File no/such/folder.lir cannot be created. (", err)

    def test_command_line_mistakes_in_both_languages(self):
        # (arguments, English, Japanese): CLI11's own failures, said again.
        cases = [
            (["read", "--bogus", "a.lir"], "unexpected argument: --bogus", "余分な引数です: --bogus"),
            (["write", "--set"], "--set needs a value", "--set には値が必要です"),
            (["frobnicate"], 'unknown verb "frobnicate"', "不明な動詞です: frobnicate"),
            (["help", "frobnicate"], 'unknown verb "frobnicate"', "不明な動詞です: frobnicate"),
        ]
        for args, english, japanese in cases:
            with self.subTest(args=args):
                rc, out, err = self.run_in({"LANG": "C.UTF-8"}, *args)
                self.assertEqual((rc, out), (2, ""))
                self.assertIn(english, err)
                self.needs_japanese()
                rc, out, err = self.run_in({"LANG": JAPANESE}, *args)
                self.assertEqual((rc, out), (2, ""))
                self.assertIn(japanese, err)
                self.assertNotIn(english, err)


class HelpTest(LanguageTest):
    def help_texts(self, env, verb):
        """The verb's help through --help, -h and help VERB, which must agree."""
        texts = []
        for args in ([verb, "--help"], [verb, "-h"], ["help", verb]):
            rc, out, err = self.run_in(env, *args)
            self.assertEqual((rc, err), (0, ""), args)
            texts.append(out)
        self.assertEqual(texts[0], texts[1])
        self.assertEqual(texts[0], texts[2])
        return texts[0]

    def test_each_verb_has_its_own_help_with_examples(self):
        for verb in VERBS:
            with self.subTest(verb=verb):
                text = self.help_texts({"LANG": "C.UTF-8"}, verb)
                self.assertTrue(text.startswith("The ") or text.split("\n")[0].endswith("."),
                                text)
                self.assertIn("Usage: lirn-header %s " % verb, text)
                examples = re.findall(r"^  lirn-header .*$", text, re.M)
                self.assertGreaterEqual(len(examples), 2, text)
                for example in examples:
                    self.assertIn(" %s " % verb, example + " ")
                self.assertIn("\nExamples:\n", text)

    def test_the_whole_help_is_japanese_in_a_japanese_locale(self):
        self.needs_japanese()
        english_words = ["Usage", "Options", "OPTIONS", "Positionals", "Examples", "REQUIRED",
                         "show this", "Verbs"]
        for verb in VERBS:
            with self.subTest(verb=verb):
                text = self.help_texts({"LANG": JAPANESE}, verb)
                self.assertIn("使い方: lirn-header %s " % verb, text)
                self.assertIn("\n例:\n", text)
                for word in english_words:
                    self.assertNotIn(word, text)
                # Every line of prose holds Japanese; only names, options and commands do not.
                english = self.help_texts({"LANG": "C.UTF-8"}, verb)
                self.assertEqual(re.findall(r"^  lirn-header .*$", text, re.M),
                                 re.findall(r"^  lirn-header .*$", english, re.M))
        rc, out, err = self.run_in({"LANG": JAPANESE}, "--help")
        self.assertEqual((rc, err), (0, ""))
        self.assertTrue(out.startswith("使い方: lirn-header"), out)
        rc, same, err = self.run_in({"LANG": JAPANESE}, "help")
        self.assertEqual(same, out)

    def test_the_examples_work(self):
        # A folder as a user has it: a song, a folder of songs, a catalogue of them, a settings
        # file; `lirn-header` on the PATH. A pipe's far side (jq) is left out.
        bin_dir = self.path("bin")
        os.mkdir(bin_dir)
        os.symlink(os.path.abspath(test_verbs.TOOL), os.path.join(bin_dir, "lirn-header"))
        song = b';*Title"Moon"\r\n;*Comment"old"\r\nA cde\r\n'
        os.mkdir(self.path("songs"))
        for name in ("song.lir", "other.lir", "songs/a.lir", "songs/b.lir"):
            self.put(name, song)
        self.put("my.ini", b"[General]\n")
        env = {"PATH": bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
               "HOME": self.dir, "XDG_CONFIG_HOME": self.path("config"), "LANG": "C.UTF-8"}
        subprocess.run("lirn-header catalog songs > songs.csv", shell=True, cwd=self.dir,
                       env=env, check=True, timeout=TIME_BOUND)
        _, usage, _ = self.run_in({"LANG": "C.UTF-8"}, "--help")
        texts = [usage] + [self.help_texts({"LANG": "C.UTF-8"}, verb) for verb in VERBS]
        commands = []
        for text in texts:
            for line in re.findall(r"^  (lirn-header .*)$", text, re.M):
                commands.append(re.sub(r"\s+\(.*\)$", "", line).split(" | ")[0])
        self.assertGreater(len(commands), len(VERBS))
        for command in commands:
            with self.subTest(command=command):
                done = subprocess.run(command, shell=True, cwd=self.dir, env=env,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE, timeout=TIME_BOUND)
                self.assertEqual(done.returncode, 0, done.stderr)
        # The title was written, then write --backup kept that text before emptying the
        # comment, and restore (run last) put it back.
        self.assertIn(b';*Title"Moonlight"', self.get("song.lir"))
        self.assertIn(b'"old"', self.get("song.lir"))
        self.assertFalse(os.path.exists(self.path("song.lir.bak")))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: test_language.py PATH/TO/lirn-header [unittest options]")
    test_verbs.TOOL = os.path.abspath(sys.argv.pop(1))
    unittest.main()

"""The messages of the engine and of quorvane-props (GNU gettext, po/LANG.po): every text that
the sources mark has a translation in each shipped language that keeps what the program and
the user rely on (printf conversions, options, extensions, the ends of lines), and the tool
speaks the user's language, and English under LANG=C.
Usage: messages_test.py TOOL SOURCE_ROOT"""

import gettext
import os
import re
import subprocess
import sys
import tempfile
import unittest
from collections import Counter
from pathlib import Path

TOOL = sys.argv.pop(1)
ROOT = Path(sys.argv.pop(1))
LANGUAGES = {p.stem for p in (ROOT / "po").glob("*.po")}
KEYWORDS = ["--keyword", "--keyword=_", "--keyword=N_", "--keyword=plural:1,2"]


def catalogue(po_or_pot, scratch, fill=False):
    """msgid -> translation of a .po (fuzzy and empty ones left out, as the program leaves them
    out), or, with `fill`, every msgid of a .pot mapped to itself."""
    mo = Path(scratch) / (Path(po_or_pot).name + ".mo")
    source = po_or_pot
    if fill:
        source = Path(scratch) / "filled.po"
        subprocess.run(["msgen", "-o", str(source), str(po_or_pot)], check=True)
        # The template's header leaves the character set and the plural rule to the translator.
        text = source.read_text(encoding="utf-8").replace("charset=CHARSET", "charset=UTF-8")
        source.write_text(text.replace("nplurals=INTEGER; plural=EXPRESSION;",
                                       "nplurals=2; plural=(n != 1);"), encoding="utf-8")
    subprocess.run(["msgfmt", "-o", str(mo), str(source)], check=True)
    with open(mo, "rb") as f:
        texts = gettext.GNUTranslations(f)._catalog
    return {key: value for key, value in texts.items() if key != ""}


def marked_texts(scratch):
    sources = sorted(p for p in (ROOT / "src" / "engine").rglob("*.cpp") if p.name != "test_hooks.cpp")
    sources += sorted((ROOT / "tools").glob("*.cpp"))
    pot = Path(scratch) / "current.pot"
    subprocess.run(["xgettext", "--language=C++", "--from-code=UTF-8", *KEYWORDS, "-o", str(pot)]
                   + [str(s) for s in sources], check=True)
    return catalogue(pot, scratch, fill=True)


CONVERSION = re.compile(r"%(?:\d+\$)?[-#0 +']*\d*(?:\.\d+)?(?:hh|h|ll|l|j|z|t|L)?[diouxXeEfgGcsp%]")
OPTION = re.compile(r"(?<![\w-])--?[A-Za-z0-9][\w-]*")
EXTENSION = re.compile(r"(?<![\w.])\.[a-z]{3,4}\b")


def marks(text):
    conversions = Counter(re.sub(r"^%\d+\$", "%", c) for c in CONVERSION.findall(text))
    return (conversions, set(OPTION.findall(text)), Counter(EXTENSION.findall(text)),
            text.startswith("\n"), text.endswith("\n"))


def run(args, language):
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_")}
    env.pop("LANGUAGE", None)
    env.update({"LANG": "C.UTF-8", "LANGUAGE": language} if language else {"LANG": "C"})
    with tempfile.TemporaryDirectory() as folder:
        return subprocess.run([TOOL, *args], env=env, cwd=folder, capture_output=True, text=True)


class Messages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as scratch:
            cls.english = marked_texts(scratch)
            cls.translations = {lang: catalogue(ROOT / "po" / f"{lang}.po", scratch)
                                for lang in LANGUAGES}

    def test_german_french_and_spanish_are_shipped(self):
        self.assertLessEqual({"de", "fr", "es"}, LANGUAGES)

    def test_every_marked_text_is_translated(self):
        self.assertGreater(len(self.english), 150)
        for lang, texts in self.translations.items():
            with self.subTest(language=lang):
                missing = [key for key in self.english if not texts.get(key)]
                self.assertEqual(missing, [], f"untranslated in {lang}.po")

    def test_translations_keep_conversions_options_and_line_ends(self):
        for lang, texts in self.translations.items():
            for key, english in self.english.items():
                if key not in texts:
                    continue
                source = key[0] if isinstance(key, tuple) else key
                with self.subTest(language=lang, text=source[:60]):
                    want, got = marks(source), marks(texts[key])
                    if isinstance(key, tuple):  # a plural form need not show the number
                        self.assertLessEqual(got[0], want[0])
                    else:
                        self.assertEqual(got[0], want[0])
                    self.assertLessEqual(want[1], got[1])
                    self.assertEqual(got[2:], want[2:])

    def test_msgfmt_finds_no_fault(self):
        for lang in sorted(LANGUAGES):
            with self.subTest(language=lang):
                result = subprocess.run(["msgfmt", "--check", "-o", "/dev/null",
                                         str(ROOT / "po" / f"{lang}.po")], capture_output=True, text=True)
                self.assertEqual((result.returncode, result.stderr), (0, ""))

    def tr(self, lang, text):
        return self.translations[lang][text] if lang else text

    def test_the_tool_speaks_the_users_language(self):
        usage = "no FILE given, and no --files-from"
        help_start = self.english_help_start()
        for lang in ["de", "fr", None]:
            with self.subTest(language=lang or "C"):
                result = run(["show"], lang)
                self.assertEqual(result.returncode, 2)
                hint = self.tr(lang, "Try '%s --help'.").replace("%s", "quorvane-props")
                self.assertEqual(result.stderr,
                                 f"quorvane-props: {self.tr(lang, usage)}\n{hint}\n")
                # A custom property's value refused, in one sentence of the user's language.
                result = run(["set", "--custom-number", "Budget=12abc", "deck.pptx"], lang)
                self.assertEqual(result.returncode, 2)
                refusal = self.tr(lang, 'the value "%s" of --custom-number %s is not a number')
                self.assertEqual(result.stderr,
                                 f"quorvane-props: {refusal % ('12abc', 'Budget')}\n{hint}\n")
                # A reason the engine gives.
                result = run(["show", "missing.pptx"], lang)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr,
                                 f"missing.pptx: {self.tr(lang, 'the file does not exist')}\n")
                result = run(["--help"], lang)
                self.assertEqual(result.returncode, 0)
                self.assertTrue(result.stdout.startswith(self.tr(lang, help_start)))
                if lang:
                    self.assertNotIn(help_start, result.stdout)

    def test_command_line_mistakes_are_told_in_the_users_language(self):
        # What the command-line parser finds, in the tool's own words, naming what is wrong:
        # arguments, then the text (a plural's forms with its count) and what fills it in.
        plural = lambda one, many, n: (one, many, n)  # noqa: E731
        cases = [
            ([], "no command given", ()),
            (["frobnicate", "x.pptx"],
             'unknown command "%s" (the commands are show, set, clean, history and undo)', ("frobnicate",)),
            (["--json", "history"], plural("unknown option %s", "unknown options %s", 1),
             ("--json",)),
            (["show", "--title", "Q3", "x.pptx"],
             plural("%s has no option %s", "%s has no options %s", 1), ("show", "--title")),
            (["show", "--foo", "--bar=2", "x.pptx"],
             plural("%s has no option %s", "%s has no options %s", 2), ("show", "--foo --bar=2")),
            (["undo", "r1", "r2"],
             plural("unexpected argument for %s: %s", "unexpected arguments for %s: %s", 1),
             ("undo", "r2")),
            (["set", "x.pptx", "--title"], "%s needs a value", ("--title",)),
            (["set", "-j", "0", "--author", "A", "x.pptx"],
             '%s takes a whole number from %s to %s, not "%s"', ("--jobs", "1", "256", "0")),
            (["set", "--jobs", "four", "--author", "A", "x.pptx"],
             '%s takes a whole number from %s to %s, not "%s"', ("--jobs", "1", "256", "four")),
            (["set", "--title-from-filename", "--title", "T", "x.pptx"],
             "%s and %s cannot be used together", ("--title", "--title-from-filename")),
            (["set", "--csv", "a.csv", "--json", "a.json"],
             "%s and %s cannot be used together", ("--csv", "--json")),
            (["set", "--author", "A", "--author", "B", "x.pptx"], "%s can be given only once",
             ("--author",)),
            (["history", "--json=maybe"], 'the value "%s" of %s is not valid', ("maybe", "--json")),
        ]
        for lang in ["de", "fr", None]:
            hint = self.tr(lang, "Try '%s --help'.").replace("%s", "quorvane-props")
            for args, text, values in cases:
                with self.subTest(language=lang or "C", args=args):
                    if isinstance(text, tuple):
                        one, many, n = text
                        # Each shipped language says one for 1 and many for 2.
                        sentence = (self.translations[lang][(one, 0 if n == 1 else 1)] if lang
                                    else one if n == 1 else many)
                    else:
                        sentence = self.tr(lang, text)
                    result = run(args, lang)
                    self.assertEqual(result.returncode, 2)
                    self.assertEqual(result.stderr,
                                     f"quorvane-props: {sentence % values}\n{hint}\n")

    def test_a_c_locale_ignores_language(self):
        # gettext's rule: LANGUAGE counts only where a locale is set, so LANG=C stays English.
        env = dict(os.environ, LANG="C", LANGUAGE="de")
        env.pop("LC_ALL", None)
        env.pop("LC_MESSAGES", None)
        result = subprocess.run([TOOL, "show"], env=env, capture_output=True, text=True)
        self.assertIn("no FILE given, and no --files-from", result.stderr)

    def english_help_start(self):
        return next(k for k in self.english if isinstance(k, str) and k.startswith("Usage:\n"))


if __name__ == "__main__":
    unittest.main(verbosity=2)

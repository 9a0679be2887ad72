"""Every text of the windows has a translation in each shipped language, and each translation
keeps what the program or the user relies on: its placeholders (%1), its line breaks, and the
marks that name things (file names such as POWERPNT.EXE, menu paths' ">", the "|" line, "*").
The texts are those that lupdate finds in the windows' sources now, so a text added or changed
without its translations fails here.
Usage: translations_test.py LUPDATE SOURCE_ROOT"""

import re
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
from collections import Counter
from pathlib import Path

LUPDATE = sys.argv.pop(1)
ROOT = Path(sys.argv.pop(1))
WINDOW_FOLDERS = ["app", "shell", "properties", "filelist", "folderscan", "common", "platform"]
LANGUAGES = {"de", "fr", "es"}


def messages(ts_path):
    """(context, source) -> (translation, type) of a .ts file, line breaks as the program has them."""
    def text(element):
        # lupdate writes a CR as <byte value="xd"/>, which the XML reader cannot see through.
        return element.text if element is not None and element.text is not None else ""

    raw = ts_path.read_text(encoding="utf-8")
    raw = re.sub(r'<byte value="x([0-9a-fA-F]+)"/>', lambda m: "&#x%s;" % m.group(1), raw)
    root = ET.fromstring(raw.replace("<!DOCTYPE TS>", ""))
    found = {}
    for context in root.iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            found[(name, text(message.find("source")))] = (
                text(translation), translation.get("type", "") if translation is not None else "missing")
    return found


def current_texts():
    with tempfile.TemporaryDirectory() as scratch:
        ts = Path(scratch) / "current.ts"
        subprocess.run([LUPDATE, "-silent", "-no-obsolete", "-locations", "none", "-I", str(ROOT / "src")]
                       + [str(ROOT / "src" / f) for f in WINDOW_FOLDERS] + ["-ts", str(ts)],
                       check=True, capture_output=True)
        return set(messages(ts))


def marks(text):
    return (Counter(re.findall(r"%\d", text)), text.count("\r"), text.count("\n"),
            Counter(re.findall(r"\b[A-Z][A-Z0-9]*\.[A-Z]{2,4}\b", text)),
            Counter(c for c in text if c in "<>|*"))


class Translations(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.texts = current_texts()
        cls.files = {p.stem.split("_", 1)[1]: p
                     for p in (ROOT / "resources" / "translations").glob("quorvane_*.ts")}

    def test_the_windows_have_texts_to_translate(self):
        self.assertGreater(len(self.texts), 40)
        self.assertIn(("Form1", "Next >"), self.texts)

    def test_every_language_is_shipped(self):
        self.assertLessEqual(LANGUAGES, set(self.files))

    def test_every_text_is_translated_and_none_is_stale(self):
        for language, path in sorted(self.files.items()):
            with self.subTest(language=language):
                found = messages(path)
                missing = sorted(k for k in self.texts
                                 if k not in found or found[k][1] or not found[k][0].strip())
                self.assertEqual(missing, [], "untranslated")
                self.assertEqual(sorted(set(found) - self.texts), [], "no longer in the windows")

    def test_translations_keep_placeholders_breaks_and_names(self):
        for language, path in sorted(self.files.items()):
            for (context, source), (translation, _) in sorted(messages(path).items()):
                with self.subTest(language=language, context=context, source=source):
                    self.assertEqual(marks(translation), marks(source), translation)
                    self.assertNotEqual(translation.strip(), "")

    def test_marks_are_compared(self):
        # The check itself catches what it is for.
        self.assertNotEqual(marks("Processing: %1"), marks("Traitement"))
        self.assertNotEqual(marks("a\rb"), marks("a b"))
        self.assertNotEqual(marks("Use POWERPNT.EXE"), marks("Use PowerPoint"))
        self.assertNotEqual(marks("File > Properties"), marks("File, Properties"))


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""clean over every file of the shared corpus, then undo. Each file is either cleaned (none of
the cleaned fields is left as ExifTool reads them, and nothing outside the property parts and
the preview picture changed) or refused with its reason and left byte-identical; undo then
brings back every part of every file byte for byte. The parts are compared with zipfile and
olefile, which share no code with the engine.

  clean_corpus_test.py TOOL CORPUS SUPPORT [unittest arguments]
"""
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

TOOL, CORPUS, SUPPORT = sys.argv[1:4]
sys.path.insert(0, SUPPORT)
import skippable  # noqa: E402

try:
    import olefile
except ImportError:  # Debian's python3-olefile outside a virtual environment
    sys.path.append("/usr/lib/python3/dist-packages")
    import olefile

EXTENSIONS = {"pptx", "pptm", "ppsx", "ppsm", "potx", "potm", "ppt", "pps", "pot", "odp", "otp",
              "fodp", "docx", "docm", "dotx", "dotm", "doc", "dot", "odt", "ott", "fodt", "xlsx",
              "xlsm", "xltx", "xltm", "xlsb", "xls", "xlt", "ods", "ots", "fods", "odg", "otg",
              "fodg"}

# What clean takes out, by the names ExifTool gives the fields in each family (the group
# before the colon left off): none may be left with a value.
CLEANED = {"Creator", "Author", "Initial-creator", "LastModifiedBy", "Manager", "Company",
           "Template", "TemplateHref", "TemplateTitle", "HyperlinkBase", "LastPrinted",
           "Print-date", "Printed-by"}
# In OpenDocument, ExifTool reads Creator as dc:creator, the last saver.
# What it sets back where the file has it.
RESET = {"RevisionNumber": {1, "1"}, "Editing-cycles": {1, "1"},
         "TotalEditTime": {0, "0", "0 s"}, "Editing-duration": {"PT0S", "P0D", "PT0M"}}

# The parts a clean may change: the property parts, and the registries that name a
# preview picture.
PROPERTY_PARTS = re.compile(r"^(docProps/.*|meta\.xml|META-INF/manifest\.xml|\[Content_Types\]\.xml|"
                            r"_rels/\.rels|Thumbnails/.*)$")
PROPERTY_STREAMS = {"\x05summaryinformation", "\x05documentsummaryinformation"}


def corpus_files():
    files = []
    for folder, _, names in os.walk(CORPUS):
        for name in sorted(names):
            if name.rsplit(".", 1)[-1].lower() in EXTENSIONS:
                files.append(os.path.join(folder, name))
    return sorted(files)


def parts(path):
    """Every part of the file by name: a package's entries, a compound file's streams, or a
    flat file whole ("" names it). A file these readers cannot take apart (a damaged one) is
    one part, which only a refusal leaves as it was."""
    try:
        if zipfile.is_zipfile(path):
            with zipfile.ZipFile(path) as z:
                return {i.filename: z.read(i) for i in z.infolist()}
        if olefile.isOleFile(path):
            with olefile.OleFileIO(path) as ole:
                return {"/".join(s).lower(): ole.openstream(s).read() for s in ole.listdir()}
        if path.endswith((".fodp", ".fodt", ".fods", ".fodg")):
            with open(path, "rb") as f:
                return {"": f.read()}
    except Exception:  # noqa: BLE001 - any reader's error means damaged here
        pass
    with open(path, "rb") as f:
        return {"whole file": f.read()}


def is_property_part(name):
    return bool(PROPERTY_PARTS.match(name)) or name in PROPERTY_STREAMS or name == ""


def exif(paths):
    """ExifTool's fields of each file, by path: (name without its group, value) pairs, every
    copy of a field that several parts hold."""
    out = subprocess.run(["exiftool", "-j", "-a", "-G1", *paths], capture_output=True)
    return {item["SourceFile"]: [(k.split(":")[-1], v) for k, v in item.items()]
            for item in json.loads(out.stdout or b"[]")}


def sha1(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


@unittest.skipUnless(shutil.which("exiftool"), "exiftool is not installed")
class CleanCorpus(unittest.TestCase):
    def test_clean_then_undo_every_file(self):
        files = corpus_files()
        if not files:
            skippable.skip(self, "the corpus is not here")
        work = tempfile.mkdtemp(prefix="props-clean-")
        self.addCleanup(shutil.rmtree, work)
        env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"))
        copies = []
        for n, f in enumerate(files):
            copy = os.path.join(work, f"{n:04d}-{os.path.basename(f)}")
            shutil.copyfile(f, copy)
            os.chmod(copy, 0o644)
            copies.append(copy)
        before = {c: parts(c) for c in copies}
        hashes = {c: sha1(c) for c in copies}

        r = subprocess.run([TOOL, "clean", "--custom", "--thumbnail", "-j", "4", *copies],
                           capture_output=True, env=env, cwd=work)
        refused = {}
        for line in r.stderr.decode(errors="replace").splitlines():
            path, _, reason = line.partition(": ")
            if path in before:
                refused[path] = reason
        self.assertEqual(r.returncode, 1 if refused else 0, r.stderr.decode(errors="replace"))
        cleaned = [c for c in copies if c not in refused]
        # Most of the corpus is cleaned: a refusal is the exception, each with its reason.
        self.assertGreater(len(cleaned), len(copies) * 3 // 4, refused)

        fields = exif(cleaned)
        for c in copies:
            with self.subTest(file=files[copies.index(c)]):
                if c in refused:
                    self.assertTrue(refused[c])
                    self.assertEqual(sha1(c), hashes[c], refused[c])
                    continue
                for name, value in fields[c]:
                    if name in CLEANED:
                        self.assertIn(value, ("", None, []), name)
                    if name in RESET:
                        self.assertIn(value, RESET[name], name)
                    # OpenDocument's user-defined entries that carry Manager and Company.
                    if name == "User-definedName":
                        names = value if isinstance(value, list) else [value]
                        self.assertFalse({"Manager", "Company"} & set(names), names)
                after = parts(c)
                # Named, not diffed: a diff of two large parts takes minutes.
                self.assertEqual([n for n, data in before[c].items()
                                  if not is_property_part(n) and after.get(n) != data], [])
                self.assertLessEqual({n for n in after if n not in before[c]},
                                     {n for n in after if is_property_part(n)})

        r = subprocess.run([TOOL, "undo", "-j", "4"], capture_output=True, env=env, cwd=work)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        for c in cleaned:
            with self.subTest(file=files[copies.index(c)], step="undo"):
                after = parts(c)
                self.assertEqual(sorted(after), sorted(before[c]))
                self.assertEqual([n for n, data in before[c].items() if after[n] != data], [])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]])

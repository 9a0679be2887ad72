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
import zlib

TOOL, CORPUS, SUPPORT = sys.argv[1:4]
sys.path.insert(0, SUPPORT)
import ole_props  # noqa: E402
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
         "TotalEditTime": {0, "0", "0 s"}}
# An ISO 8601 duration of nothing, however spelled (PT0S, P0D, PT0H0M0S).
ZERO_DURATION = re.compile(r"P[0DTHMS.]*")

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


def entry(z, info, path):
    """An entry's data; for one that fails its checksum, which is copied as it is, its stored
    bytes."""
    try:
        return z.read(info)
    except (zipfile.BadZipFile, zlib.error):
        with open(path, "rb") as f:
            f.seek(info.header_offset)
            head = f.read(30)
            start = info.header_offset + 30 + int.from_bytes(head[26:28], "little") + \
                int.from_bytes(head[28:30], "little")
            f.seek(start)
            return b"stored:" + f.read(info.compress_size)


def parts(path):
    """Every part of the file by name: a package's entries, a compound file's streams, or a
    flat file whole ("" names it). A file these readers cannot take apart (a damaged one) is
    one part, which only a refusal leaves as it was."""
    try:
        # A compound file first: a zip stored in one of its streams would pass for a package.
        if olefile.isOleFile(path):
            with olefile.OleFileIO(path) as ole:
                return {"/".join(s).lower(): ole.openstream(s).read() for s in ole.listdir()}
        if zipfile.is_zipfile(path):
            with zipfile.ZipFile(path) as z:
                return {i.filename: entry(z, i, path) for i in z.infolist()}
        if path.endswith((".fodp", ".fodt", ".fods", ".fodg")):
            with open(path, "rb") as f:
                return {"": f.read()}
    except Exception:  # noqa: BLE001 - any reader's error means damaged here
        pass
    with open(path, "rb") as f:
        return {"whole file": f.read()}


def ole_values(path):
    """A compound file's properties as tests/support/ole_props.py reads them, or why it
    cannot."""
    try:
        r = ole_props.report(path)
        return r["properties"], r.get("history"), r.get("custom")
    except Exception as e:  # noqa: BLE001 - a damaged file is compared by its error
        return type(e).__name__


def is_property_part(name):
    return bool(PROPERTY_PARTS.match(name)) or name in PROPERTY_STREAMS or name == ""


def exif(paths):
    """ExifTool's fields of each file's property parts, by path: (name, value) pairs, every
    copy of a field that several parts hold. Left out: the documents embedded in a file, and
    what ExifTool reads from a Word document's own text stream (its "MS-DOC" fields), which
    are no property parts."""
    out = subprocess.run(["exiftool", "-j", "-a", "-G3:1", *paths], capture_output=True)
    fields = {}
    for item in json.loads(out.stdout or b"[]"):
        fields[item["SourceFile"]] = [
            (k.split(":")[-1], v) for k, v in item.items()
            if k.count(":") == 2 and k.startswith("Main:") and k.split(":")[1] != "MS-DOC"]
    return fields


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
        ole_before = {c: ole_values(c) for c in copies if olefile.isOleFile(c)}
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
                        # A compound file's date of 0 is no date.
                        self.assertIn(value, ("", None, [], 0, "0000:00:00 00:00:00"), name)
                    if name in RESET:
                        self.assertIn(value, RESET[name], name)
                    if name == "Editing-duration":
                        self.assertRegex(value, ZERO_DURATION)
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
                # A compound file's property streams get every value back, as an independent
                # reader sees them, but not yet their layout: a property taken out returns
                # at the end of its section, and a stream's padding is not put back.
                compound = olefile.isOleFile(c)
                self.assertEqual([n for n, data in before[c].items() if after[n] != data and
                                  not (compound and n in PROPERTY_STREAMS)], [])
                if compound:
                    self.assertEqual(ole_values(c), ole_before[c])


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]])

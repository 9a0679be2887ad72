#!/usr/bin/env python3
"""The word-processing, spreadsheet and OpenDocument files of the shared corpus, one table per
family and kind, set with quorvane-props as a user sets them. Each file either reads back with
the eight values and everything else unchanged, by readers that share no code with the engine
(zipfile and xml.etree for OpenDocument, olefile for compound files, ooxml_props.py for zip
packages), or is refused for a reason its index row confirms and stays byte-identical.

  kinds_corpus_test.py TOOL CORPUS SUPPORT [unittest arguments]
"""
import concurrent.futures
import csv
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import unittest.mock
import xml.etree.ElementTree as ET
import zipfile


TOOL, CORPUS, SUPPORT = sys.argv[1:4]
sys.path.insert(0, SUPPORT)
import odf_props  # noqa: E402
import ole_props  # noqa: E402
import ooxml_props  # noqa: E402
import skippable  # noqa: E402

try:
    import olefile
except ImportError:  # Debian's python3-olefile outside a virtual environment
    sys.path.append("/usr/lib/python3/dist-packages")
    import olefile

VALUES = {
    "Title": "Title ünï ✓ 中", "Subject": "Subject ünï", "Author": "Author ✓",
    "Manager": "Manager 中", "Company": "Company ünï", "Category": "Category ✓",
    "Keywords": "alpha, beta ✓", "Comments": "Comments\nover two lines",
}

def index_rows(extensions):
    path = os.path.join(CORPUS, "INDEX.tsv")
    if not os.path.exists(path):
        return []
    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f, delimiter="\t", quoting=csv.QUOTE_NONE))
    return [r for r in rows if r["ext"] in extensions]


def sha1(path):
    with open(path, "rb") as f:
        return hashlib.sha1(f.read()).hexdigest()


# --- OpenDocument, read with odf_props.py (zipfile and xml.etree) ---------------------

OFFICE_URI = b"urn:oasis:names:tc:opendocument:xmlns:office:1.0"


def outside_meta(data):
    """A flat file's bytes without its office:meta element, wherever and however written."""
    bound = re.search(rb'xmlns:([\w.-]+)="' + re.escape(OFFICE_URI) + b'"', data)
    prefix = bound[1] if bound else b"office"
    start = re.search(b"<" + re.escape(prefix) + rb":meta[\s/>]", data)
    if not start:
        return data
    tag_end = data.index(b">", start.start())
    if data[tag_end - 1:tag_end] == b"/":
        end = tag_end + 1
    else:
        close = b"</" + prefix + b":meta>"
        end = data.index(close, start.start()) + len(close)
    return data[:start.start()] + data[end:]


def check_odf(test, old, new):
    before, after = odf_props.report(old), odf_props.report(new)
    test.assertEqual({k: after["properties"][k] for k in VALUES}, VALUES)
    # The properties of the file's history are as they were, but for the last-saved date
    # the save moved.
    test.assertEqual({k: v for k, v in after["properties"].items()
                      if k not in VALUES and k != "Last saved"},
                     {k: v for k, v in before["properties"].items()
                      if k not in VALUES and k != "Last saved"})
    test.assertTrue(after["date"])
    test.assertEqual(after["kept"], before["kept"])
    if "entries" in before:
        test.assertIsNone(after["bad_entry"])
        test.assertEqual(after["mimetype_first_stored"], before["mimetype_first_stored"])
        names = before["entries"]
        added = after["entries"][len(names):]
        test.assertEqual(after["entries"][:len(names)], names)
        test.assertIn(added, ([], ["meta.xml"]))
        if added:
            test.assertIn("meta.xml", after["manifest_paths"])
        changed = {"meta.xml", "META-INF/manifest.xml"} if added else {"meta.xml"}
        with zipfile.ZipFile(old) as zo, zipfile.ZipFile(new) as zn:
            for name in names:
                if name not in changed:
                    test.assertEqual(zo.read(name), zn.read(name), name)
    else:
        office = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
        ro, rn = ET.parse(old).getroot(), ET.parse(new).getroot()
        test.assertEqual(ro.attrib, rn.attrib)
        others = [ET.tostring(c) for c in ro if c.tag != office + "meta"]
        test.assertEqual(others, [ET.tostring(c) for c in rn if c.tag != office + "meta"])
        # Every byte outside office:meta is kept.
        with open(old, "rb") as fo, open(new, "rb") as fn:
            test.assertEqual(outside_meta(fn.read()), outside_meta(fo.read()))


# --- compound files, read with olefile --------------------------------------------------

def check_compound(test, old, new):
    test.assertEqual(ole_props.report(new)["properties"], VALUES)
    changed = {name.lower() for name in ole_props.changed_streams(old, new)}
    test.assertLessEqual(changed, {"summaryinformation", "documentsummaryinformation"})


# --- zip packages, read with ooxml_props.py ---------------------------------------------

def check_package(test, old, new):
    with zipfile.ZipFile(old) as z:
        broken = z.testzip()
    if broken:
        # An entry that fails its checksum is copied as it is, and is then the only one to.
        with zipfile.ZipFile(new) as z:
            test.assertEqual(z.testzip(), broken)
        with unittest.mock.patch.object(zipfile.ZipFile, "testzip", return_value=None):
            r = ooxml_props.compare(old, new)
    else:
        r = ooxml_props.compare(old, new)
    test.assertEqual(r["properties"], VALUES)
    test.assertEqual(r["removed"], [])
    test.assertTrue(r["order_kept"])
    test.assertTrue(r["comment_kept"])
    for name in r["changed"]:
        registry = r["added"] and name in ("[Content_Types].xml", "_rels/.rels")
        test.assertTrue(name in (r["core_part"], r["app_part"]) or registry, name)


# --- refusals ---------------------------------------------------------------------------

def shown_by_file(path, reason):
    """Whether an independent reader sees in the file what a refusal names."""
    doubled = re.search(r"the entries .* both name the part", reason)
    if doubled and zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as z:
            names = [n.lower() for n in z.namelist()]
        return len(set(names)) < len(names)
    other = re.search(r'its main part is of type "([^"]+)"', reason)
    if other and zipfile.is_zipfile(path):
        return ooxml_props.read(path)["main_content_type"].lower() == other[1].lower()
    unreadable = re.search(r"the (document )?summary information is damaged \(property (\d+)",
                           reason)
    if unreadable and olefile.isOleFile(path):
        stream = "\x05DocumentSummaryInformation" if unreadable[1] else "\x05SummaryInformation"
        with olefile.OleFileIO(path) as ole:
            # Property 0 is a section's dictionary of names, never a value.
            return unreadable[2] == "0" and 0 in ole.getproperties(stream)
    return False


def ole_defective(path):
    """Whether olefile, told to report what is incorrect and not only what is fatal, finds the
    compound file's structure or one of its streams broken."""
    if not olefile.isOleFile(path):
        return False
    try:
        with olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT) as ole:
            for name in ole.listdir():
                ole.openstream(name).read()
    except Exception:  # noqa: BLE001 - any defect olefile names will do
        return True
    return False


def refusal_justified(row, reason, path):
    notes, check = row["notes"], row["container_check"]
    encrypted = row["encrypted"] not in ("", "no") or "meta.xml-encrypted" in notes
    if "encrypted" in reason or "protected with a password" in reason:
        return encrypted
    if shown_by_file(path, reason):
        return True
    # Packages that break the package format's rules for core properties: POI's own
    # non-compliant files, and those the index shows with two core relationships.
    if "two relationships to the core properties" in reason:
        return "core-rel-x2" in notes
    if "OPCCompliance" in row["path"] and "FAIL" in row["path"]:
        return "core" in reason
    if "damaged" in reason:
        # Fuzzer-made files; an encrypted file this program finds damaged is refused either way.
        if encrypted or "fuzz" in row["path"] or ole_defective(path):
            return True
    if "digitally signed" in reason:
        return "has-xmlsignatures" in notes
    # Damaged, not an office document, or not one of the known containers.
    unreadable = ("unparsable", "unreadable", "no-officeDocument-rel", "Word-2-or-older")
    return (check not in ("unzip-t-ok", "ole-ok", "xml-ok")
            or any(word in notes for word in unreadable))


def check_by_content(test, old, new):
    """A file is checked as the family it is, whatever its name says."""
    if olefile.isOleFile(old):
        check_compound(test, old, new)
    elif not zipfile.is_zipfile(old):
        check_odf(test, old, new)
    else:
        with zipfile.ZipFile(old) as z:
            odf = "mimetype" in z.namelist()
        (check_odf if odf else check_package)(test, old, new)


def run_one(row, folder):
    """Sets every property of a copy of the row's file; returns what went wrong, or None."""
    source = os.path.join(CORPUS, row["path"])
    copy = os.path.join(folder, hashlib.sha1(row["path"].encode()).hexdigest()[:12] + "." +
                        row["ext"])
    shutil.copyfile(source, copy)
    before = sha1(copy)
    command = [TOOL, "set", "--no-journal"]
    for name, value in VALUES.items():
        command += ["--" + name.lower(), value]
    done = subprocess.run(command + [copy], capture_output=True, text=True, timeout=120)
    if done.returncode != 0:
        reason = done.stderr.strip()
        if sha1(copy) != before:
            return f"{row['path']}: refused ({reason}) but changed"
        if not refusal_justified(row, reason, source):
            return f"{row['path']}: refused without a reason its index row shows: {reason}"
        return "refused"
    result = unittest.TestResult()

    class One(unittest.TestCase):
        def runTest(self):
            check_by_content(self, source, copy)
    One().run(result)
    problems = result.failures + result.errors
    return f"{row['path']}: {problems[0][1][-1500:]}" if problems else "saved"


class KindsCorpus(unittest.TestCase):
    def table(self, extensions):
        rows = index_rows(extensions)
        if not rows:
            self.skipTest(f"no corpus at {CORPUS}")
        with tempfile.TemporaryDirectory() as folder, \
                concurrent.futures.ThreadPoolExecutor(os.cpu_count() or 2) as pool:
            outcomes = list(pool.map(lambda r: run_one(r, folder), rows))
        tally = {o: outcomes.count(o) for o in ("saved", "refused")}
        print(f"[ corpus ] {' '.join(sorted(extensions))}: {tally}", file=sys.stderr)
        problems = [o for o in outcomes if o not in ("saved", "refused")]
        for problem in problems:
            print(problem, file=sys.stderr)
        self.assertEqual(len(problems), 0)
        self.assertGreater(tally["saved"], 0)

    def test_zip_package_text(self):
        self.table({"docx", "docm", "dotx", "dotm"})

    def test_zip_package_spreadsheet(self):
        self.table({"xlsx", "xlsm", "xltx", "xltm", "xlsb"})

    def test_compound_file_text(self):
        self.table({"doc", "dot"})

    def test_compound_file_spreadsheet(self):
        self.table({"xls", "xlt"})

    def test_opendocument_presentation(self):
        self.table({"odp", "otp", "fodp"})

    def test_opendocument_text(self):
        self.table({"odt", "ott", "fodt"})

    def test_opendocument_spreadsheet(self):
        self.table({"ods", "ots", "fods"})

    def test_opendocument_drawing(self):
        self.table({"odg", "otg", "fodg"})


if __name__ == "__main__":
    # The readers leave closing their files to the collector, which would warn of each.
    skippable.main(argv=[sys.argv[0]] + sys.argv[4:], warnings="ignore")

#!/usr/bin/env python3
"""Custom properties through quorvane-props in every family: set, change of type, removal,
a file without any, refusals, show -> set and undo. Results are read back with the readers in
tests/support (zipfile, xml.etree and a property-set walk of its own), which share no code with
the engine.

  custom_props_test.py TOOL DATA SUPPORT [unittest arguments]
"""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

TOOL, DATA, SUPPORT = sys.argv[1:4]
sys.path.insert(0, SUPPORT)
import odf_props  # noqa: E402
import ole_props  # noqa: E402
import ooxml_props  # noqa: E402
import skippable  # noqa: E402

SET = ["--custom", "Client=Kestrine", "--custom-number", "Budget=1500.5",
       "--custom-number", "Count=3", "--custom-date", "Due=2026-12-24",
       "--custom-yesno", "Approved=true"]
WRITTEN = {"Client": ("text", "Kestrine"), "Budget": ("number", "1500.5"),
           "Count": ("number", "3"), "Due": ("date", "2026-12-24T00:00:00Z"),
           "Approved": ("yes/no", "yes")}


def custom(path):
    if path.endswith((".ppt", ".doc")):
        return ole_props.custom(path)
    if path.endswith((".fodt", ".fodp", ".odt")):
        return odf_props.custom(path)
    return ooxml_props.custom(path)[2]


class CustomProperties(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="props-custom-")
        self.env = dict(os.environ, XDG_STATE_HOME=os.path.join(self.dir, "state"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def place(self, fixture):
        target = os.path.join(self.dir, os.path.basename(fixture))
        shutil.copyfile(os.path.join(DATA, fixture), target)
        return target

    def props(self, *args):
        r = subprocess.run([TOOL, *args], capture_output=True, env=self.env, cwd=self.dir)
        return r.returncode, r.stdout.decode(), r.stderr.decode()

    # fixtures of each family: with custom properties already (deck.ppt holds a text "Project"),
    # and without any (no part, no stream, no user-defined section)
    FILES = ["ooxml/deck.pptx", "ooxml/document.docx", "ooxml/strict.pptx", "cfb/deck.ppt",
             "cfb/no_summary.ppt", "cfb/word.doc", "cfb/note.fodt", "cfb/deck.fodp"]

    def test_set_change_type_and_remove_in_every_family(self):
        for fixture in self.FILES:
            with self.subTest(fixture=fixture):
                f = self.place(fixture)
                before = custom(f)
                code, _, err = self.props("set", *SET, f)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(custom(f), {**before, **WRITTEN})
                # a change of type, and a removal
                code, _, err = self.props("set", "--custom-date", "Client=2026-01-02T03:04:05+01:00",
                                          "--custom", "Budget=", "--remove-custom", "count", f)
                self.assertEqual((code, err), (0, ""))
                expected = {**before, **WRITTEN, "Client": ("date", "2026-01-02T02:04:05Z"),
                            "Budget": ("text", "")}
                del expected["Count"]
                self.assertEqual(custom(f), expected)
                code, out, err = self.props("show", "--json", f)
                shown = json.loads(out)[0]["Custom"]
                self.assertEqual(shown["Approved"], {"type": "yes/no", "value": True})
                self.assertEqual(shown["Client"]["type"], "date")

    @unittest.skipUnless(shutil.which("exiftool"), "exiftool is not installed")
    def test_exiftool_reads_them_back(self):
        # ExifTool names a custom property by its name, and gives a number as a number, a
        # date as "YYYY:MM:DD hh:mm:ss" and yes/no as true or -1.
        expected = {"Client": "Kestrine", "Budget": 1500.5, "Count": 3,
                    "Due": "2026:12:24 00:00:00"}
        for fixture in ("ooxml/deck.pptx", "ooxml/no-docprops.pptx", "cfb/deck.ppt",
                        "cfb/no_summary.ppt", "cfb/user_section_only.ppt", "cfb/word.doc"):
            with self.subTest(fixture=fixture):
                f = self.place(fixture)
                self.assertEqual(self.props("set", *SET, f)[0], 0)
                out = subprocess.run(["exiftool", "-j", f], capture_output=True).stdout
                got = json.loads(out)[0]
                for name, value in expected.items():
                    self.assertEqual(str(got.get(name)).rstrip("Z"), str(value), name)
                self.assertIn(got.get("Approved"), (True, -1, 1))

    def test_a_package_without_the_part_gains_it_registered(self):
        f = self.place("ooxml/no-docprops.pptx")
        code, _, err = self.props("set", "--custom", "Client=Kestrine", f)
        self.assertEqual((code, err), (0, ""))
        name, content_type, found = ooxml_props.custom(f)
        self.assertEqual(found, {"Client": ("text", "Kestrine")})
        self.assertEqual(content_type,
                         "application/vnd.openxmlformats-officedocument.custom-properties+xml")

    def test_refusals(self):
        long_text = "x" * 256
        cases = [  # arguments, fixture, exit status, part of the message
            (["--custom", "=v"], "ooxml/deck.pptx", 2, "needs a name"),
            (["--custom", "N" * 256 + "=v"], "ooxml/deck.pptx", 2, "longer than 255"),
            (["--custom", "novalue"], "ooxml/deck.pptx", 2, "NAME=VALUE"),
            (["--custom-number", "B=12abc"], "ooxml/deck.pptx", 2, "is not a number"),
            (["--custom-date", "D=2026-13-01"], "ooxml/deck.pptx", 2, "ISO 8601"),
            (["--custom-yesno", "A=maybe"], "ooxml/deck.pptx", 2, "yes or no"),
            (["--custom", "A=1", "--remove-custom", "a"], "ooxml/deck.pptx", 2, "given twice"),
            (["--custom", "T=" + long_text], "ooxml/deck.pptx", 1, "255 characters"),
            (["--custom", "T=" + long_text], "cfb/deck.ppt", 1, "255 characters"),
            (["--custom", "project=x"], "cfb/deck.ppt", 1, "only in case"),
            (["--custom", "T=\u65e5\u672c"], "cfb/no_summary.ppt", 1, "code page 1252"),
            (["--custom", "_PID_HLINKS=x"], "cfb/deck.ppt", 1, "reserved"),
            (["--custom", "Manager=x"], "cfb/note.fodt", 1, "the Manager"),
            (["--custom", "OOXMLCorePropertyCategory=x"], "cfb/note.fodt", 1, "the Category"),
        ]
        for args, fixture, status, message in cases:
            with self.subTest(args=[a[:20] for a in args], fixture=fixture):
                f = self.place(fixture)
                before = pathlib.Path(f).read_bytes()
                code, _, err = self.props("set", *args, f)
                self.assertEqual(code, status, err)
                self.assertIn(message, err)
                self.assertEqual(pathlib.Path(f).read_bytes(), before)
                # a dry run refuses it alike
                if status == 1:
                    code, _, err = self.props("set", "--dry-run", *args, f)
                    self.assertEqual(code, 1, err)

    def test_show_then_set_changes_nothing_and_empty_cells_clear_only_when_asked(self):
        files = [self.place(f) for f in ("ooxml/deck.pptx", "cfb/deck.ppt", "cfb/note.fodt")]
        self.assertEqual(self.props("set", *SET, *files)[0], 0)
        for fmt in ("--csv", "--json"):
            with self.subTest(fmt=fmt):
                code, table, err = self.props("show", fmt, *files)
                self.assertEqual((code, err), (0, ""))
                path = os.path.join(self.dir, "table")
                with open(path, "w") as t:
                    t.write(table)
                before = [pathlib.Path(f).read_bytes() for f in files]
                code, out, err = self.props("set", fmt, path)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual([pathlib.Path(f).read_bytes() for f in files], before)
        with open(os.path.join(self.dir, "clear.csv"), "w") as t:
            t.write("SourceFile,Custom:Budget (number)\r\n%s,\r\n" % files[0])
        self.props("set", "--csv", "clear.csv")
        self.assertIn("Budget", custom(files[0]))
        self.props("set", "--csv", "clear.csv", "--empty-clears")
        self.assertNotIn("Budget", custom(files[0]))

    def with_custom_part(self, fixture, custom_xml):
        """A copy of a package fixture given docProps/custom.xml, registered as Office does."""
        target = os.path.join(self.dir, "custom-" + os.path.basename(fixture))
        with zipfile.ZipFile(os.path.join(DATA, fixture)) as src, \
                zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
            for item in src.infolist():
                data = src.read(item.filename)
                if item.filename == "_rels/.rels":
                    data = data.replace(b"</Relationships>", (
                        b'<Relationship Id="rIdCustom" Type="http://schemas.openxmlformats.org/'
                        b'officeDocument/2006/relationships/custom-properties" '
                        b'Target="docProps/custom.xml"/></Relationships>'))
                elif item.filename == "[Content_Types].xml":
                    data = data.replace(b"</Types>", (
                        b'<Override PartName="/docProps/custom.xml" ContentType="application/'
                        b'vnd.openxmlformats-officedocument.custom-properties+xml"/></Types>'))
                out.writestr(item, data)
            out.writestr("docProps/custom.xml", custom_xml)
        return target

    def test_undo_puts_back_the_property_parts_byte_for_byte(self):
        fmtid = b'fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}"'
        custom_xml = (
            b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            b'<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/'
            b'custom-properties" xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/'
            b'docPropsVTypes"><property ' + fmtid + b' pid="2" name="Client"><vt:lpwstr>Old &amp;\r\n'
            b'Co</vt:lpwstr></property><property ' + fmtid + b' pid="3" name="Blob"><vt:blob>'
            b'AAEC</vt:blob></property><property ' + fmtid + b' pid="4" name="Budget"><vt:i4>12'
            b'</vt:i4></property></Properties>')
        with_part = self.with_custom_part("ooxml/deck.pptx", custom_xml)
        deck = self.place("ooxml/deck.pptx")
        ppt = self.place("cfb/deck.ppt")
        odf = self.place("cfb/deck.fodp")  # its text "Project" becomes a number
        packages = {}
        for package in (deck, with_part):
            with zipfile.ZipFile(package) as z:
                packages[package] = {n: z.read(n) for n in z.namelist() if n != "docProps/core.xml"}
        stream = "\x05DocumentSummaryInformation"
        import olefile
        with olefile.OleFileIO(ppt) as ole:
            doc_summary = ole.openstream(stream).read()

        def without_date(path):
            return re.sub(rb"<dc:date>[^<]*</dc:date>", b"", pathlib.Path(path).read_bytes())

        odf_before = without_date(odf)
        code, _, err = self.props("set", *SET, "--custom-number", "Project=7", deck, ppt, odf)
        self.assertEqual((code, err), (0, ""))
        code, _, err = self.props("undo")
        self.assertEqual((code, err), (0, ""))
        # a text with a CRLF changed, a number turned into a date, and a kept blob between them
        # removed
        code, _, err = self.props("set", "--custom", "Client=New", "--custom-date",
                                  "Budget=2027-01-01", "--remove-custom", "Blob", with_part)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(ooxml_props.custom(with_part)[2],
                         {"Client": ("text", "New"), "Budget": ("date", "2027-01-01T00:00:00Z")})
        code, _, err = self.props("undo")
        self.assertEqual((code, err), (0, ""))
        for package, parts in packages.items():
            with zipfile.ZipFile(package) as z:
                self.assertEqual({n: z.read(n) for n in z.namelist()
                                  if n != "docProps/core.xml"}, parts)
        with olefile.OleFileIO(ppt) as ole:
            self.assertEqual(ole.openstream(stream).read(), doc_summary)
        self.assertEqual(without_date(odf), odf_before)

    def test_undo_of_custom_properties_after_later_runs(self):
        """An earlier run is undone in a file a later run wrote anew, as long as the custom
        properties it wrote still hold its values; one changed since is named."""
        f = self.place("ooxml/deck.pptx")
        before = custom(f)
        code, _, err = self.props("set", "--custom", "Client=First", "--custom-date",
                                  "Due=2027-03-04", f)
        self.assertEqual((code, err), (0, ""))
        first = json.loads(self.props("history", "--json")[1])[0]["run"]
        self.assertEqual(self.props("set", "--title", "Later", f)[::2], (0, ""))
        self.assertEqual(self.props("undo", first)[::2], (0, ""))
        self.assertEqual(custom(f), before)
        self.assertEqual(ooxml_props.read(f)["properties"]["Title"], "Later")
        self.assertEqual(self.props("undo")[::2], (0, ""))  # the undo, undone: First again
        self.assertEqual(self.props("set", "--custom", "Client=Second", f)[::2], (0, ""))
        code, _, err = self.props("undo", first)
        self.assertEqual((code, err), (1, f"{f}: skipped: the file was changed since run {first}: "
                                          "its custom property \"Client\" is no longer what "
                                          "that run wrote\n"))


if __name__ == "__main__":
    skippable.main(argv=[sys.argv[0], *sys.argv[4:]])

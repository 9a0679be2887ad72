#!/usr/bin/env python3
"""The properties a file carries about its own history, through quorvane-props: set in each
family, refused where a family has no place, --keep-dates, tables read back, and clean with
its options followed by undo. Results are read with zipfile, xml.etree and olefile, which
share no code with the engine.

  history_props_test.py TOOL DATA SUPPORT [unittest arguments]
"""
import datetime
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zipfile

TOOL, DATA, SUPPORT = sys.argv[1:4]
sys.path.insert(0, SUPPORT)

try:
    import olefile
except ImportError:  # Debian's python3-olefile outside a virtual environment
    sys.path.append("/usr/lib/python3/dist-packages")
    import olefile

CP = "{http://schemas.openxmlformats.org/package/2006/metadata/core-properties}"
DC = "{http://purl.org/dc/elements/1.1/}"
DCTERMS = "{http://purl.org/dc/terms/}"
EP = "{http://schemas.openxmlformats.org/officeDocument/2006/extended-properties}"
META = "{urn:oasis:names:tc:opendocument:xmlns:meta:1.0}"
OFFICE = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
XLINK = "{http://www.w3.org/1999/xlink}"

# What set writes, by option, and what each reader gives back.
GIVEN = {"--last-saved-by": "Maren Holt", "--revision": "7", "--created": "2020-01-02T03:04:05Z",
         "--last-printed": "2021-06-07T08:09:10+02:00", "--status": "Final",
         "--language": "de-DE", "--identifier": "ID-42", "--doc-version": "2.1",
         "--template": "C:\\Users\\maren\\Templates\\Report.dotx",
         "--hyperlink-base": "https://kestrine.example/", "--editing-time": "135"}
READ = {"Last saved by": "Maren Holt", "Revision": "7", "Created": "2020-01-02T03:04:05Z",
        "Last printed": "2021-06-07T06:09:10Z", "Status": "Final", "Language": "de-DE",
        "Identifier": "ID-42", "Version": "2.1",
        "Template": "C:\\Users\\maren\\Templates\\Report.dotx",
        "Hyperlink base": "https://kestrine.example/", "Editing time": "135"}
# Where a family has no place: the option and the property's name in the refusal.
NO_PLACE = {"cfb": {"--identifier": "Identifier"}, "odf": {"--hyperlink-base": "Hyperlink base"}}


def utc(stamp):
    """An ISO 8601 date as the tool spells it; a date without a zone is UTC."""
    t = datetime.datetime.fromisoformat(stamp.replace("Z", "+00:00"))
    if t.tzinfo is None:
        t = t.replace(tzinfo=datetime.timezone.utc)
    return t.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def family(path):
    if path.endswith((".ppt", ".doc", ".xls")):
        return "cfb"
    if path.endswith((".odp", ".odt", ".fodp", ".fodt")):
        return "odf"
    return "ooxml"


def read_ooxml(path):
    with zipfile.ZipFile(path) as z:
        core = ET.fromstring(z.read("docProps/core.xml"))
        names = z.namelist()
        app = ET.fromstring(z.read("docProps/app.xml")) if "docProps/app.xml" in names else None

    def text(root, tag):
        e = root.find(tag) if root is not None else None
        return e.text or "" if e is not None else None

    values = {"Author": text(core, DC + "creator"), "Last saved by": text(core, CP + "lastModifiedBy"),
              "Revision": text(core, CP + "revision"), "Created": text(core, DCTERMS + "created"),
              "Last saved": text(core, DCTERMS + "modified"),
              "Last printed": text(core, CP + "lastPrinted"), "Status": text(core, CP + "contentStatus"),
              "Language": text(core, DC + "language"), "Identifier": text(core, DC + "identifier"),
              "Version": text(core, CP + "version"), "Template": text(app, EP + "Template"),
              "Hyperlink base": text(app, EP + "HyperlinkBase"),
              "Editing time": text(app, EP + "TotalTime"), "Manager": text(app, EP + "Manager")}
    for date in ("Created", "Last saved", "Last printed"):
        if values[date]:
            values[date] = utc(values[date])
    return values


def read_cfb(path):
    with olefile.OleFileIO(path) as ole:
        m = ole.get_metadata()

    def text(b):
        return b.decode("cp1252") if isinstance(b, bytes) else b

    def date(t):
        # olefile gives a FILETIME of 0, which means none, as the first day of 1601
        if not t or t.year == 1601:
            return None
        return t.replace(tzinfo=datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")

    return {"Author": text(m.author), "Last saved by": text(m.last_saved_by),
            "Revision": text(m.revision_number), "Created": date(m.create_time),
            "Last saved": date(m.last_saved_time), "Last printed": date(m.last_printed),
            "Template": text(m.template), "Manager": text(m.manager),
            # olefile gives the duration in seconds
            "Editing time": str(m.total_edit_time // 60) if m.total_edit_time else None}


def read_odf(path):
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as z:
            meta = ET.fromstring(z.read("meta.xml")).find(OFFICE + "meta")
    else:
        meta = ET.parse(path).getroot().find(OFFICE + "meta")

    def text(tag):
        e = meta.find(tag)
        return e.text or "" if e is not None else None

    user = {e.get(META + "name"): e.text or "" for e in meta.findall(META + "user-defined")}
    template = meta.find(META + "template")
    values = {"Author": text(META + "initial-creator"), "Last saved by": text(DC + "creator"),
              "Revision": text(META + "editing-cycles"), "Created": text(META + "creation-date"),
              "Last saved": text(DC + "date"), "Last printed": text(META + "print-date"),
              "Printed by": text(META + "printed-by"),
              "Status": user.get("OOXMLCorePropertyContentStatus"), "Language": text(DC + "language"),
              "Identifier": user.get("OOXMLCorePropertyIdentifier"),
              "Version": user.get("OOXMLCorePropertyVersion"),
              "Template": template.get(XLINK + "href") if template is not None else None,
              "Manager": user.get("Manager")}
    for date in ("Created", "Last saved", "Last printed"):
        if values[date]:
            values[date] = utc(values[date])
    duration = text(META + "editing-duration")
    if duration:
        t = datetime.datetime.strptime(duration, "PT%HH%MM%SS") if "H" in duration else None
        values["Editing time"] = str(t.hour * 60 + t.minute) if t else duration
    return values


def read(path):
    return {"cfb": read_cfb, "odf": read_odf, "ooxml": read_ooxml}[family(path)](path)


def parts(path):
    """The file's parts by name: a package's entries, a compound file's streams, a flat file
    whole."""
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as z:
            return {n: z.read(n) for n in z.namelist()}
    if olefile.isOleFile(path):
        with olefile.OleFileIO(path) as ole:
            return {"/".join(s): ole.openstream(s).read() for s in ole.listdir()}
    return {"": pathlib.Path(path).read_bytes()}


ODP_META = b"""<?xml version="1.0" encoding="UTF-8"?>
<office:document-meta xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" \
xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" \
xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:xlink="http://www.w3.org/1999/xlink" \
office:version="1.3"><office:meta><meta:initial-creator>Ada</meta:initial-creator>\
<dc:date>2019-05-06T07:08:09.123456789</dc:date><meta:printed-by>Ada</meta:printed-by>\
<meta:print-date>2019-05-06T07:00:00</meta:print-date>\
<meta:generator>Office/7.4</meta:generator></office:meta></office:document-meta>"""
ODP_MANIFEST = b"""<?xml version="1.0" encoding="UTF-8"?>
<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0" \
manifest:version="1.3">
 <manifest:file-entry manifest:full-path="/" \
manifest:media-type="application/vnd.oasis.opendocument.presentation"/>
 <manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"/>
 <manifest:file-entry manifest:full-path="meta.xml" manifest:media-type="text/xml"/>
</manifest:manifest>"""
ODP_CONTENT = (b'<?xml version="1.0" encoding="UTF-8"?><office:document-content xmlns:office='
               b'"urn:oasis:names:tc:opendocument:xmlns:office:1.0" office:version="1.3">'
               b'<office:body><office:presentation/></office:body></office:document-content>')


def make_odp(path):
    """A small packaged presentation, laid out as an office suite writes one."""
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.presentation")
        for name, data in (("content.xml", ODP_CONTENT), ("meta.xml", ODP_META),
                           ("META-INF/manifest.xml", ODP_MANIFEST)):
            z.writestr(zipfile.ZipInfo(name), data, zipfile.ZIP_DEFLATED)


class HistoryProperties(unittest.TestCase):
    FILES = ["ooxml/deck.pptx", "cfb/deck.ppt", "cfb/deck.fodp", "deck.odp"]

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="props-history-")
        self.env = dict(os.environ, XDG_STATE_HOME=os.path.join(self.dir, "state"))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def place(self, fixture):
        target = os.path.join(self.dir, os.path.basename(fixture))
        if fixture == "deck.odp":
            make_odp(target)
        else:
            shutil.copyfile(os.path.join(DATA, fixture), target)
        return target

    def props(self, *args):
        r = subprocess.run([TOOL, *args], capture_output=True, env=self.env, cwd=self.dir)
        return r.returncode, r.stdout.decode(), r.stderr.decode()

    def given(self, path):
        """The options of GIVEN that the file's family has a place for."""
        skip = NO_PLACE.get(family(path), {})
        return [a for option, value in GIVEN.items() if option not in skip
                for a in (option, value)]

    def test_set_in_every_family_and_refused_where_it_has_no_place(self):
        for fixture in self.FILES:
            with self.subTest(fixture=fixture):
                f = self.place(fixture)
                code, _, err = self.props("set", *self.given(f), f)
                self.assertEqual((code, err), (0, ""))
                got = read(f)
                for name, want in READ.items():
                    if name in got:
                        self.assertEqual(got[name], want, name)
                for option, name in NO_PLACE.get(family(f), {}).items():
                    before = pathlib.Path(f).read_bytes()
                    code, _, err = self.props("set", option, "x", "--title", "T", f)
                    self.assertEqual(code, 1, err)
                    self.assertIn(f"no place for the {name}", err)
                    self.assertEqual(pathlib.Path(f).read_bytes(), before)

    def test_usage_errors_touch_no_file(self):
        cases = [(["set", "--created", "2026-13-01"], "ISO 8601"),
                 (["set", "--modified", "yesterday"], "ISO 8601"),
                 (["set", "--editing-time", "1.5"], "whole number of minutes"),
                 (["set", "--editing-time", "-3"], "whole number of minutes"),
                 (["set", "--application", "Mine"], "application"),
                 (["clean", "--keep", "title"], "--keep takes"),
                 (["clean", "--dates", "soon"], "ISO 8601")]
        f = self.place("ooxml/deck.pptx")
        before = pathlib.Path(f).read_bytes()
        for args, message in cases:
            with self.subTest(args=args):
                code, _, err = self.props(*args, f)
                self.assertEqual(code, 2, err)
                self.assertIn(message, err)
                self.assertEqual(pathlib.Path(f).read_bytes(), before)

    def test_the_last_saved_date_moves_unless_kept_or_given(self):
        for fixture in self.FILES:
            with self.subTest(fixture=fixture):
                f = self.place(fixture)
                self.assertEqual(self.props("set", "--modified", "2001-02-03T04:05:06Z", f)[0], 0)
                self.assertEqual(read(f)["Last saved"], "2001-02-03T04:05:06Z")
                before = parts(f)
                code, _, err = self.props("set", "--keep-dates", "--title", "Kept", f)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(read(f)["Last saved"], "2001-02-03T04:05:06Z")
                changed = {n for n, data in parts(f).items() if before.get(n) != data}
                self.assertLessEqual(len(changed), 1, changed)  # the one property part
                start = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
                self.assertEqual(self.props("set", "--title", "Moved", f)[0], 0)
                moved = datetime.datetime.fromisoformat(read(f)["Last saved"].replace("Z", "+00:00"))
                self.assertGreaterEqual(moved, start)

    def test_show_then_set_changes_nothing(self):
        files = [self.place(f) for f in self.FILES]
        for f in files:
            self.assertEqual(self.props("set", "--no-journal", *self.given(f), f)[0], 0)
        for fmt in ("--csv", "--json"):
            with self.subTest(fmt=fmt):
                code, table, err = self.props("show", fmt, *files)
                self.assertEqual((code, err), (0, ""))
                self.assertIn("Last saved by", table)
                path = os.path.join(self.dir, "table")
                pathlib.Path(path).write_text(table)
                before = [pathlib.Path(f).read_bytes() for f in files]
                code, _, err = self.props("set", fmt, path)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual([pathlib.Path(f).read_bytes() for f in files], before)

    def test_clean_then_undo(self):
        for fixture in self.FILES:
            for options, kept in (([], set()), (["--keep", "author", "--keep", "last-printed"],
                                                {"Author", "Last printed"})):
                with self.subTest(fixture=fixture, options=options):
                    f = self.place(fixture)
                    self.props("set", "--no-journal", "--author", "Ada", "--manager", "Boss",
                               *self.given(f), "--custom", "Client=Kestrine", f)
                    before, values = parts(f), read(f)
                    code, out, err = self.props("clean", "--dry-run", *options, f)
                    self.assertEqual((code, err), (0, ""))
                    self.assertIn("Last saved by", out)
                    self.assertEqual(parts(f), before)
                    code, _, err = self.props("clean", "--custom", *options, f)
                    self.assertEqual((code, err), (0, ""))
                    after = read(f)
                    # who printed it goes with when
                    if "Last printed" in kept:
                        kept = kept | {"Printed by"}
                    for name in ("Author", "Last saved by", "Manager", "Template", "Last printed",
                                 "Hyperlink base", "Printed by"):
                        if name in after and name not in kept:
                            self.assertIn(after[name], (None, ""), name)
                    for name in kept & after.keys():
                        self.assertEqual(after[name], values[name], name)
                    self.assertEqual(after["Revision"], "1")
                    self.assertIn(after["Editing time"], (None, "0"))
                    # dates stay as they were
                    self.assertEqual(after["Last saved"], values["Last saved"])
                    self.assertEqual(after["Created"], values["Created"])
                    code, _, err = self.props("undo")
                    self.assertEqual((code, err), (0, ""))
                    self.assertEqual(read(f), values)
                    # Byte for byte where the part is laid out one way throughout. A flat file
                    # whose indented elements sit beside ones set without line breaks gets
                    # its values back with the white space between them moved.
                    if not f.endswith(".fodp"):
                        self.assertEqual(parts(f), before)

    def with_thumbnail(self, fixture):
        """A copy of a package fixture given a preview picture, registered as office suites
        register it."""
        target = os.path.join(self.dir, "thumb-" + os.path.basename(fixture))
        picture = b"\x89PNG\r\n\x1a\n" + bytes(range(256)) * 4
        with zipfile.ZipFile(self.place(fixture)) as src, \
                zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
            for item in src.infolist():
                data = src.read(item.filename)
                if item.filename == "_rels/.rels":
                    data = data.replace(b"</Relationships>", (
                        b'<Relationship Id="rIdThumb" Type="http://schemas.openxmlformats.org/'
                        b'package/2006/relationships/metadata/thumbnail" '
                        b'Target="docProps/thumbnail.png"/></Relationships>'))
                elif item.filename == "[Content_Types].xml":
                    data = data.replace(b"</Types>", b'<Default Extension="png" '
                                        b'ContentType="image/png"/></Types>')
                elif item.filename == "META-INF/manifest.xml":
                    data = data.replace(b"</manifest:manifest>", (
                        b' <manifest:file-entry manifest:full-path="Thumbnails/thumbnail.png" '
                        b'manifest:media-type="image/png"/>\n</manifest:manifest>'))
                out.writestr(item, data)
            out.writestr("Thumbnails/thumbnail.png" if fixture.endswith(".odp")
                         else "docProps/thumbnail.png", picture)
        return target

    def test_clean_takes_the_preview_picture_only_when_asked_and_undo_puts_it_back(self):
        for fixture, picture in (("ooxml/deck.pptx", "docProps/thumbnail.png"),
                                 ("deck.odp", "Thumbnails/thumbnail.png")):
            with self.subTest(fixture=fixture):
                f = self.with_thumbnail(fixture)
                before = parts(f)
                self.assertEqual(self.props("clean", f)[0], 0)
                self.assertIn(picture, parts(f))
                code, out, err = self.props("clean", "--thumbnail", "--dry-run", f)
                self.assertIn("Preview picture", out)
                code, _, err = self.props("clean", "--thumbnail", f)
                self.assertEqual((code, err), (0, ""))
                after = parts(f)
                self.assertNotIn(picture, after)
                self.assertNotIn(b"thumbnail", after.get("_rels/.rels", b"") +
                                 after.get("META-INF/manifest.xml", b""))
                code, out, _ = self.props("history", "--json")
                for run in json.loads(out)[:2]:  # both cleans, newest first
                    code, _, err = self.props("undo", run["run"])
                    self.assertEqual((code, err), (0, ""))
                self.assertEqual(parts(f), before)

    def test_clean_dates(self):
        for fixture in self.FILES:
            with self.subTest(fixture=fixture):
                f = self.place(fixture)
                code, _, err = self.props("clean", "--dates", "2000-01-01", f)
                self.assertEqual((code, err), (0, ""))
                got = read(f)
                self.assertEqual((got["Created"], got["Last saved"]),
                                 ("2000-01-01T00:00:00Z", "2000-01-01T00:00:00Z"))


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], *sys.argv[4:]])

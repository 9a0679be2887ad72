#!/usr/bin/env python3
"""Tests of quorvane-props as a user runs it. Results are read back with readers that share no
code with the engine (ooxml_props.py, ole_props.py, olefile).

  props_tool_test.py TOOL DATA SUPPORT [unittest arguments]
"""
import fcntl
import hashlib
import json
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import struct
import warnings
import zipfile

TOOL, DATA, SUPPORT = sys.argv[1:4]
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

PROPERTIES = ["Title", "Subject", "Author", "Manager", "Company", "Category", "Keywords",
              "Comments"]
HISTORY = ["Last saved by", "Revision", "Created", "Last saved", "Last printed", "Status",
           "Language", "Identifier", "Version", "Template", "Hyperlink base", "Editing time",
           "Application"]


def values(path):
    """The eight properties as an independent reader sees them."""
    if str(path).endswith((".ppt", ".doc")):
        return {k: v or "" for k, v in ole_props.report(path)["properties"].items()}
    return ooxml_props.read(path)["properties"]


def absent(path, prop):
    """Whether the file holds no such property at all (not even an empty one)."""
    if str(path).endswith(".ppt"):
        with olefile.OleFileIO(path) as ole:
            ids = {"Category": 2, "Manager": 14, "Company": 15}
            if prop in ids:
                stream = "\x05DocumentSummaryInformation"
                return not ole.exists(stream) or ids[prop] not in ole.getproperties(stream)
            ids = {"Title": 2, "Subject": 3, "Author": 4, "Keywords": 5, "Comments": 6}
            return ids[prop] not in ole.getproperties("\x05SummaryInformation")
    read = ooxml_props.read(path)
    part = read["app_xml"] if prop in ("Manager", "Company") else read["core_xml"]
    local = {"Title": "title", "Subject": "subject", "Author": "creator",
             "Keywords": "keywords", "Comments": "description", "Category": "category",
             "Manager": "Manager", "Company": "Company"}[prop]
    return f":{local}>" not in part and f"<{local}>" not in part and f":{local}/>" not in part


def untouched_parts_kept(before, after):
    """Every part or stream other than the property parts is as it was."""
    if str(before).endswith(".ppt"):
        changed = set(ole_props.changed_streams(before, after))
        return changed <= {"SummaryInformation", "DocumentSummaryInformation"}
    result = ooxml_props.compare(before, after)
    props = {result["core_part"], result["app_part"]}
    return set(result["changed"]) <= props and result["removed"] == [] and result["order_kept"]


def state(path):
    """The bytes and modification time: what "changes no file" means."""
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest(), os.stat(path).st_mtime_ns


# office:meta of an OpenDocument fixture: keywords that hold commas and spaces, and entries
# typed as a number, a truth value and a date.
ODF_META = ('<office:meta><meta:keyword>a,b</meta:keyword><meta:keyword> spaced </meta:keyword>'
            '<meta:keyword>Smith, John</meta:keyword>'
            '<meta:user-defined meta:name="Company" meta:value-type="float">3.5'
            '</meta:user-defined>'
            '<meta:user-defined meta:name="Manager" meta:value-type="boolean">true'
            '</meta:user-defined>'
            '<meta:user-defined meta:name="OOXMLCorePropertyCategory" meta:value-type="date">'
            '2024-01-02</meta:user-defined></office:meta>')
ODF_NAMESPACES = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
                  'xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" '
                  'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
                  'xmlns:dc="http://purl.org/dc/elements/1.1/" office:version="1.3"')


def make_odf(path):
    """An OpenDocument text holding ODF_META, flat (.fodt) or a package (.odt)."""
    body = '<office:body><office:text><text:p>Hi</text:p></office:text></office:body>'
    if path.endswith(".fodt"):
        with open(path, "w", encoding="utf-8") as f:
            f.write('<?xml version="1.0" encoding="UTF-8"?>\n<office:document ' + ODF_NAMESPACES
                    + ' office:mimetype="application/vnd.oasis.opendocument.text">' + ODF_META
                    + body + '</office:document>')
        return
    manifest = ('<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:'
                'manifest:1.0" manifest:version="1.3"><manifest:file-entry manifest:full-path="/"'
                ' manifest:version="1.3" manifest:media-type="application/vnd.oasis.opendocument'
                '.text"/><manifest:file-entry manifest:full-path="content.xml" '
                'manifest:media-type="text/xml"/><manifest:file-entry manifest:full-path='
                '"meta.xml" manifest:media-type="text/xml"/></manifest:manifest>')
    with zipfile.ZipFile(path, "w") as z:
        z.writestr("mimetype", "application/vnd.oasis.opendocument.text", zipfile.ZIP_STORED)
        z.writestr("META-INF/manifest.xml", manifest, zipfile.ZIP_DEFLATED)
        z.writestr("meta.xml", '<?xml version="1.0" encoding="UTF-8"?>\n<office:document-meta '
                   + ODF_NAMESPACES + '>' + ODF_META + '</office:document-meta>',
                   zipfile.ZIP_DEFLATED)
        z.writestr("content.xml", '<?xml version="1.0" encoding="UTF-8"?>\n<office:document-'
                   'content ' + ODF_NAMESPACES + '>' + body + '</office:document-content>',
                   zipfile.ZIP_DEFLATED)


def meta_elements(path):
    """office:meta's elements but the last-saved date, each with its attributes and text."""
    return [(e.tag, sorted(e.attrib.items()), e.text) for e in odf_props.meta_of(path)
            if e.tag != odf_props.DC + "date"]


def stored_property(path, stream, pid):
    """A property of a property-set stream's first section as stored: type, count, payload."""
    with olefile.OleFileIO(path) as ole:
        data = ole.openstream(stream).read()
    offset = ole_props.sections(data)[0]["offset"]
    count = struct.unpack_from("<I", data, offset + 4)[0]
    for k in range(count):
        found, at = struct.unpack_from("<II", data, offset + 8 + 8 * k)
        if found == pid:
            size = struct.unpack_from("<I", data, offset + at + 4)[0]
            return data[offset + at: offset + at + 8 + size]
    return None


class ToolTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="props-tool-")
        self.env = dict(os.environ, XDG_STATE_HOME=os.path.join(self.dir, "state"))
        self.env.pop("QUORVANE_TEST_STOP_AFTER_JOURNAL", None)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def place(self, fixture, name=None):
        target = os.path.join(self.dir, name or os.path.basename(fixture))
        shutil.copyfile(os.path.join(DATA, fixture), target)
        return target

    def props(self, *args, env=None):
        r = subprocess.run([TOOL, *args], cwd=self.dir, env=env or self.env,
                           capture_output=True, timeout=120)
        return r.returncode, r.stdout.decode("utf-8", "surrogateescape"), \
            r.stderr.decode("utf-8", "surrogateescape")

    def history(self):
        code, out, err = self.props("history", "--json")
        self.assertEqual(code, 0, err)
        return json.loads(out)


class Cases(ToolTest):
    # arguments ({f}: the fixture's copy), fixture, expected exit, expected message on stderr
    # ("": none, and the file's properties on stdout as an independent reader sees them)
    CASES = [
        (["show", "{f}"], "ooxml/deck.pptx", 0, ""),
        (["show", "{f}"], "cfb/deck.ppt", 0, ""),
        (["set", "--author", "X", "{f}"], "ooxml/signed.pptx", 1,
         "{f}: the presentation is digitally signed, and changing it would break the "
         "signature\n"),
        (["set", "--author", "X", "{f}"], "cfb/encrypted_summary.ppt", 1,
         "{f}: the presentation is encrypted with a password\n"),
        (["show", "{f}"], "cfb/word.doc", 0, ""),
        (["set", "--author", "X", "{f}"], "ooxml/archive.pptx", 1,
         "{f}: the file is not an office document Quorvane edits (it is a zip archive, not an "
         "office document)\n"),
        (["show", "missing.pptx"], None, 1, "missing.pptx: "),
        (["show", "line\nbreak.pptx"], None, 1, "line\\x0Abreak.pptx: "),
        (["show", "esc\x1b[2J\x85.ppt"], None, 1, "esc\\x1B[2J\\u0085.ppt: "),
        (["show", "evil\u202egnp.ppt"], None, 1, "evil\\u202Egnp.ppt: "),
        ([], None, 2, "quorvane-props: no command given\n"),
        (["frobnicate", "x.pptx"], None, 2, "Try 'quorvane-props --help'."),
        (["set", "x.pptx"], None, 2, "set needs at least one property to write"),
        (["set", "--title"], None, 2, "--title"),
        (["set", "--title", "T", "--title-from-filename", "x.pptx"], None, 2, "cannot be used together"),
        (["show", "--title", "T", "x.pptx"], None, 2, "--title"),
        (["show"], None, 2, "FILE"),
        (["show", "--json", "--csv", "x.pptx"], None, 2, "cannot be used together"),
        (["set", "--csv", "t.csv", "x.pptx"], None, 2, "the files are those the table names"),
        (["undo", "no-such-run"], None, 1, "there is no run 'no-such-run'\n"),
        (["undo"], None, 1, "there is no run to undo\n"),
    ]

    def test_cases(self):
        for args, fixture, status, message in self.CASES:
            with self.subTest(args=args, fixture=fixture):
                f = self.place(fixture) if fixture else ""
                before = state(f) if f else None
                code, out, err = self.props(*[a.replace("{f}", f) for a in args])
                self.assertEqual(code, status, err)
                if message:
                    self.assertIn(message.replace("{f}", f), err)
                else:
                    self.assertEqual(err, "")
                    got = values(f)
                    custom = (ole_props.custom(f) if f.endswith((".ppt", ".doc"))
                              else ooxml_props.custom(f)[2])
                    head = f + "\n" + "".join(f"  {p}: {got.get(p, '')}\n" for p in PROPERTIES)
                    tail = "".join(
                        f"  Custom:{name} ({kind}): {value}\n"
                        for name, (kind, value) in sorted(custom.items(), key=lambda c: c[0].lower()))
                    self.assertTrue(out.startswith(head) and out.endswith(tail), out)
                    # Between them, the other built-in properties the file holds, one a line.
                    for line in out[len(head):len(out) - len(tail)].splitlines():
                        name, _, value = line.strip().partition(": ")
                        self.assertIn(name, HISTORY)
                        self.assertTrue(value, line)
                self.assertLessEqual(err.count("\n"), 2, "one line per failure")
                if f:
                    self.assertEqual(state(f), before)
                    os.remove(f)

    def test_help_describes_every_command(self):
        code, out, _ = self.props("--help")
        self.assertEqual(code, 0)
        for word in ["show [--json]", "show --csv", "--title-from-filename", "--dry-run",
                     "--no-journal", "--empty-clears", "history [--json]", "undo [--dry-run] [RUN]",
                     "-j, --jobs N",
                     '{"hex"', "Exit status", "FILE: reason", "quorvane-props undo "]:
            self.assertIn(word, out)

    def test_sets_only_the_named_properties_and_goes_on_after_a_failure(self):
        good = self.place("ooxml/deck.pptx")
        bad = self.place("ooxml/signed.pptx")
        other = self.place("ooxml/deck.pptx", "Q3 review.pptx")
        code, _, err = self.props("set", "--title-from-filename", "--company", "Ä & Co", good,
                                  bad, other)
        self.assertEqual(code, 1)
        self.assertEqual(err, bad + ": the presentation is digitally signed, and changing it "
                         "would break the signature\n")
        got = values(other)
        self.assertEqual((got["Title"], got["Company"]), ("Q3 review.pptx", "Ä & Co"))
        self.assertEqual(got["Author"], "Ada Lovelace", "not named, not written")
        self.assertEqual(values(good)["Title"], "deck.pptx")

    def test_shows_json_that_a_json_reader_accepts(self):
        code, out, err = self.props("show", "--json", self.place("ooxml/own-prefixes.pptx"))
        self.assertEqual((code, err), (0, ""))
        rows = json.loads(out)
        self.assertEqual((rows[0]["Title"], rows[0]["Comments"]), ("ABC", "one\r\ntwo"))

    def test_links_in_a_shared_sticky_folder_follow_the_kernels_rule(self):
        if os.geteuid() != 0:
            self.skipTest("a link of another user can only be made as root")
        shared = os.path.join(self.dir, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o1777)
        f = self.place("ooxml/deck.pptx")
        for owner, status in [(65534, 1), (os.geteuid(), 0)]:
            with self.subTest(owner=owner):
                link = os.path.join(shared, "link.pptx")
                os.symlink(f, link)
                os.lchown(link, owner, owner)
                code, _, err = self.props("show", link)
                self.assertEqual(code, status, err)
                if status:
                    self.assertIn("a symbolic link that another user placed in a shared folder",
                                  err)
                os.remove(link)

    def test_output_cannot_be_forged_by_a_value(self):
        f = self.place("ooxml/deck.pptx")
        code, _, err = self.props("set", "--no-journal", "--title", "a\x1b]0;owned\x07\nb", f)
        self.assertEqual(code, 0, err)
        code, _, err = self.props("set", "--no-journal", "--subject", "typed \\x1B", f)
        self.assertEqual(code, 0, err)
        code, out, _ = self.props("show", f)
        self.assertIn("  Title: a\\x1B]0;owned\\x07\\x0Ab\n", out)
        self.assertIn("  Subject: typed \\\\x1B\n", out)
        self.assertNotIn("\x1b", out)

    def test_c1_and_bidirectional_controls_are_escaped_where_a_screen_shows_them(self):
        f = self.place("ooxml/deck.pptx")
        title = "a\x9b31mb\u202ec\u2066d\u200f\x9d"
        code, _, err = self.props("set", "--no-journal", "--title", title, f)
        self.assertEqual(code, 0, err)
        code, out, _ = self.props("show", f)
        self.assertIn("  Title: a\\u009B31mb\\u202Ec\\u2066d\\u200F\\u009D\n", out)
        code, out, _ = self.props("show", "--json", f)
        self.assertIn('"Title": "a\\u009b31mb\\u202ec\\u2066d\\u200f\\u009d"', out)
        self.assertEqual(json.loads(out)[0]["Title"], title)
        code, out, _ = self.props("show", "--csv", f)  # into a pipe: exact
        self.assertIn("," + title + ",", out)


class Tables(ToolTest):
    def decks(self):
        return [self.place("ooxml/deck.pptx"), self.place("cfb/deck.ppt"),
                self.place("ooxml/own-prefixes.pptx")]

    def test_round_trips_without_edits_change_nothing(self):
        files = self.decks()
        before = [state(f) for f in files]
        for fmt in ["--csv", "--json"]:
            with self.subTest(fmt):
                code, out, err = self.props("show", fmt, *[os.path.basename(f) for f in files])
                self.assertEqual(code, 0, err)
                table = os.path.join(self.dir, "table")
                with open(table, "w", encoding="utf-8", newline="") as t:
                    t.write(out)
                code, _, err = self.props("set", fmt, table)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual([state(f) for f in files], before)
        self.assertEqual(self.history(), [], "nothing changed, nothing journaled")

    def test_tables_name_each_kind_and_set_reads_past_it(self):
        files = [self.place("ooxml/deck.pptx"), self.place("cfb/word.doc"),
                 self.place("ooxml/workbook.xlsx")]
        names = [os.path.basename(f) for f in files]
        code, out, err = self.props("show", "--json", *names)
        self.assertEqual(code, 0, err)
        self.assertEqual([row["Kind"] for row in json.loads(out)],
                         ["presentation", "text", "spreadsheet"])
        code, out, err = self.props("show", "--csv", *names)
        self.assertEqual(out.split("\r\n")[0].split(",")[:3], ["SourceFile", "Kind", "Title"])
        # An edited Kind changes nothing: a save cannot turn a file into another kind.
        table = os.path.join(self.dir, "t.csv")
        with open(table, "w", encoding="utf-8", newline="") as t:
            t.write(out.replace(",text,", ",drawing,"))
        before = [state(f) for f in files]
        code, _, err = self.props("set", "--csv", table)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual([state(f) for f in files], before)

    def test_csv_is_exact_in_a_pipe_escaped_on_a_terminal_and_never_holds_a_nul(self):
        self.place("ooxml/deck.pptx", "esc.pptx")
        self.place("ooxml/deck.pptx", "nul.pptx")
        with open(os.path.join(self.dir, "t.json"), "w") as t:
            json.dump([{"SourceFile": "esc.pptx", "Title": "a\x1b[31m\\x1B\x07"},
                       {"SourceFile": "nul.pptx", "Title": "nul\x00here"}], t)
        code, _, err = self.props("set", "--json", "t.json", "--no-journal")
        self.assertEqual((code, err), (0, ""))
        code, out, err = self.props("show", "--csv", "esc.pptx", "nul.pptx")
        self.assertEqual(code, 1)
        self.assertIn("\r\nesc.pptx,presentation,a\x1b[31m\\x1B\x07,", out)
        self.assertNotIn("nul.pptx", out)
        self.assertEqual(
            err, "nul.pptx: the Title holds a NUL character, which a CSV table cannot carry\n")

        leader, follower = os.openpty()
        with subprocess.Popen([TOOL, "show", "--csv", "esc.pptx"], cwd=self.dir, env=self.env,
                              stdout=follower) as tool:
            os.close(follower)
            shown = b""
            try:
                while chunk := os.read(leader, 4096):
                    shown += chunk
            except OSError:  # the terminal is gone once the tool has exited
                pass
            self.assertEqual(tool.wait(timeout=120), 0)
        os.close(leader)
        self.assertIn(b"esc.pptx,presentation,a\\x1B[31m\\\\x1B\\x07,", shown)
        self.assertNotIn(b"\x1b", shown)

    def test_odd_utf16_text_is_shown_as_readers_show_it(self):
        f = os.path.join(self.dir, "odd.doc")
        subprocess.run([sys.executable, os.path.join(DATA, "cfb", "make_fixtures.py"),
                        "--summary", "odd_utf16", "word.doc", f], check=True)
        code, out, err = self.props("show", "--csv", f)
        self.assertEqual((code, err), (0, ""))
        self.assertIn(",text,AB\ufffd,AB,", out)

    def test_per_file_values_from_csv(self):
        pptx, ppt, other = self.decks()
        other_before = state(other)
        table = os.path.join(self.dir, "t.csv")
        with open(table, "wb") as t:
            t.write(("\ufeffSourceFile,title,Company,Keywords\r\n"
                     f"{pptx},\"two\r\nlines, \"\"quoted\"\"\",Acme,\r\n"
                     f"deck.ppt,  Spaced  ,Zürich AG,\"\"\r\n"
                     f"{other}\r\n").encode())
        code, _, err = self.props("set", "--csv", table)
        self.assertEqual((code, err), (0, ""))
        got = values(pptx)
        self.assertEqual((got["Title"], got["Company"]), ('two\r\nlines, "quoted"', "Acme"))
        self.assertEqual(got["Keywords"], values(self.place("ooxml/deck.pptx", "ref.pptx"))["Keywords"])
        got = values(ppt)
        self.assertEqual((got["Title"], got["Company"]), ("  Spaced  ", "Zürich AG"))
        self.assertEqual(state(other), other_before, "a row without values changes nothing")
        self.assertEqual([(r["files"], r["properties"]) for r in self.history()],
                         [(2, ["Title", "Company"])])

        code, _, err = self.props("set", "--csv", table, "--empty-clears", "--no-journal")
        self.assertEqual(code, 0, err)
        self.assertEqual(values(pptx)["Keywords"], "")

    def test_json_table_and_a_file_name_that_is_not_utf8(self):
        name = os.path.join(self.dir.encode(), b"deck\xff.pptx")
        shutil.copyfile(os.path.join(DATA, "ooxml/deck.pptx"), name)
        code, out, err = self.props("show", "--json", name.decode("utf-8", "surrogateescape"))
        self.assertEqual(code, 0, err)
        rows = json.loads(out)
        self.assertEqual(rows[0]["SourceFile"], {"hex": name.hex()})
        rows[0]["Author"] = "Grace"
        rows[0]["Subject"] = None
        table = os.path.join(self.dir, "t.json")
        with open(table, "w") as t:
            json.dump(rows, t)
        code, _, err = self.props("set", "--json", table)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(values(name.decode("utf-8", "surrogateescape"))["Author"], "Grace")

    def test_refusals_before_any_change(self):
        files = self.decks()
        before = [state(f) for f in files]
        tables = {
            "SourceFile,Title,Titel\r\ndeck.pptx,a,b\r\n": "t.csv: unknown column 'Titel'",
            "SourceFile,Title\r\ndeck.pptx,a\r\ndeck.ppt,\"open\r\n":
                "t.csv: the table is not valid CSV (error parsing data while strict checking enabled) "
                "in row 3",
            "Title\r\nx\r\n": "t.csv: the table has no SourceFile column",
            "SourceFile,Title,title\r\ndeck.pptx,a,b\r\n": "t.csv: the column 'title' is given twice",
            "SourceFile,Title,SourceFile\r\ndeck.pptx,a,x\r\n":
                "t.csv: the column 'SourceFile' is given twice",
        }
        for text, message in tables.items():
            with self.subTest(message):
                with open(os.path.join(self.dir, "t.csv"), "w", newline="") as t:
                    t.write(text)
                code, _, err = self.props("set", "--csv", "t.csv")
                self.assertEqual(code, 1)
                self.assertIn(message, err)
        tables = {
            '[{"SourceFile": "deck.ppt", "Title": "a", "Colour": "red"}]':
                "t.json: unknown column 'Colour'",
            '[{"SourceFile": "deck.ppt", "Title": "a", "Title": "b"}]':
                "t.json: the column 'Title' is given twice in one object",
            '[{"SourceFile": {"hex": "%s"}, "Title": "a"}]' % b"deck.ppt\0x.pptx".hex():
                "t.json: object 1 names a file with a NUL byte in its name",
        }
        for text, message in tables.items():
            with self.subTest(message):
                with open(os.path.join(self.dir, "t.json"), "w") as t:
                    t.write(text)
                code, _, err = self.props("set", "--json", "t.json")
                self.assertEqual(code, 1)
                self.assertIn(message, err)
        self.assertEqual([state(f) for f in files], before)

    def test_missing_file_in_a_table_is_named_and_the_rest_is_done(self):
        pptx = self.place("ooxml/deck.pptx")
        with open(os.path.join(self.dir, "t.csv"), "w", newline="") as t:
            t.write("SourceFile,Author\r\ngone.pptx,X\r\ndeck.pptx,Y\r\n")
        code, _, err = self.props("set", "--csv", "t.csv")
        self.assertEqual(code, 1)
        self.assertTrue(err.startswith("gone.pptx: "), err)
        self.assertEqual(values(pptx)["Author"], "Y")

    def test_cells_a_spreadsheet_would_take_for_formulas_are_guarded(self):
        f = self.place("ooxml/deck.pptx")
        risky = ["=cmd|' /C calc'!A0", "+1", "-2", "@SUM(A1)", "\tx", "'quoted'"]
        for value in risky:
            with self.subTest(value):
                code, _, err = self.props("set", "--no-journal", "--title", value, f)
                self.assertEqual((code, err), (0, ""))
                code, out, _ = self.props("show", "--csv", "deck.pptx")
                header, row = out.split("\r\n")[:2]
                cell = row.split(",")[header.split(",").index("Title")]
                self.assertEqual(cell.strip('"'), "'" + value)
                table = os.path.join(self.dir, "t.csv")
                with open(table, "w", newline="") as t:
                    t.write(out)
                before = state(f)
                code, _, err = self.props("set", "--csv", table)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(state(f), before, "the round trip changes nothing")

    def test_title_from_a_name_that_is_not_utf8(self):
        name = os.path.join(self.dir.encode(), b"deck\xff.pptx")
        shutil.copyfile(os.path.join(DATA, "ooxml/deck.pptx"), name)
        path = name.decode("utf-8", "surrogateescape")
        code, _, err = self.props("set", "--title-from-filename", path)
        self.assertEqual(code, 1)
        self.assertIn("the file's name is not valid UTF-8 text, so it cannot be its Title", err)

    def test_dry_run_writes_nothing(self):
        pptx = self.place("ooxml/deck.pptx")
        before = state(pptx)
        old = values(pptx)["Author"]
        code, out, err = self.props("set", "--dry-run", "--author", "New", "--title",
                                    values(pptx)["Title"], pptx)
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(out, f'{pptx}\n  Author: "{old}" -> "New"\n')
        self.assertEqual(state(pptx), before)
        self.assertEqual(self.history(), [])


    def test_dry_run_shows_values_as_the_file_would_hold_them(self):
        # OpenDocument keeps keywords one by one, so "x,y" reads back as "x, y".
        flat = self.place("ooxml/deck.fodp")
        self.assertEqual(self.props("set", "--no-journal", "--keywords", "x,y", flat)[0], 0)
        before = state(flat)
        for typed, out in [("x,y", "  nothing to change\n"),
                           ("x,y,z", '  Keywords: "x, y" -> "x, y, z"\n')]:
            with self.subTest(typed=typed):
                code, got, err = self.props("set", "--dry-run", "--keywords", typed, flat)
                self.assertEqual((code, err, got), (0, "", f"{flat}\n{out}"))
        self.assertEqual(state(flat), before)

class OldAndOddFiles(ToolTest):
    def test_spreadsheets_older_than_compound_files_are_named(self):
        # The first record of a bare BIFF stream: BOF, its size, a version and a sheet type.
        heads = {"biff2": (0x0009, 4, 0x0000, 0x0010), "biff3": (0x0209, 6, 0x0000, 0x0010),
                 "biff4": (0x0409, 6, 0x0000, 0x0010),
                 "biff4 workbook": (0x0409, 6, 0x0000, 0x0100),
                 "biff4 in the later BOF": (0x0809, 8, 0x0400, 0x0010)}
        for label, head in heads.items():
            with self.subTest(label):
                f = os.path.join(self.dir, "old.xls")
                with open(f, "wb") as out:
                    out.write(struct.pack("<4H", *head) + bytes(64))
                code, _, err = self.props("set", "--title", "t", f)
                self.assertEqual((code, err), (1, f + ": the file is a spreadsheet of Excel 4.0 "
                                               "or older, whose format Quorvane does not edit\n"))
        with open(f, "wb") as out:  # a BIFF5 worksheet outside a compound file is no such thing
            out.write(struct.pack("<4H", 0x0809, 8, 0x0500, 0x0010) + bytes(64))
        code, _, err = self.props("show", f)
        self.assertIn("not an office document", err)

    def test_a_section_without_a_code_page_gets_text_every_reader_decodes(self):
        f = os.path.join(self.dir, "capitals.xls")
        subprocess.run([sys.executable, os.path.join(DATA, "cfb", "make_fixtures.py"),
                        "--summary", "utf16", "workbook.xls", f], check=True)
        code, _, err = self.props("set", "--subject", "Sübject — 2", "--keywords", "alpha, béta",
                                  f)
        self.assertEqual((code, err), (0, ""))
        got = ole_props.report(f)
        self.assertEqual(got["properties"], {"Title": "Tïtle ☃", "Subject": "Sübject — 2",
                                             "Author": "Ann Example", "Keywords": "alpha, béta"})
        self.assertEqual(got["streams"]["\x05SummaryInformation"]["string_problems"], [])


class Meetings(ToolTest):
    def test_two_runs_on_one_file_take_turns(self):
        f = self.place("ooxml/deck.pptx")
        paused = dict(self.env, QUORVANE_TEST_STOP_BEFORE_RENAME="1")
        second = subprocess.Popen([TOOL, "set", "--company", "B", f], env=paused,
                                  stderr=subprocess.PIPE)
        _, status = os.waitpid(second.pid, os.WUNTRACED)
        self.assertTrue(os.WIFSTOPPED(status), "paused just before its rename")
        first = subprocess.Popen([TOOL, "set", "--author", "A", f], env=self.env,
                                 stderr=subprocess.PIPE)
        time.sleep(0.5)
        self.assertIsNone(first.poll(), "waits while the other run holds the file")
        os.kill(second.pid, signal.SIGCONT)
        errors = [second.communicate(timeout=60)[1], first.communicate(timeout=60)[1]]
        self.assertEqual([second.returncode, first.returncode], [0, 0], errors)
        got = values(f)
        self.assertEqual((got["Author"], got["Company"]), ("A", "B"))

    def test_runs_that_name_one_file_many_times_take_fair_turns(self):
        f = self.place("ooxml/deck.pptx")
        for repeat in range(3):
            with self.subTest(repeat=repeat):
                runs = [subprocess.Popen([TOOL, "set", option, f"{value} {repeat}", *[f] * 30],
                                         env=self.env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.PIPE)
                        for option, value in [("--author", "A"), ("--company", "B")]]
                errors = [r.communicate(timeout=120)[1].decode() for r in runs]
                self.assertEqual([r.returncode for r in runs], [0, 0], errors)
                got = values(f)
                self.assertEqual((got["Author"], got["Company"]),
                                 (f"A {repeat}", f"B {repeat}"))

    def test_a_run_that_holds_a_file_too_long_is_named(self):
        f = self.place("ooxml/deck.pptx")
        # Another Quorvane run, stopped with the file locked just before its rename.
        paused = dict(self.env, QUORVANE_TEST_STOP_BEFORE_RENAME="1")
        holder = subprocess.Popen([TOOL, "set", "--company", "B", f], env=paused,
                                  stderr=subprocess.PIPE)
        try:
            _, status = os.waitpid(holder.pid, os.WUNTRACED)
            self.assertTrue(os.WIFSTOPPED(status))
            code, _, err = self.props("set", "--author", "A", f)
            self.assertEqual((code, err), (1, f + ": the file is being changed by another "
                                              "Quorvane run\n"))
        finally:
            holder.kill()
            holder.communicate()
        # Another program's lock on the file, with no Quorvane run waiting its turn.
        with open(f, "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)
            code, _, err = self.props("set", "--author", "A", f)
        self.assertEqual((code, err), (1, f + ": the file is being changed by another "
                                          "program\n"))

    def test_refusals_are_the_same_in_a_dry_run(self):
        def read_only(f):
            os.chmod(f, 0o444)

        def hard_linked(f):
            os.link(f, f + ".bak")

        def open_in_libreoffice(f):
            with open(os.path.join(self.dir, ".~lock.deck.pptx#"), "w") as lock:
                lock.write("Ada L,ada,host7,13.12.2026 09:00,file:///home/ada/.config/lo/4;")

        cases = [(read_only, "the file is read-only"),
                 (hard_linked, "the file has 2 names (hard links)"),
                 (open_in_libreoffice, "the file is open in LibreOffice by ada on host7")]
        for make, message in cases:
            for dry in [["--dry-run"], []]:
                with self.subTest(message, dry=dry):
                    f = self.place("ooxml/deck.pptx")
                    make(f)
                    before = state(f)
                    code, out, err = self.props("set", *dry, "--author", "X", f)
                    self.assertEqual((code, out), (1, ""))
                    self.assertEqual(err, f + ": " + message + err[len(f) + 2 + len(message):])
                    self.assertIn(message, err)
                    self.assertEqual(state(f), before)
                    shutil.rmtree(self.dir)
                    os.mkdir(self.dir)
        f = self.place("ooxml/deck.pptx")
        code, _, err = self.props("set", "--author", "X", f)
        self.assertEqual((code, err), (0, ""))
        os.chmod(f, 0o444)
        code, out, err = self.props("undo", "--dry-run")
        self.assertEqual((code, out, err), (1, "", f + ": the file is read-only\n"))


class Undo(ToolTest):
    def test_run_then_undo_puts_back_values_and_absence(self):
        for fixture in ["ooxml/deck.pptx", "cfb/deck.ppt"]:
            with self.subTest(fixture):
                f = self.place(fixture)
                original = self.place(fixture, "original" + os.path.splitext(fixture)[1])
                was_absent = {p for p in PROPERTIES if absent(f, p)}
                self.assertTrue(was_absent, "the fixture lacks a property, so absence is tried")
                args = []
                for p in PROPERTIES:
                    args += ["--" + p.lower(), "new " + p]
                code, _, err = self.props("set", *args, f)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(values(f)["Manager"], "new Manager")

                code, out, err = self.props("undo", "--dry-run")
                self.assertEqual((code, err), (0, ""))
                self.assertIn('  Title: "new Title" -> ', out)
                code, _, err = self.props("undo")
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(values(f), values(original))
                self.assertEqual({p for p in PROPERTIES if absent(f, p)}, was_absent)
                self.assertTrue(untouched_parts_kept(original, f))

                runs = self.history()
                self.assertEqual([r["program"] for r in runs], ["quorvane-props"] * 2)
                self.assertEqual(runs[0]["undoOf"], runs[1]["run"])
                self.assertEqual((runs[1]["files"], runs[1]["properties"]), (1, PROPERTIES))
                code, _, err = self.props("undo")  # the undo itself is undone
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(values(f)["Company"], "new Company")
                shutil.rmtree(self.env["XDG_STATE_HOME"])

    def test_undo_puts_back_what_was_stored_whatever_its_type_or_encoding(self):
        """Keywords that hold commas and spaces come back as the same elements, typed entries
        with their types, and a Title whose bytes are no text (one invalid byte, a null and
        bytes after it) byte for byte."""
        summary = "\x05SummaryInformation"
        odf_options = ["--keywords", "x", "--company", "C", "--manager", "M",
                       "--category", "K"]
        for name, options in [("note.fodt", odf_options), ("note.odt", odf_options),
                              ("deck.ppt", ["--title", "Replaced"])]:
            with self.subTest(name):
                if name.endswith(".ppt"):
                    f = self.place("cfb/deck.ppt", name)
                    with olefile.OleFileIO(f, write_mode=True) as ole:
                        data = ole.openstream(summary).read()
                        ole.write_stream(summary, data.replace(b"Quarterly review",
                                                               b"Q\xffarterl\x00y revie"))
                    read = lambda: stored_property(f, summary, 2)  # noqa: E731
                else:
                    f = os.path.join(self.dir, name)
                    make_odf(f)
                    read = lambda: meta_elements(f)  # noqa: E731
                before = read()
                code, _, err = self.props("set", *options, f)
                self.assertEqual((code, err), (0, ""))
                self.assertNotEqual(read(), before)
                code, _, err = self.props("undo")
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(read(), before)
                shutil.rmtree(self.env["XDG_STATE_HOME"])

    def test_keywords_shown_are_keywords_set(self):
        """show quotes a keyword that holds a comma or spaces around it, and a table of what
        show gave, set back unchanged, writes nothing."""
        for name in ["note.fodt", "note.odt"]:
            with self.subTest(name):
                f = os.path.join(self.dir, name)
                make_odf(f)
                code, out, err = self.props("show", f)
                self.assertEqual((code, err), (0, ""))
                self.assertIn('  Keywords: "a,b", " spaced ", "Smith, John"\n', out)
                for form in ["--csv", "--json"]:
                    code, table, err = self.props("show", form, f)
                    self.assertEqual((code, err), (0, ""))
                    with open(os.path.join(self.dir, "table"), "w", newline="") as t:
                        t.write(table)
                    before = state(f)
                    code, _, err = self.props("set", form, "table")
                    self.assertEqual((code, err), (0, ""))
                    self.assertEqual(state(f), before, form)
                code, _, err = self.props("set", "--keywords",
                                          'plain, "Smith, John", " spaced ", "say ""hi""", ',
                                          f)
                self.assertEqual((code, err), (0, ""))
                self.assertEqual([t for t, _, _ in meta_elements(f)].count(
                    odf_props.META + "keyword"), 4)
                self.assertEqual(odf_props.values(odf_props.meta_of(f))["Keywords"],
                                 'plain, Smith, John,  spaced , say "hi"')

    def test_undo_skips_files_changed_or_gone_since(self):
        """A file changed elsewhere since is undone all the same; one whose Author, which the
        run wrote, was changed since, or one that is gone, is skipped."""
        kept, elsewhere, changed, gone = (self.place("ooxml/deck.pptx", n) for n in
                                          ["kept.pptx", "elsewhere.pptx", "changed.pptx",
                                           "gone.pptx"])
        author = values(kept)["Author"]
        code, _, err = self.props("set", "--author", "Run", kept, elsewhere, changed, gone)
        self.assertEqual((code, err), (0, ""))
        run = self.history()[0]["run"]
        self.props("set", "--no-journal", "--comments", "later", elsewhere)
        self.props("set", "--no-journal", "--author", "later", "--comments", "later", changed)
        os.remove(gone)
        changed_before = state(changed)
        code, _, err = self.props("undo")
        self.assertEqual(code, 1)
        self.assertEqual(sorted(err.splitlines()), [
            changed + ": skipped: the file was changed since run " + run +
            ": its Author is no longer what that run wrote",
            gone + ": skipped: the file is gone"])
        self.assertEqual(values(kept)["Author"], author)
        self.assertEqual((values(elsewhere)["Author"], values(elsewhere)["Comments"]),
                         (author, "later"))
        self.assertEqual(state(changed), changed_before)

    def test_killed_between_journal_and_rename(self):
        earlier = self.place("ooxml/deck.pptx")
        author = values(earlier)["Author"]
        code, _, err = self.props("set", "--author", "Earlier run", earlier)
        self.assertEqual((code, err), (0, ""))
        f = self.place("cfb/deck.ppt")
        before = state(f)
        env = dict(self.env, QUORVANE_TEST_STOP_AFTER_JOURNAL="1")
        child = subprocess.Popen([TOOL, "set", "--title", "Never", f], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status = os.waitpid(child.pid, os.WUNTRACED)
        self.assertTrue(os.WIFSTOPPED(status), "the child paused at the test hook")
        os.kill(child.pid, signal.SIGKILL)
        child.wait()
        self.assertEqual(state(f), before)
        runs = self.history()
        self.assertEqual([r["files"] for r in runs], [0, 1], "the killed run replaced no file")
        code, _, err = self.props("undo", runs[0]["run"])
        self.assertEqual((code, err), (0, f + ": skipped: run " + runs[0]["run"] +
                                       " did not change this file (its save did not finish)\n"))
        code, _, err = self.props("undo")  # the run with nothing to undo is passed over
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(values(earlier)["Author"], author)
        self.assertEqual(state(f), before)

    def test_one_file_by_two_names_in_one_run(self):
        f = self.place("ooxml/deck.pptx", "q3.pptx")
        title = values(f)["Title"]
        os.symlink("q3.pptx", os.path.join(self.dir, "latest.pptx"))
        code, _, err = self.props("set", "--title-from-filename", f, "latest.pptx")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(values(f)["Title"], "latest.pptx")
        code, _, err = self.props("undo")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(values(f)["Title"], title)
        with open(os.path.join(self.dir, "t.csv"), "w", newline="") as t:
            t.write("SourceFile,Author\r\nq3.pptx,One\r\n./q3.pptx,Two\r\n")
        code, _, err = self.props("set", "--csv", "t.csv")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(values(f)["Author"], "Two")
        code, _, err = self.props("undo")
        self.assertEqual((code, err), (0, ""))
        self.assertEqual(values(f)["Author"], "Ada Lovelace")

    def test_done_marks_lost_in_a_crash(self):
        """A done mark is flushed only with the next entry: a crash may lose it once the file
        was replaced. The file itself shows the save finished, and undo takes it back, even
        after a later run and its undo wrote the file anew."""
        f = self.place("ooxml/deck.pptx")
        before = values(f)

        def without_marks(run):
            with open(self.journal(run)) as j:
                kept = [line for line in j if '"done"' not in line]
            with open(self.journal(run), "w") as j:
                j.writelines(kept)
            self.assertEqual(self.history()[0]["files"], 1)

        for authors in (["Once"], ["First", "Second"]):  # one save, and two of one file
            with self.subTest(authors=authors):
                with open(os.path.join(self.dir, "t.csv"), "w", newline="") as t:
                    t.write("SourceFile,Author\r\n" + "".join(f"{f},{a}\r\n" for a in authors))
                code, _, err = self.props("set", "--csv", "t.csv")
                self.assertEqual((code, err), (0, ""))
                without_marks(self.history()[0]["run"])
                code, _, err = self.props("undo")
                self.assertEqual((code, err), (0, ""))
                self.assertEqual(values(f), before)
        with self.subTest("written anew since"):
            code, _, err = self.props("set", "--author", "Mark lost", f)
            self.assertEqual((code, err), (0, ""))
            run = self.history()[0]["run"]
            without_marks(run)
            self.assertEqual(self.props("set", "--author", "Later", f)[::2], (0, ""))
            self.assertEqual(self.props("undo")[::2], (0, ""))
            self.assertEqual(values(f)["Author"], "Mark lost")
            code, _, err = self.props("undo", run)
            self.assertEqual((code, err), (0, ""))
            self.assertEqual(values(f), before)

    def journal(self, run):
        return os.path.join(self.env["XDG_STATE_HOME"], "quorvane", run + ".journal")

    def edit_journal(self, run, change):
        """Rewrites the journal of `run`, each JSON line through change(line number, object)."""
        with open(self.journal(run)) as j:
            lines = [json.loads(line) for line in j]
        with open(self.journal(run), "w") as j:
            for i, line in enumerate(lines):
                change(i, line)
                j.write(json.dumps(line) + "\n")

    def test_history_names_every_property_a_run_set(self):
        """Any built-in property a run set is listed, in the engine's order: in the user's
        language as text, by its stable English name in JSON."""
        f = self.place("ooxml/deck.pptx")
        code, _, err = self.props("set", "--author", "Kim", "--title", "Q3", f)
        self.assertEqual((code, err), (0, ""))
        run = self.history()[0]["run"]

        def more(i, o):  # as a run that also set two properties beyond the eight
            if "old" in o:
                o["old"].update({"Editing time": "135", "Last saved by": "Ada"})
                o["wrote"].update({"Editing time": "0", "Last saved by": "Kim"})
        self.edit_journal(run, more)
        self.assertEqual(self.history()[0]["properties"],
                         ["Title", "Author", "Last saved by", "Editing time"])
        for language, words in [(None, "Title, Author, Last saved by, Editing time"),
                                ("de", "Titel, Autor, Zuletzt gespeichert von, Bearbeitungszeit"),
                                ("fr", "Titre, Auteur, Dernier enregistrement par, Durée d'édition")]:
            with self.subTest(language=language or "C"):
                env = {k: v for k, v in self.env.items() if not k.startswith("LC_")}
                env.update({"LANG": "C.UTF-8", "LANGUAGE": language} if language else {"LANG": "C"})
                code, out, err = self.props("history", env=env)
                self.assertEqual((code, err), (0, ""))
                self.assertTrue(out.rstrip("\n").endswith("  " + words), out)

    def test_odd_journals(self):
        """Journals edited, damaged, grown or planted: what history and undo then do."""
        def grown(t, runs):  # past what a journal could once be before it was skipped
            with open(t.journal(runs[0]), "r+b") as j:
                j.seek(300 << 20, os.SEEK_END)
                j.write(b"\n")

        def unreadable_newer(t, runs):
            with open(t.journal("20991231-000000-000000"), "w") as j:
                j.write("{not json\n")

        def clock_back(t, runs):  # the second run's clock was a day behind the first's
            t.edit_journal(runs[0], lambda i, o: o.update(started=o["started"] - 86400 * 10**6)
                           if i == 0 else None)

        def shared_folder(t, runs):
            os.chmod(os.path.dirname(t.journal(runs[0])), 0o777)

        def foreign_journal(t, runs):
            os.chown(t.journal(runs[0]), 65534, 65534)

        def wild_numbers(t, runs):
            def change(i, o):
                if i == 1:
                    o["written"]["device"] = 1e300
                    o["written"]["modified"][1] = 2 * 10**9
            t.edit_journal(runs[0], change)

        def wild_start(t, runs):
            t.edit_journal(runs[0], lambda i, o: o.update(started=10**30) if i == 0 else None)

        def new_device_number(t, runs):  # the disk came back under another number
            def change(i, o):
                if "written" in o:
                    o["written"]["device"] += 1
            t.edit_journal(runs[0], change)

        # change, what history shows of the runs (None: it fails), undo's exit status and
        # message, and the Author afterwards (the runs set "First", then "Second")
        cases = [
            ("a journal past 256 MB", grown, [(1, 1), (1, 0)], 1, "1 of the entries", "First"),
            ("an unreadable journal", unreadable_newer, ["unreadable", (1, 0), (1, 0)], 1,
             "cannot be read", "Second"),
            ("the clock set back", clock_back, [(1, 0), (1, 0)], 0, "", "First"),
            ("a folder others can write", shared_folder, None, 1, "can be written by other users",
             "Second"),
            ("a journal of another user", foreign_journal, ["unreadable", (1, 0)], 1,
             "belongs to another user", "Second"),
            ("numbers out of range", wild_numbers, [(0, 1), (1, 0)], 1, "1 of the entries",
             "Second"),
            ("a start out of range", wild_start, ["unreadable", (1, 0)], 1, "cannot be read",
             "Second"),
            ("a new device number", new_device_number, [(1, 0), (1, 0)], 0, "", "First"),
        ]
        for name, change, shown, status, message, author in cases:
            with self.subTest(name):
                if change is foreign_journal and os.geteuid() != 0:
                    continue
                try:
                    f = self.place("ooxml/deck.pptx")
                    for value in ["First", "Second"]:
                        code, _, err = self.props("set", "--author", value, f)
                        self.assertEqual((code, err), (0, ""))
                    runs = [r["run"] for r in self.history()]
                    change(self, runs)
                    code, out, err = self.props("history", "--json")
                    if shown is None:
                        self.assertEqual(code, 1)
                        self.assertIn(message, err)
                    else:
                        self.assertEqual(code, 0, err)
                        self.assertEqual(
                            ["unreadable" if "unreadable" in r else (r["files"], r.get("damaged", 0))
                             for r in json.loads(out)], shown)
                    code, _, err = self.props("undo")
                    self.assertEqual(code, status, err)
                    self.assertIn(message, err)
                    self.assertEqual(values(f)["Author"], author)
                finally:
                    shutil.rmtree(self.env["XDG_STATE_HOME"], True)

    def test_unwritable_journal_stops_the_run_before_any_change(self):
        files = [self.place("ooxml/deck.pptx"), self.place("cfb/deck.ppt")]
        before = [state(f) for f in files]
        os.makedirs(self.env["XDG_STATE_HOME"])
        with open(os.path.join(self.env["XDG_STATE_HOME"], "quorvane"), "w") as blocker:
            blocker.write("a file where the journal folder belongs")
        code, _, err = self.props("set", "--author", "X", *files)
        self.assertEqual(code, 1)
        self.assertEqual(err.count("\n"), 1, err)
        self.assertTrue(err.startswith(files[0] + ": not changed, and the run stops: the journal"),
                        err)
        self.assertEqual([state(f) for f in files], before)
        code, _, err = self.props("set", "--no-journal", "--author", "X", *files)
        self.assertEqual((code, err), (0, ""))


class UndoAnyRun(ToolTest):
    """Runs undone in any order, undos resumed, journals kept: a run is undone wherever each
    property it wrote still holds what it wrote."""

    FIXTURES = ["ooxml/deck.pptx", "cfb/deck.ppt"]

    def setup_files(self, fixture, count):
        files = [self.place(fixture, f"f{i}{os.path.splitext(fixture)[1]}") for i in range(count)]
        return files, values(files[0])

    def last_run(self):
        return self.history()[0]["run"]

    def test_runs_undone_in_any_order(self):
        # steps: ("set", label, values) or ("undo", label or "" for a plain undo, exit status,
        # message: {LABEL} stands for that run's id); then what the file holds beside the
        # original's values
        cases = [
            ("A, B, undo B, undo A",
             [("set", "A", {"Author": "a"}), ("set", "B", {"Author": "b"}),
              ("undo", "B", 0, ""), ("undo", "A", 0, "")], {}),
            ("A, B on other properties, undo A",
             [("set", "A", {"Author": "a"}), ("set", "B", {"Company": "b", "Title": "b"}),
              ("undo", "A", 0, "")], {"Company": "b", "Title": "b"}),
            ("A, B on the same property, undo A",
             [("set", "A", {"Author": "a", "Company": "a"}), ("set", "B", {"Author": "b"}),
              ("undo", "A", 1, "skipped: the file was changed since run {A}: its Author is no "
                               "longer what that run wrote")],
             {"Author": "b", "Company": "a"}),
            ("A, B on two of its properties, undo A",
             [("set", "A", {"Title": "a", "Author": "a", "Company": "a"}),
              ("set", "B", {"Title": "b", "Company": "b"}),
              ("undo", "A", 1, "skipped: the file was changed since run {A}: its Title and "
                               "Company are no longer what that run wrote")],
             {"Title": "b", "Author": "a", "Company": "b"}),
            ("A, undo, undo of the undo",
             [("set", "A", {"Author": "a"}), ("undo", "", 0, ""), ("undo", "", 0, "")],
             {"Author": "a"}),
            ("A, B, undo B, plain undo: the undo of B is undone",
             [("set", "A", {"Author": "a"}), ("set", "B", {"Author": "b"}),
              ("undo", "B", 0, ""), ("undo", "", 0, "")], {"Author": "b"}),
        ]
        for fixture in self.FIXTURES:
            for name, steps, expected in cases:
                with self.subTest(name, fixture=fixture):
                    (f,), original = self.setup_files(fixture, 1)
                    runs = {}
                    for step in steps:
                        if step[0] == "set":
                            args = [a for p, v in step[2].items() for a in ("--" + p.lower(), v)]
                            code, _, err = self.props("set", *args, f)
                            self.assertEqual((code, err), (0, ""))
                            runs[step[1]] = self.last_run()
                            continue
                        _, label, status, message = step
                        before = state(f)
                        code, _, err = self.props("undo", *([runs[label]] if label else []))
                        self.assertEqual(code, status, err)
                        if message:
                            self.assertEqual(err, f + ": " + message.format(**runs) + "\n")
                            self.assertEqual(state(f), before, "a refused file is left alone")
                        else:
                            self.assertEqual(err, "")
                    self.assertEqual(values(f), dict(original, **expected))
                    shutil.rmtree(self.env["XDG_STATE_HOME"])

    def interrupt_undo(self, *args, after):
        """Starts an undo and kills it once `after` files are restored, with the next one's
        entry on disk but the file not yet replaced."""
        env = dict(self.env, QUORVANE_TEST_STOP_AFTER_JOURNAL="1")
        child = subprocess.Popen([TOOL, "undo", "-j", "1", *args], env=env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for i in range(after + 1):
            _, status = os.waitpid(child.pid, os.WUNTRACED)
            self.assertTrue(os.WIFSTOPPED(status), "paused after a journal entry")
            if i < after:
                os.kill(child.pid, signal.SIGCONT)
        os.kill(child.pid, signal.SIGKILL)
        child.wait()

    def mistaken(self, files):
        return sum(values(f).get("Company") == "Wrong" for f in files)

    def test_an_interrupted_undo_is_resumed(self):
        for fixture in self.FIXTURES:
            for how in ["plain undo", "undo RUN"]:
                with self.subTest(how, fixture=fixture):
                    files, original = self.setup_files(fixture, 5)
                    code, _, err = self.props("set", "-j", "1", "--company", "Wrong", *files)
                    self.assertEqual((code, err), (0, ""))
                    mistake = self.last_run()
                    self.interrupt_undo(after=2)
                    self.assertEqual(self.mistaken(files), 3)
                    undo = self.history()[0]
                    self.assertEqual((undo["undoOf"], undo["finished"]), (mistake, False))
                    code, _, err = self.props("undo", *([] if how == "plain undo" else [mistake]))
                    self.assertEqual(code, 0, err)
                    self.assertEqual(err, "".join(
                        f"{f}: already restored: it holds what it held before run {mistake}\n"
                        for f in files[:2]))
                    self.assertEqual([values(f) for f in files], [original] * 5)
                    runs = self.history()
                    self.assertEqual([(r["run"], r["files"], "finished" in r) for r in runs],
                                     [(undo["run"], 5, False), (mistake, 5, False)],
                                     "one undo, resumed in its own journal")
                    code, _, err = self.props("undo")  # the whole undo is undone
                    self.assertEqual((code, err), (0, ""))
                    self.assertEqual(self.mistaken(files), 5)
                    shutil.rmtree(self.env["XDG_STATE_HOME"])

    def test_repeated_plain_undos_converge(self):
        files, original = self.setup_files("ooxml/deck.pptx", 5)
        code, _, err = self.props("set", "-j", "1", "--company", "Wrong", *files)
        self.assertEqual((code, err), (0, ""))
        left = []
        for after in [2, 1, 1]:
            self.interrupt_undo(after=after)
            left.append(self.mistaken(files))
        code, _, err = self.props("undo")
        self.assertEqual(code, 0, err)
        left.append(self.mistaken(files))
        self.assertEqual(left, [3, 2, 1, 0])
        self.assertEqual([values(f) for f in files], [original] * 5)

    def test_a_large_journal_outlives_its_interrupted_undo_and_later_runs(self):
        """A journal past the 50 MB that pruning aims for, with its undo killed: neither that
        undo nor a later run removes it, and undo then finishes."""
        files, original = self.setup_files("ooxml/deck.pptx", 3)
        code, _, err = self.props("set", "--company", "Wrong", *files)
        self.assertEqual((code, err), (0, ""))
        mistake = self.last_run()
        journal = os.path.join(self.env["XDG_STATE_HOME"], "quorvane", mistake + ".journal")
        with open(journal) as j:
            lines = [json.loads(line) for line in j]
        lines[1]["padding"] = "x" * (51 << 20)  # a name the journal does not know: skipped
        with open(journal, "w") as j:
            j.writelines(json.dumps(line) + "\n" for line in lines)
        self.interrupt_undo(after=1)
        other = self.place("ooxml/deck.pptx", "other.pptx")
        code, _, err = self.props("set", "--title", "Later", other)
        self.assertEqual((code, err), (0, ""))
        self.assertTrue(os.path.exists(journal))
        code, _, err = self.props("undo", mistake)
        self.assertEqual(code, 0, err)
        self.assertEqual([values(f) for f in files], [original] * 3)
        self.assertEqual(values(other)["Title"], "Later")

    def test_a_damaged_line_counts_once(self):
        files, original = self.setup_files("ooxml/deck.pptx", 6)
        code, _, err = self.props("set", "-j", "1", "--company", "Wrong", *files)
        self.assertEqual((code, err), (0, ""))
        journal = os.path.join(self.env["XDG_STATE_HOME"], "quorvane", self.last_run() + ".journal")
        with open(journal) as j:
            lines = j.readlines()
        entries = [i for i, line in enumerate(lines) if '"path"' in line]
        lines[entries[2]] = lines[entries[2]][:40] + "\n"
        with open(journal, "w") as j:
            j.writelines(lines)
        self.assertEqual((self.history()[0]["files"], self.history()[0]["damaged"]), (5, 1))
        code, _, err = self.props("undo")
        self.assertEqual(code, 1)
        self.assertIn("1 of the entries of run", err)
        self.assertEqual([values(f)["Company"] for f in files],
                         [original["Company"]] * 2 + ["Wrong"] + [original["Company"]] * 3)


class JournalFolder(ToolTest):
    def journals(self):
        return os.path.join(self.env["XDG_STATE_HOME"], "quorvane")

    def test_a_folder_that_cannot_be_listed_is_an_error(self):
        """Root lists any folder: as root, the tool runs as another user."""
        os.mkdir(os.path.join(self.dir, "own"))
        f = self.place("ooxml/deck.pptx", "own/deck.pptx")
        demote = {}
        if os.geteuid() == 0:
            os.chmod(self.dir, 0o755)
            os.makedirs(self.journals(), 0o700)
            for path in [os.path.dirname(f), f, self.env["XDG_STATE_HOME"], self.journals()]:
                os.chown(path, 65534, 65534)
            demote = {"preexec_fn": lambda: (os.setgid(65534), os.setuid(65534))}

        def run(*args):
            r = subprocess.run([TOOL, *args], cwd=self.dir, env=self.env, capture_output=True,
                               timeout=120, **demote)
            return r.returncode, r.stderr.decode()

        self.assertEqual(run("set", "--author", "Listed", f), (0, ""))
        os.chmod(self.journals(), 0o300)
        before = state(f)
        for args in [("set", "--author", "Unlisted", f), ("history",), ("undo",)]:
            with self.subTest(args[0]):
                code, err = run(*args)
                self.assertEqual(code, 1)
                self.assertIn("the journal folder " + self.journals() + " cannot be listed", err)
        self.assertEqual(state(f), before)

    def test_set_waits_for_the_journal_folder_a_bounded_time(self):
        f = self.place("ooxml/deck.pptx")
        self.assertEqual(self.props("set", "--author", "First", f)[0], 0)
        with open(os.path.join(self.journals(), ".sequence"), "r+") as held:
            fcntl.lockf(held, fcntl.LOCK_EX)  # as a run that never lets go
            started = time.monotonic()
            code, _, err = self.props("set", "--author", "Second", f)
            waited = time.monotonic() - started
        self.assertEqual(code, 1)
        self.assertIn("not changed, and the run stops: the journal folder " + self.journals() +
                      " was held by another run for over 10 seconds", err)
        self.assertLess(waited, 30)
        self.assertEqual(values(f)["Author"], "First")

    def test_a_file_past_the_longest_path_is_undone_as_it_was_set(self):
        folder = os.open(self.dir, os.O_RDONLY | os.O_DIRECTORY)
        for _ in range(25):  # 25 folders of 200 characters: past PATH_MAX from the root
            os.mkdir("d" * 200, dir_fd=folder)
            deeper = os.open("d" * 200, os.O_RDONLY | os.O_DIRECTORY, dir_fd=folder)
            os.close(folder)
            folder = deeper
        self.addCleanup(os.close, folder)
        with open(os.path.join(DATA, "ooxml/deck.pptx"), "rb") as source:
            deck = source.read()
        with open(os.open("deck.pptx", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=folder), "wb") as f:
            f.write(deck)

        def run(*args):
            r = subprocess.run([TOOL, *args], env=self.env, capture_output=True, timeout=120,
                               pass_fds=(folder,), preexec_fn=lambda: os.fchdir(folder))
            return r.returncode, r.stderr.decode()

        def read():
            copy = os.path.join(self.dir, "copy.pptx")
            with open(os.open("deck.pptx", os.O_RDONLY, dir_fd=folder), "rb") as f, \
                    open(copy, "wb") as out:
                out.write(f.read())
            return values(copy)

        original = read()
        self.assertEqual(run("set", "--author", "Deep", "deck.pptx"), (0, ""))
        self.assertEqual(read()["Author"], "Deep")
        self.assertEqual(run("undo"), (0, ""))
        self.assertEqual(read(), original)


class Parallel(ToolTest):
    """-j N against -j 1 on the same table of files: what the user sees, what the files and the
    journal hold, and what undo puts back."""

    def make_folder(self, name):
        """A folder of files that a run meets: many plain ones, refusals, a damaged file, a
        missing one, one named twice, and one reached through a link as well as directly."""
        folder = os.path.join(self.dir, name)
        os.mkdir(folder)
        names = []
        for i in range(16):
            fixture = "cfb/deck.ppt" if i % 4 == 3 else "ooxml/deck.pptx"
            names.append(f"d{i:02}{os.path.splitext(fixture)[1]}")
            shutil.copyfile(os.path.join(DATA, fixture), os.path.join(folder, names[-1]))
        for fixture, target in [("ooxml/signed.pptx", "signed.pptx"),
                                ("ooxml/archive.pptx", "archive.pptx"),
                                ("ooxml/deck.pptx", "readonly.pptx"),
                                ("ooxml/deck.pptx", "twice.pptx")]:
            shutil.copyfile(os.path.join(DATA, fixture), os.path.join(folder, target))
        os.chmod(os.path.join(folder, "readonly.pptx"), 0o444)
        with open(os.path.join(DATA, "ooxml/deck.pptx"), "rb") as f:
            deck = f.read()
        with open(os.path.join(folder, "damaged.pptx"), "wb") as f:
            f.write(deck[:len(deck) // 2])
        os.symlink("d05.pptx", os.path.join(folder, "link.pptx"))
        # The plain files first, so that the odd ones meet saves still under way.
        return folder, (names[:6] + ["twice.pptx", "signed.pptx", "link.pptx", "damaged.pptx",
                                     "twice.pptx", "missing.pptx", "d05.pptx", "readonly.pptx",
                                     "archive.pptx", "twice.pptx"] + names[6:])

    def run_in(self, folder, state, *args):
        r = subprocess.run([TOOL, *args], cwd=folder, capture_output=True, timeout=300,
                           env=dict(self.env, XDG_STATE_HOME=state))
        # Undo names files by their absolute paths: the folder is what differs, and the
        # last-saved date each save stamped, the second it ran.
        saved = re.compile(r'"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"')
        return (r.returncode, saved.sub('"DATE"', r.stdout.decode().replace(folder, "FOLDER")),
                r.stderr.decode().replace(folder, "FOLDER"))

    # why the journal cannot be written: how the state folder is made ready, and what the
    # message says. A full disk is a tmpfs of one page filled up, mounted in a namespace of
    # its own (where unshare is allowed).
    UNWRITABLE_JOURNALS = [
        ("a file where the folder belongs", "file",
         "the journal folder STATE/quorvane is not a folder"),
        ("group-writable", "group", "the journal folder STATE/quorvane can be written by other "
         "users, so its journals cannot be trusted (make it private: chmod 700)"),
        ("disk full", "full", "cannot be written in STATE/quorvane (No space left on device)"),
    ]

    def unwritable_journal_run(self, how, jobs):
        folder = tempfile.mkdtemp(prefix=how, dir=self.dir)
        files = [f"f{i:02}.pptx" for i in range(16)]
        for name in files:
            shutil.copyfile(os.path.join(DATA, "ooxml/deck.pptx"), os.path.join(folder, name))
        before = [state(os.path.join(folder, n)) for n in files]
        home = tempfile.mkdtemp(prefix="state-", dir=self.dir)
        journal = os.path.join(home, "quorvane")
        command = [TOOL, "set", "-j", str(jobs), "--author", "X", *files]
        if how == "file":
            with open(journal, "w") as blocker:
                blocker.write("a file where the journal folder belongs")
        elif how == "group":
            os.mkdir(journal)
            os.chmod(journal, 0o770)
        else:
            command = ["unshare", "-Urm", "sh", "-c",
                       'mount -t tmpfs -o size=4k tmpfs "$0" && mkdir -m 700 "$0/quorvane" && '
                       '{ cat /dev/zero > "$0/filler" 2>/dev/null; exec "$@"; }', home, *command]
        r = subprocess.run(command, cwd=folder, capture_output=True, timeout=120,
                           env=dict(self.env, XDG_STATE_HOME=home))
        if how == "full" and r.returncode != 1 and b"unshare" in r.stderr:
            self.skipTest("no mount namespace: " + r.stderr.decode())
        self.assertEqual([state(os.path.join(folder, n)) for n in files], before)
        return r.returncode, r.stdout.decode(), r.stderr.decode().replace(home, "STATE")

    def test_the_reason_a_journal_cannot_be_written_is_that_of_one_job(self):
        for name, how, reason in self.UNWRITABLE_JOURNALS:
            with self.subTest(name):
                one = self.unwritable_journal_run(how, 1)
                self.assertEqual(one[0], 1)
                self.assertTrue(one[2].startswith("f00.pptx: not changed, and the run stops: "),
                                one[2])
                self.assertIn(reason, one[2])
                self.assertEqual(one[2].count("\n"), 1, one[2])
                for _ in range(3):  # which save meets the journal first varies from run to run
                    self.assertEqual(self.unwritable_journal_run(how, 8), one)

    def test_any_number_of_jobs_does_and_tells_what_one_job_does(self):
        originals = values(os.path.join(DATA, "ooxml/deck.pptx")), \
            values(os.path.join(DATA, "cfb/deck.ppt"))
        seen = {}
        for jobs in ["1", "4"]:
            folder, files = self.make_folder("j" + jobs)
            state = os.path.join(self.dir, "state" + jobs)
            steps = [
                ("set", "-j", jobs, "--dry-run", "--author", "Par", *files),
                ("set", "-j", jobs, "--author", "Par", "--title-from-filename", *files),
            ]
            seen[jobs] = [self.run_in(folder, state, *step) for step in steps]
            # Undo takes the files in the order the run saved them, which the jobs of the run
            # chose: each file's lines, not their order, are compared.
            code, out, err = self.run_in(folder, state, "undo", "--dry-run", "-j", jobs)
            seen[jobs].append((code, sorted(re.split(r"\n(?! )", out)), err))
            # What the run left, as an independent reader sees it.
            seen[jobs].append({n: values(os.path.join(folder, n)) for n in sorted(set(files))
                               if n.startswith("d0") or n.startswith("d1") or n == "twice.pptx"})
            history = self.run_in(folder, state, "history", "--json")
            seen[jobs].append([r["files"] for r in json.loads(history[1])])
            seen[jobs].append(self.run_in(folder, state, "undo", "--jobs", jobs))
            restored = {n: values(os.path.join(folder, n)) for n in files
                        if n.startswith("d0") or n.startswith("d1") or n == "twice.pptx"}
            self.assertTrue(restored)
            for n, got in restored.items():
                self.assertEqual(got, originals[n.endswith(".ppt")], f"-j {jobs} undid {n}")
        for step, (one, four) in enumerate(zip(seen["1"], seen["4"])):
            self.assertEqual(four, one, f"step {step}")

        dry, run, _, left, files_changed, undone = seen["4"]
        self.assertEqual(dry[0], 1)
        self.assertEqual(run[2].splitlines(), [
            "signed.pptx: the presentation is digitally signed, and changing it would break "
            "the signature",
            "damaged.pptx: " + run[2].split("damaged.pptx: ")[1].splitlines()[0],
            "missing.pptx: " + run[2].split("missing.pptx: ")[1].splitlines()[0],
            "readonly.pptx: the file is read-only",
            "archive.pptx: the file is not an office document Quorvane edits (it is a zip "
            "archive, not an office document)"])
        self.assertEqual(left["twice.pptx"]["Title"], "twice.pptx")
        self.assertEqual(left["d05.pptx"]["Title"], "d05.pptx", "named directly after the link")
        self.assertEqual({v["Author"] for v in left.values()}, {"Par"})
        self.assertEqual(files_changed, [17], "every file changed is in the journal")
        self.assertEqual(undone[:2], (0, ""))


if __name__ == "__main__":
    warnings.simplefilter("ignore", ResourceWarning)  # the support reader leaves files open
    skippable.main(argv=[sys.argv[0], *sys.argv[4:]])

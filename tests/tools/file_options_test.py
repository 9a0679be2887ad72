#!/usr/bin/env python3
"""Where quorvane-props takes its files from: folder walks, lists of names, --version.
Results are read back with ooxml_props.py, which shares no code with the engine.

  file_options_test.py TOOL DATA SUPPORT [unittest arguments]
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

TOOL, DATA, SUPPORT = sys.argv[1:4]
sys.path.insert(0, SUPPORT)
import ooxml_props  # noqa: E402
import skippable  # noqa: E402

DECK = os.path.join(DATA, "ooxml", "deck.pptx")


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class FileOptions(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="props-files-")
        self.env = dict(os.environ, XDG_STATE_HOME=os.path.join(self.dir, "state"))
        self.mounted = None

    def tearDown(self):
        if self.mounted:
            subprocess.run(["umount", self.mounted], check=False)
        shutil.rmtree(self.dir, ignore_errors=True)

    def run_tool(self, *args, stdin=None):
        r = subprocess.run([TOOL, *args], cwd=self.dir, env=self.env, input=stdin,
                           capture_output=True, timeout=120)
        return r.returncode, r.stdout.decode("utf-8", "surrogateescape"), \
            r.stderr.decode("utf-8", "surrogateescape")

    def deck(self, relative):
        path = os.path.join(self.dir, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        shutil.copyfile(DECK, path)
        return path

    def shown(self, *args):
        code, out, err = self.run_tool("show", "--json", *args)
        self.assertEqual((code, err), (0, ""))
        return [row["SourceFile"] for row in json.loads(out)]

    def try_mount(self, folder):
        """A small file system at `folder`, where the machine lets a test mount one."""
        os.makedirs(folder)
        if os.geteuid() != 0 or shutil.which("mount") is None:
            return False
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs", folder],
                           capture_output=True)
        if r.returncode != 0:
            return False
        self.mounted = folder
        return True

    def test_recursive_walks_in_name_order_level_by_level_without_links_or_mounts(self):
        for name in ["t/b.pptx", "t/A.ppt", "t/_c.potx", "t/zz/deep/1.pptx", "t/y/2.pptm",
                     "t/y/skip.txt", "elsewhere/far.pptx"]:
            self.deck(name)
        os.symlink("..", os.path.join(self.dir, "t", "y", "loop"))
        os.symlink(os.path.join(self.dir, "elsewhere"), os.path.join(self.dir, "t", "away"))
        os.symlink(os.path.join(self.dir, "elsewhere", "far.pptx"),
                   os.path.join(self.dir, "t", "link.pptx"))
        mounted = self.try_mount(os.path.join(self.dir, "t", "m"))
        if mounted:
            shutil.copyfile(DECK, os.path.join(self.dir, "t", "m", "inside.pptx"))
        # Files of a folder in name order without regard to case ("_" after letters), then
        # the next level; links to files count, links to folders are not followed.
        expected = ["t/A.ppt", "t/b.pptx", "t/link.pptx", "t/_c.potx", "t/y/2.pptm",
                    "t/zz/deep/1.pptx"]
        self.assertEqual(self.shown("-r", "t"), expected)
        self.assertEqual(self.shown("-r", "--ext", "PPTX", "--ext", ".pptm", "t"),
                         ["t/b.pptx", "t/link.pptx", "t/y/2.pptm", "t/zz/deep/1.pptx"])
        if mounted:
            self.assertEqual(self.shown("-r", "--cross-file-systems", "t"),
                             expected[:4] + ["t/m/inside.pptx"] + expected[4:])
        # Without --recursive a folder is a file like any other, and refused as one.
        code, _, err = self.run_tool("show", "t")
        self.assertEqual(code, 1)
        self.assertTrue(err.startswith("t: "), err)

    def test_names_from_a_list_any_name_with_nul_separators(self):
        odd = [self.deck("new\nline.pptx"), self.deck(" lead and trail .pptx"),
               self.deck("plain.pptx")]
        listed = b"".join(os.fsencode(p) + b"\0" for p in odd)
        code, _, err = self.run_tool("set", "--company", "Kestrine", "-0", "--files-from", "-",
                                     stdin=listed)
        self.assertEqual((code, err), (0, ""))
        for path in odd:
            self.assertEqual(ooxml_props.read(path)["properties"]["Company"], "Kestrine")

        with open(os.path.join(self.dir, "list.txt"), "w") as f:
            f.write("plain.pptx\n\nmissing.pptx\n")
        code, _, err = self.run_tool("set", "--manager", "M", "extra.pptx", "--files-from",
                                     "list.txt")
        self.assertEqual(code, 1)
        self.assertEqual([line.split(":")[0] for line in err.splitlines()],
                         ["extra.pptx", "missing.pptx"], "operands first, then the list")
        self.assertEqual(ooxml_props.read(odd[2])["properties"]["Manager"], "M")

    def test_a_list_that_cannot_be_taken_changes_nothing(self):
        path = self.deck("deck.pptx")
        before = read_bytes(path)
        cases = [
            (["--files-from", "-"], b"deck.pptx\0other.pptx\n", "use -0"),
            (["--files-from", "absent.txt"], None, "absent.txt: the list of files cannot be read"),
            (["-0", "deck.pptx"], None, "needs --files-from"),
            (["--ext", "pptx", "deck.pptx"], None, "needs --recursive"),
        ]
        for args, stdin, message in cases:
            with self.subTest(args=args):
                code, _, err = self.run_tool("set", "--title", "T", *args, stdin=stdin)
                self.assertIn(code, (1, 2))
                self.assertIn(message, err)
                self.assertEqual(read_bytes(path), before)

    def test_version(self):
        code, out, err = self.run_tool("--version")
        self.assertEqual((code, err), (0, ""))
        self.assertRegex(out, r"^quorvane-props \d+\.\d+\.\d+\n$")


if __name__ == "__main__":
    skippable.main(argv=[sys.argv[0], *sys.argv[4:]])

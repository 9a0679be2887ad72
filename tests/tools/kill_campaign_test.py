#!/usr/bin/env python3
"""Runs of `set -j 8` and `undo -j 8` killed at random moments (SIGKILL, SIGTERM, SIGINT) over
a folder of files of every family, and then `undo` of every run that set values, newest first,
until each file holds again what it held before: whatever was cut short, and whatever the
interrupted undos left, each run can still be undone by name. Every file is read by the independent readers after each round, no run may end
otherwise than by finishing or by its signal, and no hidden temporary name may be left.

The moments and signals come from a fixed seed; the rounds stop early once their time is
spent, so that the test stays bounded on a busy machine.

  kill_campaign_test.py TOOL DATA SUPPORT [unittest arguments]
"""
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TOOL, DATA, SUPPORT = sys.argv[1:4]
sys.path.insert(0, SUPPORT)
import odf_props  # noqa: E402
import ole_props  # noqa: E402
import ooxml_props  # noqa: E402
import skippable  # noqa: E402

SEED = 20261213
ROUNDS = 20
ROUNDS_BUDGET = 35  # seconds
FIXTURES = ["ooxml/deck.pptx", "ooxml/own-prefixes.pptx", "ooxml/document.docx",
            "ooxml/workbook.xlsx", "cfb/deck.ppt", "cfb/deck_cp1252.ppt", "cfb/word.doc",
            "cfb/workbook.xls", "cfb/deck.fodp", "cfb/note.fodt", "cfb/sheet.fods"]
COPIES = 3
SIGNALS = [signal.SIGKILL, signal.SIGTERM, signal.SIGINT]


def properties(path):
    """The properties as a reader that shares no code with the engine sees them; raises when
    it cannot read the file."""
    if path.endswith((".ppt", ".doc", ".xls")):
        return {k: v or "" for k, v in ole_props.report(path)["properties"].items()}
    if path.endswith((".fodp", ".fodt", ".fods")):
        return odf_props.report(path)["properties"]
    return ooxml_props.read(path)["properties"]


class KillCampaign(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="kill-campaign-", dir=os.environ.get("TEST_TMPDIR"))
        self.folder = os.path.join(self.dir, "docs")
        os.mkdir(self.folder)
        self.env = dict(os.environ, XDG_STATE_HOME=os.path.join(self.dir, "state"))
        self.files = []
        for copy in range(COPIES):
            for fixture in FIXTURES:
                name, extension = os.path.splitext(os.path.basename(fixture))
                self.files.append(os.path.join(self.folder, f"{name}-{copy}{extension}"))
                shutil.copyfile(os.path.join(DATA, fixture), self.files[-1])

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def read_all(self, when):
        values = {}
        for path in self.files:
            try:
                values[path] = properties(path)
            except Exception as e:  # noqa: BLE001 - any failure of the reader is the finding
                self.fail(f"{when}: {os.path.basename(path)} cannot be read: {e!r}")
        return values

    def tool(self, *args):
        return subprocess.run([TOOL, *args], cwd=self.folder, env=self.env, capture_output=True,
                              timeout=120)

    def test_killed_runs_are_undone_to_the_files_as_before(self):
        rng = random.Random(SEED)
        before = self.read_all("before")
        started = time.monotonic()
        rounds = []
        for number in range(ROUNDS):
            if time.monotonic() - started > ROUNDS_BUDGET:
                break
            if number > 0 and rng.random() < 0.35:
                command = ["undo", "-j", "8"]
            else:
                command = ["set", "-j", "8", "--author", f"Author {number}",
                           "--company", f"Company {number}"]
                if rng.random() < 0.5:
                    command += ["--title", f"Title {number} " + "x" * rng.randrange(2000)]
                command += [os.path.basename(f) for f in self.files]
            delay, sig = rng.uniform(0.0, 0.15), rng.choice(SIGNALS)
            run = subprocess.Popen([TOOL, *command], cwd=self.folder, env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            time.sleep(delay)
            run.send_signal(sig)
            _, err = run.communicate(timeout=120)
            what = f"round {number}: {command[0]} with {signal.Signals(sig).name} after " \
                   f"{delay:.2f} s"
            rounds.append(f"{what}: exit {run.returncode}")
            # Finished before the signal (0, or 1 for a file it could not change), or ended by
            # it; never an abort or a crash.
            self.assertIn(run.returncode, (0, 1, -sig), f"{what}: {err.decode()}")
            self.read_all(what)

        undos = []
        history = json.loads(self.tool("history", "--json").stdout)
        for run in history:
            if "undoOf" in run:
                continue
            done = self.tool("undo", "-j", "8", run["run"])
            undos.append(f"undo {run['run']}: exit {done.returncode}: "
                         f"{done.stderr.decode()[-300:]}")
        after = self.read_all("after undoing")
        differing = sorted(os.path.basename(p) for p in self.files if after[p] != before[p])
        self.assertEqual(differing, [], "not as before after undoing every run:\n" +
                         "\n".join(rounds + undos))
        left = sorted(n for n in os.listdir(self.folder) if n.startswith(".qv-"))
        self.assertEqual(left, [], "hidden temporary names left")


if __name__ == "__main__":
    skippable.main(argv=[sys.argv[0], *sys.argv[4:]])

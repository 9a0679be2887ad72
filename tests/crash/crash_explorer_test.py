#!/usr/bin/env python3
"""Every state a crash can leave while quorvane-props saves, checked.

Each row records one run of `set` under strace (a folder of two documents, one of them saved
twice, and a file that is not the run's; the journal's folder made by the run), replays its
system calls as every state a crash could leave, and checks each state with checker.py. The
rows: both families (zip package, compound file), with and without the journal, one save at a
time and, when the tool has it, four at a time (-j 4).

The model (replay.py has it in full): a crash falls between any two calls. A write not yet
made durable by fsync or fdatasync of its file may be lost, cut at any 4 KB boundary, or kept,
each independently of the others (so in any order); truncations and metadata (mode, owner,
extended attributes) likewise, metadata only with fsync. sync_file_range makes nothing
durable; copy_file_range is a write. A name operation (create, link, rename, unlink, mkdir)
is durable once its folder is flushed; until then any subset of the pending ones may have
persisted that is closed in program order per name. At most CAP combinations are taken at a
crash point, drawn with a fixed seed beyond that; identical states are checked once.

  crash_explorer_test.py TOOL DATA SUPPORT [unittest arguments]
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

TOOL, DATA, SUPPORT = map(os.path.abspath, sys.argv[1:4])
sys.path.insert(0, SUPPORT)
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import checker  # noqa: E402
import ole_props  # noqa: E402
import ooxml_props  # noqa: E402
import recorder  # noqa: E402
import replay  # noqa: E402
import skippable  # noqa: E402

# Combinations taken at each crash point; beyond it they are drawn with a fixed seed.
CAP = 24
FAMILIES = {
    "zip package": [("a.pptx", "ooxml/deck.pptx"), ("b.pptx", "ooxml/own-prefixes.pptx")],
    "compound file": [("a.ppt", "cfb/deck.ppt"), ("b.ppt", "cfb/deck_cp1252.ppt")],
}


def values(path):
    """The eight properties as an independent reader sees them."""
    if str(path).endswith(".ppt"):
        return {k: v or "" for k, v in ole_props.report(path)["properties"].items()}
    return ooxml_props.read(path)["properties"]


def tool_runs_in_parallel():
    done = subprocess.run([TOOL, "--help"], capture_output=True, timeout=60)
    return re.search(rb"(^|[\s,\[])(-j\b|--jobs\b)", done.stdout) is not None


def scratch():
    return tempfile.mkdtemp(prefix="crash-", dir=os.environ.get("TEST_TMPDIR"))


def explore(recording, check):
    """Makes and checks every distinct state where the run was recorded; returns (crash
    points, states, violations, examples)."""
    explorer = replay.Explorer(recording, cap=CAP)
    real = dict(recording.real)
    seen, violations, examples = set(), 0, []
    for point, state in explorer.states():
        key = replay.signature(state)
        if key in seen:
            continue
        seen.add(key)
        problems = check(state, replay.materialize(state, recording.root, real))
        if problems:
            violations += 1
            if len(examples) < 5:
                examples.append((point, problems))
    return len(explorer.crash_points()), len(seen), violations, examples


class CrashStates(unittest.TestCase):
    ROWS = [(family, journal, jobs) for jobs in (1, 4) for family in FAMILIES
            for journal in (True, False)]

    @classmethod
    def setUpClass(cls):
        cls.parallel = tool_runs_in_parallel()
        cls.dir = scratch()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_every_crash_state_keeps_old_or_new(self):
        for family, journal, jobs in self.ROWS:
            with self.subTest(family=family, journal=journal, jobs=jobs):
                if jobs > 1 and not self.parallel:
                    self.skipTest("the tool saves one file at a time (no -j)")
                self.row(family, journal, jobs)

    def row(self, family, journal, jobs):
        root = os.path.join(self.dir, "root")
        shutil.rmtree(root, ignore_errors=True)
        folder, home = os.path.join(root, "docs"), os.path.join(root, "state")
        os.makedirs(folder)
        os.makedirs(home, mode=0o700)
        docs = []
        for name, fixture in FAMILIES[family]:
            docs.append(os.path.join(folder, name))
            shutil.copyfile(os.path.join(DATA, fixture), docs[-1])
        with open(os.path.join(folder, "notes.txt"), "w") as f:
            f.write("not a document of the run\n")
        table = os.path.join(self.dir, "table.json")
        with open(table, "w") as f:
            json.dump([{"SourceFile": docs[0], "Company": "First", "Title": "Crash"},
                       {"SourceFile": docs[1], "Company": "Other"},
                       {"SourceFile": docs[0], "Company": "Second"}], f)
        expectation = checker.Expectation(folder, docs, values)
        recording = recorder.Recording(root)
        command = [TOOL, "set", "--json", table] + ([] if journal else ["--no-journal"]) + \
            ["-j", str(jobs)]
        env = dict(os.environ, XDG_STATE_HOME=home, HOME=home)
        done, trace = recorder.record(command, root, os.path.join(self.dir, "trace"), env=env)
        self.assertEqual(done.returncode, 0, done.stderr)
        recording.replay_trace(trace)
        self.assert_model_matches_disk(recording)

        for op in recording.ops:
            if op.kind == "rename" and op.target in expectation.new:
                expectation.new[op.target].add(bytes(recording.inodes[op.ino].content))
        self.assertEqual([len(expectation.new[p]) for p in docs], [2, 1])  # a twice, b once
        journal_text = ""
        if journal:
            (name,) = [n for n in os.listdir(os.path.join(home, "quorvane"))
                       if n.endswith(".journal")]
            with open(os.path.join(home, "quorvane", name)) as f:
                journal_text = f.read()
            recording.real.update(checker.written_identities(recording, journal_text, docs))

        check = checker.Checker(expectation, TOOL, home, journaled=journal)

        def check_state(state, made):
            problems = check.documents(state) + check.history()
            checker.translate_identities(home, made)
            return problems + check.undo() + check.next_run(state)

        started = time.monotonic()
        points, states, violations, examples = explore(recording, check_state)
        print(f"{family}, {'journal' if journal else 'no journal'}, -j {jobs}: "
              f"{len(recording.ops)} operations, {points} crash points, {states} states "
              f"(at most {CAP} combinations a point), "
              f"{violations} violations; {check.leftovers} leftover temporary names, "
              f"{check.skipped_own} documents undo skipped as changed since "
              f"({time.monotonic() - started:.1f} s)", flush=True)
        for point, problems in examples:
            print(f"  crash after trace line {point}: " + "; ".join(problems), flush=True)
        self.assertEqual(violations, 0)

    def assert_model_matches_disk(self, recording):
        """The replayed run ends where the real one did: the parser missed nothing."""
        on_disk = {}
        for folder, dirs, files in os.walk(recording.root):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    on_disk[os.path.join(folder, name)] = f.read()
        modelled = {path: bytes(inode.content) for path, inode in recording.final.items()
                    if not inode.directory}
        self.assertEqual(sorted(modelled), sorted(on_disk))
        for path in on_disk:
            self.assertEqual(modelled[path], on_disk[path], path)


# ---- the explorer's own tests: traces written by hand ----------------------------------------

def hexed(data):
    return "".join("\\x%02x" % b for b in data)


def fd(number, path):
    return f"{number}<{hexed(path.encode())}>"


class Script:
    """A trace in strace's -f -y -xx form, one call a line."""

    def __init__(self, root):
        self.root, self.lines = root, []

    def __call__(self, text, pid=100):
        self.lines.append(f"{pid} {text}")
        return self

    def text(self):
        return "\n".join(self.lines) + "\n"


def save_steps(root, name, data, order):
    """The calls of one save of `name` in `root`, its steps in `order`."""
    folder, tmp = fd(3, root), fd(4, root + "/#77") + "(deleted)"
    temporary = hexed(b".qv-abcdefgh")
    steps = {
        "write": [f'pwrite64({tmp}, "{hexed(data)}", {len(data)}, 0 <unfinished ...>',
                  (100, f"close({fd(9, '/etc/passwd')}) = 0"),
                  f"<... pwrite64 resumed>)           = {len(data)}",  # padded, as strace does
                  f"fchmod({tmp}, 0644) = 0"],
        "flush file": [f"fsync({tmp}) = 0"],
        "link": [f'linkat(AT_FDCWD<{hexed(b"/")}>, "{hexed(b"/proc/self/fd/4")}", {folder}, '
                 f'"{temporary}", AT_SYMLINK_FOLLOW) = 0'],
        "rename": [f'renameat({folder}, "{temporary}", {folder}, "{hexed(name.encode())}") = 0'],
        "flush folder": [f"fsync({folder}) = 0"],
        "in place": [f'openat({folder}, "{hexed(name.encode())}", O_WRONLY|O_TRUNC) = '
                     f'{fd(5, root + "/" + name)}',
                     f'pwrite64({fd(5, root + "/" + name)}, "{hexed(data)}", {len(data)}, 0) '
                     f'= {len(data)}',
                     f"fsync({fd(5, root + '/' + name)}) = 0"],
    }
    script = Script(root)
    script(f'clone3({{flags=CLONE_VM|CLONE_FILES|CLONE_THREAD, exit_signal=0}}, 88) = 101')
    script(f'openat(AT_FDCWD<{hexed(b"/")}>, "{hexed(root.encode())}", '
           f'O_RDONLY|O_CLOEXEC|O_DIRECTORY) = {folder}')
    script(f'openat({folder}, "\\x2e", O_RDWR|O_CLOEXEC|O_TMPFILE, 0600) = {tmp}')
    for step in order:
        for line in steps[step]:
            # The write is a thread's, interrupted by another thread's call.
            pid, text = line if isinstance(line, tuple) else (101 if step == "write" else 100,
                                                              line)
            script(text, pid)
    return script.text()


class ExplorerSelfTest(unittest.TestCase):
    # order of a save's steps, whether some crash state loses the document
    CASES = [
        (["write", "flush file", "link", "rename", "flush folder"], False),
        (["write", "link", "rename", "flush folder", "flush file"], True),  # renamed unflushed
        (["write", "link", "rename", "flush file"], True),  # the rename may persist first
        (["write", "flush file", "link", "rename"], False),  # old or new, folder unflushed
        (["in place"], True),
    ]

    def test_finds_a_save_that_can_lose_the_document(self):
        for order, loses in self.CASES:
            with self.subTest(order=order):
                root = os.path.realpath(scratch())
                try:
                    self.check_order(root, order, loses)
                finally:
                    shutil.rmtree(root, ignore_errors=True)

    def check_order(self, root, order, loses):
        folder = os.path.join(root, "docs")
        os.makedirs(folder)
        path = os.path.join(folder, "a.pptx")
        shutil.copyfile(os.path.join(DATA, "ooxml/deck.pptx"), path)
        with open(os.path.join(DATA, "ooxml/own-prefixes.pptx"), "rb") as f:
            new = f.read()
        expectation = checker.Expectation(folder, [path], values)
        expectation.new[path].add(new)
        recording = recorder.Recording(root).replay_trace(
            save_steps(folder, "a.pptx", new, order))
        self.assertEqual(bytes(recording.final[path].content), new)
        check = checker.Checker(expectation)
        _, states, violations, examples = explore(recording,
                                                  lambda state, made: check.documents(state))
        self.assertGreater(states, 2)
        self.assertEqual(violations > 0, loses, examples)
        if loses:
            self.assertIn("holds neither its old bytes", str(examples))

    def test_states_are_bounded_and_the_same_every_run(self):
        root = os.path.realpath(scratch())
        try:
            path = os.path.join(root, "big.bin")
            with open(path, "wb"):
                pass
            script = Script(root)(f'openat(AT_FDCWD<{hexed(b"/")}>, "{hexed(path.encode())}", '
                                  f'O_WRONLY) = {fd(3, path)}')
            for i in range(6):  # 6 pending writes of 6 pages: 8 outcomes each, 8**6 in all
                script(f'pwrite64({fd(3, path)}, "{hexed(bytes([i + 1]) * 6 * 4096)}", '
                       f'{6 * 4096}, {i * 6 * 4096}) = {6 * 4096}')
            recording = recorder.Recording(root).replay_trace(script.text())
            explorer = replay.Explorer(recording, cap=10)
            runs = [[(point, replay.signature(state)) for point, state in explorer.states()]
                    for _ in range(2)]
            self.assertEqual(runs[0], runs[1])
            per_point = {}
            for point, _ in runs[0]:
                per_point[point] = per_point.get(point, 0) + 1
            self.assertLessEqual(max(per_point.values()), 10)
            contents = {state[path][2] for _, state in explorer.states()}
            self.assertIn(b"", contents)  # nothing kept
            self.assertIn(bytes(recording.final[path].content), contents)  # everything kept
        finally:
            shutil.rmtree(root, ignore_errors=True)


class TraceParserTest(unittest.TestCase):
    """Calls of several threads as strace -f prints them, split across lines."""

    def setUp(self):
        self.root = os.path.realpath(scratch())
        self.folder = os.path.join(self.root, "docs")
        os.makedirs(self.folder)
        self.addCleanup(shutil.rmtree, self.root, True)

    def script(self, flushed):
        """Thread 101 closes descriptor 4 while thread 100 opens the folder, is given 4, and
        flushes the descriptor numbered `flushed`."""
        script = Script(self.root)
        script(f'clone3({{flags=CLONE_VM|CLONE_FILES|CLONE_THREAD, exit_signal=0}}, 88) = 101')
        script(f'openat(AT_FDCWD<{hexed(b"/")}>, "{hexed(b"/etc/hosts")}", O_RDONLY) = '
               f'{fd(4, "/etc/hosts")}', 101)
        script(f'close({fd(4, "/etc/hosts")} <unfinished ...>', 101)
        script(f'openat(AT_FDCWD<{hexed(b"/")}>, "{hexed(self.folder.encode())}", '
               f'O_RDONLY|O_CLOEXEC|O_DIRECTORY) = {fd(4, self.folder)}')
        script("<... close resumed>)             = 0", 101)
        script(f"fsync({fd(flushed, self.folder)}) = 0")
        return script.text()

    def test_a_descriptor_freed_by_a_split_close_and_reused(self):
        recording = recorder.Recording(self.root).replay_trace(self.script(4))
        (flush,) = recording.ops
        self.assertEqual((flush.kind, recording.inodes[flush.ino].path), ("fsync", self.folder))

    def test_a_descriptor_never_opened_still_stops_the_recording(self):
        with self.assertRaisesRegex(recorder.UnmodelledCall,
                                    "descriptor 7 of .*docs was not seen opened"):
            recorder.Recording(self.root).replay_trace(self.script(7))


if __name__ == "__main__":
    skippable.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)

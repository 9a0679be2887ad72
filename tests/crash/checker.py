"""Checks one crash state, made on disk, against what a save promises:
- each document's name holds exactly its old bytes or the bytes of one of its saves, and opens
  with an independent reader, with its old permissions;
- nothing else in its folder changed, except a leftover temporary name of the tool's own form,
  which the next run over the folder leaves alone or removes;
- the journal is absent, or the tool's history reads it up to its last whole line;
- undo restores the old values of every document it finds changed, or names the document as
  skipped, and writes nothing else.
"""
import json
import os
import re
import subprocess

# The tool's temporary names: the next run leaves them alone (they are not office documents)
# or, when it writes named temporaries itself, removes them once stale.
TEMPORARY = re.compile(r"^\.qv-[a-z0-5]{8}$")
JOURNAL_FILE = re.compile(r"^[0-9-]+\.journal$")


class Expectation:
    """What the run was to do: its documents' old and new bytes and old values."""

    def __init__(self, folder, docs, values):
        """Takes the folder as it is before the run."""
        self.folder = folder
        self.before = {}  # path -> (content, mode) of every file of the folder
        for name in os.listdir(folder):
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                self.before[path] = (f.read(), os.stat(path).st_mode & 0o7777)
        self.docs = docs  # paths of the documents saved
        self.new = {p: set() for p in docs}  # path -> the contents its saves wrote
        self.values = values  # a reader: path -> dict of the eight properties
        self.old_values = {p: values(p) for p in docs}


class Checker:
    def __init__(self, expectation, tool=None, journal_home=None, journaled=False):
        self.exp, self.tool, self.home, self.journaled = expectation, tool, journal_home, journaled
        self._opens = {}
        self.leftovers = 0
        self.skipped_own = 0  # documents this run wrote that undo called changed since

    # -- documents and their folder

    def _opens_ok(self, path, content):
        key = hash(content)
        if key not in self._opens:
            try:
                self.exp.values(path)
                self._opens[key] = None
            except Exception as e:  # the reader's own error, whatever it is
                self._opens[key] = f"{type(e).__name__}: {e}"
        return self._opens[key]

    def documents(self, state):
        problems = []
        for path in self.exp.docs:
            entry = state.get(path)
            if entry is None or entry[0] != "file":
                problems.append(f"{path} is missing")
                continue
            _, _, content, mode = entry
            old, old_mode = self.exp.before[path]
            if content != old and content not in self.exp.new[path]:
                problems.append(f"{path} holds neither its old bytes nor a save's "
                                f"({len(content)} bytes)")
                continue
            if mode != old_mode:
                problems.append(f"{path} has mode {mode:o}, not {old_mode:o}")
            error = self._opens_ok(path, content)
            if error:
                problems.append(f"{path} does not open: {error}")
        for path, (content, _) in self.exp.before.items():
            if path in self.exp.docs:
                continue
            entry = state.get(path)
            if entry is None or entry[0] != "file" or entry[2] != content:
                problems.append(f"{path}, not a document of the run, changed or is gone")
        for path in state:
            if os.path.dirname(path) != self.exp.folder or path in self.exp.before:
                continue
            if TEMPORARY.match(os.path.basename(path)):
                self.leftovers += 1
            else:
                problems.append(f"{path} appeared")
        return problems

    # -- the tool on the state

    def _run(self, *args):
        env = dict(os.environ, XDG_STATE_HOME=self.home, HOME=self.home)
        return subprocess.run([self.tool, *args], env=env, capture_output=True, timeout=120)

    def _journals(self):
        folder = os.path.join(self.home, "quorvane")
        if not os.path.isdir(folder):
            return {}
        result = {}
        for name in os.listdir(folder):
            if JOURNAL_FILE.match(name):
                with open(os.path.join(folder, name), "rb") as f:
                    result[name[:-len(".journal")]] = f.read()
        return result

    @staticmethod
    def _expected_reading(content):
        """(head readable, lines after the head that are whole but not JSON)."""
        whole = content.split(b"\n")[:-1]  # what follows the last newline is cut short
        try:
            head = json.loads(whole[0]) if whole else None
        except ValueError:
            head = None
        if not isinstance(head, dict):
            return False, 0
        damaged = 0
        for line in whole[1:]:
            try:
                if not isinstance(json.loads(line), dict):
                    damaged += 1
            except ValueError:
                damaged += 1
        return True, damaged

    def history(self):
        done = self._run("history", "--json")
        if done.returncode != 0:
            return [f"history failed ({done.returncode}): {done.stderr.decode(errors='replace')}"]
        listed = {run["run"]: run for run in json.loads(done.stdout)}
        problems = []
        for run_id, content in self._journals().items():
            run = listed.get(run_id)
            readable, damaged = self._expected_reading(content)
            if run is None:
                problems.append(f"history does not list run {run_id}")
            elif readable != ("unreadable" not in run):
                problems.append(f"history calls run {run_id} "
                                f"{'unreadable' if readable else 'readable'}: {run}")
            elif readable and run.get("damaged", 0) != damaged:
                problems.append(f"history counts {run.get('damaged', 0)} damaged entries in run "
                                f"{run_id}, where {damaged} whole lines are not entries")
        return problems

    def undo(self):
        """Runs undo on the state as it is on disk; compares every byte before and after."""
        before = _files(os.path.dirname(self.exp.folder))
        done = self._run("undo")
        after = _files(os.path.dirname(self.exp.folder))
        said = (done.stdout + done.stderr).decode(errors="replace")
        problems = []
        journal_folder = os.path.join(self.home, "quorvane")
        for path in sorted(set(before) | set(after)):
            if path in self.exp.docs:
                continue
            if before.get(path) == after.get(path):
                continue
            name = os.path.basename(path)
            new_journal = path not in before and os.path.dirname(path) == journal_folder and \
                (JOURNAL_FILE.match(name) or name == ".sequence")
            if new_journal or (path in before and path not in after and TEMPORARY.match(name)):
                continue
            if os.path.dirname(path) == journal_folder and name == ".sequence":
                continue  # the journal's own counter of runs
            problems.append(f"undo changed {path}, not a document of the run")
        for path in self.exp.docs:
            old = self.exp.before[path][0]
            was, now = before.get(path), after.get(path)
            if was == old or not self.journaled:
                if now != was:
                    problems.append(f"undo wrote {path}, which "
                                    f"{'held its old bytes' if was == old else 'has no journal'}")
                continue
            if now == was:
                if path in said and ("changed since" in said or "skipped" in said):
                    self.skipped_own += 1
                else:
                    problems.append(f"undo neither restored nor named {path}: {said.strip()}")
                continue
            try:
                values = self.exp.values(path)
            except Exception as e:
                problems.append(f"undo left {path} unreadable: {e}")
                continue
            if values != self.exp.old_values[path]:
                problems.append(f"undo left {path} with {values}, not the old values")
        return problems


    def next_run(self, state):
        """A leftover temporary name is left alone, or removed, by the next run over the
        folder; the documents it saves are checked elsewhere."""
        leftovers = {path: entry[2] for path, entry in state.items()
                     if entry[0] == "file" and os.path.dirname(path) == self.exp.folder and
                     TEMPORARY.match(os.path.basename(path))}
        if not leftovers:
            return []
        done = self._run("set", "--no-journal", "--company", "Next run", "-r", self.exp.folder)
        said = (done.stdout + done.stderr).decode(errors="replace")
        problems = []
        for path, content in leftovers.items():
            if os.path.basename(path) in said:
                problems.append(f"the next run took the leftover {path} for a document: {said}")
            elif os.path.exists(path) and _files(self.exp.folder).get(path) != content:
                problems.append(f"the next run changed the leftover {path}")
        return problems


def _files(root):
    found = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "rb") as f:
                found[path] = f.read()
    return found


def translate_identities(home, made):
    """Points the journals' file identities at the files made on disk for this state: the
    states are made anew, so each file has a new inode where the run's had another."""
    folder = os.path.join(home, "quorvane")
    if not os.path.isdir(folder):
        return
    for name in os.listdir(folder):
        if not JOURNAL_FILE.match(name):
            continue
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            content = f.read()
        changed = re.sub(rb'"inode":(\d+)',
                         lambda m: b'"inode":%d' % made.get(int(m.group(1)), int(m.group(1))),
                         content)
        if changed != content:
            st = os.stat(path)
            with open(path, "wb") as f:
                f.write(changed)
            os.utime(path, ns=(st.st_atime_ns, st.st_mtime_ns))


def written_identities(recording, journal_text, docs):
    """model inode -> (real inode, mtime in ns) of each file a save wrote: the k-th rename onto
    a document is the k-th journal entry of its path."""
    entries = {}
    for line in journal_text.splitlines():
        record = json.loads(line)
        if "path" in record:
            entries.setdefault(record["path"], []).append(record["written"])
    real = {}
    seen = {}
    for op in recording.ops:
        if op.kind == "rename" and op.target in docs:
            k = seen.get(op.target, 0)
            seen[op.target] = k + 1
            written = entries[op.target][k]
            sec, nsec = written["modified"]
            real[op.ino] = (written["inode"], sec * 1_000_000_000 + nsec)
    return real

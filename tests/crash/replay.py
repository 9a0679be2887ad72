"""The states a crash may leave, from a recording's operations, and their making on disk.

The model (conservative, after the ALICE study of application crash consistency, OSDI 2014):
- A crash may come between any two system calls; a call that is under way (its trace line
  began but has not ended) may or may not have taken effect.
- fsync of a file makes durable every earlier write, truncation and metadata change of it
  (mode, owner, extended attributes, file attributes); fdatasync the writes and truncations
  only. sync_file_range promises nothing. sync and syncfs make everything durable. A flush
  covers only calls that ended before it began, and only once it has ended.
- A write that is not durable may be lost, cut short at any 4 KB boundary of the file, or kept
  whole, independently of the other writes not yet durable (so in any order among them); a
  lost write that an applied later one passes leaves zeros. A truncation or metadata change
  that is not durable is kept or lost.
- A name operation (create, link, rename, unlink, mkdir, rmdir) is durable once every folder
  it names an entry of has been flushed (fsync of the folder). Until then any subset of the
  operations that are not durable may have persisted, as long as it is closed in program
  order per name: an operation persists only if every earlier one on the same names (or on
  the folder that holds them) did. A durable operation makes the earlier ones on its names
  durable; a new folder's own name is durable only with its parent's flush, and entries in
  a folder left without a name are out of reach.
- Nothing else is assumed: a file's flush does not persist its name, a folder's flush does not
  persist its files' data.

The states are bounded: at each crash point at most `cap` combinations are taken; beyond it
they are drawn with a fixed seed (always including the "nothing more" and "everything"
extremes), so every run explores the same states.
"""
import hashlib
import itertools
import os
import random
import shutil

PAGE = 4096
NAME_OPS = ("create", "link", "rename", "unlink", "mkdir", "rmdir")
DATA_OPS = ("write", "truncate", "meta")
ENUMERATE_LIMIT = 4096


def _keys(op):
    names = op.names()
    return set(names) | {os.path.dirname(n) for n in names}


def _folders(op):
    return {os.path.dirname(n) for n in op.names()}


class Explorer:
    def __init__(self, recording, cap=64, seed=20141006):
        self.rec, self.cap, self.seed = recording, cap, seed
        self.ops = recording.ops
        self.folder_inode = {i.path: i.number for i in recording.inodes if i.directory}
        self.initial = {i.number: i for i in recording.initial.values()}

    # -- which operations are durable at a crash point

    def _durable(self, c, issued):
        flushes = [s for s in issued if s.kind in ("fsync", "sync") and s.exit < c]
        durable = set()

        def covered(op, test):
            return any(s.entry > op.exit and (s.kind == "sync" or test(s)) for s in flushes)

        for i, op in enumerate(issued):
            if op.kind in DATA_OPS:
                if covered(op, lambda s: s.ino == op.ino and
                           (not s.data_only or op.kind != "meta")):
                    durable.add(i)
            elif op.kind in NAME_OPS:
                if all(covered(op, lambda s, f=f: s.ino == self.folder_inode.get(f))
                       for f in _folders(op)):
                    durable.add(i)
        # Earlier operations on the same name as a durable one are durable too. A folder's
        # own name is not: its entries may be durable while it is left without a name.
        for i in reversed(range(len(issued))):
            if i in durable and issued[i].kind in NAME_OPS:
                for j in range(i):
                    if issued[j].kind in NAME_OPS and \
                            set(issued[j].names()) & set(issued[i].names()):
                        durable.add(j)
        return durable

    # -- the choices

    def _name_subsets(self, pending, rng, limit):
        """Subsets of the pending name operations closed in order per name, at most `limit`."""
        def walk(i, blocked):
            if i == len(pending):
                yield ()
                return
            op = pending[i]
            if not (_keys(op) & blocked):
                for rest in walk(i + 1, blocked):
                    yield (op,) + rest
            for rest in walk(i + 1, blocked | set(op.names())):
                yield rest

        every = list(itertools.islice(walk(0, frozenset()), ENUMERATE_LIMIT + 1))
        if len(every) <= limit:
            return every
        chosen = {every[0], every[-1]}  # all, and none
        while len(chosen) < limit:
            blocked, subset = set(), []
            for op in pending:
                if not (_keys(op) & blocked) and rng.random() < 0.5:
                    subset.append(op)
                else:
                    blocked |= set(op.names())
            chosen.add(tuple(subset))
        return sorted(chosen, key=len)

    @staticmethod
    def _options(op):
        """What a crash may keep of a pending data operation: None (lost), or how many bytes
        of a write persisted, or True (kept)."""
        if op.kind != "write":
            return [None, True]
        end = op.offset + len(op.data)
        cuts = [b - op.offset for b in range((op.offset // PAGE + 1) * PAGE, end, PAGE)]
        return [None] + cuts + [len(op.data)]

    def _data_choices(self, pending, rng, limit):
        options = [self._options(op) for op in pending]
        total = 1
        for o in options:
            total *= len(o)
        if total <= limit:
            return [dict(zip(map(id, pending), combo)) for combo in itertools.product(*options)]
        combos = {tuple(o[0] for o in options), tuple(o[-1] for o in options)}
        while len(combos) < limit:
            combos.add(tuple(rng.choice(o) for o in options))
        return [dict(zip(map(id, pending), combo)) for combo in sorted(combos, key=str)]

    # -- the states

    def crash_points(self):
        points = {0}
        for op in self.ops:
            points.add(op.entry)
            points.add(op.exit + 1)
        return sorted(points)

    def states(self):
        """Yields (crash point, state); a state maps each path to ('dir', mode) or
        ('file', inode number, content, mode)."""
        for c in self.crash_points():
            rng = random.Random(self.seed * 1000003 + c)
            issued = [op for op in self.ops if op.entry < c]
            durable = self._durable(c, issued)
            pending_names = [op for i, op in enumerate(issued)
                             if i not in durable and op.kind in NAME_OPS]
            subsets = self._name_subsets(pending_names, rng, max(1, self.cap // 4))
            per_subset = max(2, self.cap // len(subsets))
            for subset in subsets:
                names = self._names(issued, durable, set(map(id, subset)))
                visible = {ino for ino in names.values()
                           if not self.rec.inodes[ino].directory}
                pending_data = [op for i, op in enumerate(issued) if i not in durable and
                                op.kind in DATA_OPS and op.ino in visible]
                for choice in self._data_choices(pending_data, rng, per_subset):
                    yield c, self._state(issued, durable, names, choice)

    def _names(self, issued, durable, chosen):
        names = {path: inode.number for path, inode in self.rec.initial.items()}
        for i, op in enumerate(issued):
            if op.kind not in NAME_OPS or (i not in durable and id(op) not in chosen):
                continue
            if op.kind in ("create", "link", "mkdir"):
                names[op.path] = op.ino
            elif op.kind == "rename":
                names[op.target] = names.pop(op.path)
            else:
                names.pop(op.path, None)
        # Entries of a folder that has no name are out of reach.
        return {path: ino for path, ino in names.items()
                if path == self.rec.root or os.path.dirname(path) in names}

    def _state(self, issued, durable, names, choice):
        contents, modes = {}, {}
        for ino in set(names.values()):
            inode = self.rec.inodes[ino]
            if not inode.directory:
                initial = self.initial.get(ino)
                contents[ino] = bytearray(initial.first_content if initial else b"")
            modes[ino] = inode.first_mode
        for i, op in enumerate(issued):
            if op.kind not in DATA_OPS or op.ino not in modes:
                continue
            kept = True if i in durable else choice.get(id(op))
            if kept is None:
                continue
            if op.kind == "write":
                data = op.data if kept is True else op.data[:kept]
                content, end = contents[op.ino], op.offset + len(data)
                if end > len(content):
                    content.extend(b"\0" * (end - len(content)))
                content[op.offset:end] = data
            elif op.kind == "truncate":
                content = contents[op.ino]
                del content[op.size:]
                content.extend(b"\0" * (op.size - len(content)))
            elif op.what == "mode":
                modes[op.ino] = op.value
        state = {}
        for path, ino in names.items():
            if self.rec.inodes[ino].directory:
                state[path] = ("dir", modes[ino])
            else:
                state[path] = ("file", ino, bytes(contents[ino]), modes[ino])
        return state


def signature(state):
    """What tells two states apart: names, files' inodes, contents and modes."""
    return tuple(sorted((path, hashlib.sha1(v[2]).digest() if v[0] == "file" else b"",
                         v[1] if v[0] == "file" else -1, v[-1]) for path, v in state.items()))


def materialize(state, root, real):
    """Makes `state` on disk at `root` (emptied first). Files whose real identity is known in
    `real` (inode number -> (real inode, mtime in ns)) get its modification time. Returns
    {real inode: inode on disk} for the files made."""
    shutil.rmtree(root, ignore_errors=True)
    made = {}
    for path in sorted(state):
        kind, *rest = state[path]
        if kind == "dir":
            os.makedirs(path, exist_ok=True)
            os.chmod(path, rest[-1])
    first_name = {}
    for path in sorted(state):
        kind, *rest = state[path]
        if kind != "file":
            continue
        ino, content, mode = rest
        if ino in first_name:  # another name of the same file
            os.link(first_name[ino], path)
            continue
        first_name[ino] = path
        with open(path, "wb") as f:
            f.write(content)
        os.chmod(path, mode)
        if ino in real:
            real_ino, mtime = real[ino]
            os.utime(path, ns=(mtime, mtime))
            made[real_ino] = os.stat(path).st_ino
    return made

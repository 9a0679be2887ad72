#!/usr/bin/env python3
"""Checks the layers of the program, as src/LAYERS ranks its folders top to bottom.

Prints the include graph of the folders and fails on an upward arrow, a sideways one or a
circle: a folder may include only folders below it, none of the folders beside it, and inside a folder the units (a header and its source)
must not include each other in a circle. Fails too when a folder above the platform layer
reaches the outside world itself (dialogs, files, processes, desktop services, the event
pump, the pointer) instead of through src/platform, so that tests can script all of it.
Usage: check_layers.py SOURCE_ROOT
"""
import re
import sys
from collections import defaultdict
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)

# What only src/platform may call; the dialogs are refused in the command-line tool too.
DIALOGS = ("Dialogs", r"\bQ(MessageBox|FileDialog|InputDialog|ColorDialog|FontDialog|ProgressDialog)\b")
OUTSIDE_WORLD = [
    DIALOGS,
    ("File-system calls",
     r"\bQ(File|FileInfo|Dir|DirIterator|SaveFile|TemporaryFile|TemporaryDir|StorageInfo|LockFile"
     r"|FileSystemWatcher)\b|std::(filesystem|[io]?fstream)"
     r"|#\s*include\s*<(filesystem|fstream|fcntl\.h|dirent\.h|unistd\.h|sys/stat\.h|stdio\.h|cstdio)>"
     r"|\b(fopen|opendir|readdir|statx?|lstat|unlink|rename|mkdir|rmdir|realpath)\s*\("),
    ("Process calls",
     r"\bQProcess\b|\b(std::)?(system|popen|fork|execv|execvp|execl|execlp|posix_spawn|kill|exit"
     r"|_exit|abort)\s*\(|QCoreApplication::(exit|quit)|\bqApp->(exit|quit)"),
    ("Desktop-service calls", r"\bQ(DesktopServices|SystemTrayIcon|Clipboard)\b|::clipboard\s*\("),
    ("Local-socket and D-Bus calls", r"\bQ(LocalServer|LocalSocket|DBus\w*)\b"),
    ("Event-pump calls", r"\bprocessEvents\b|\bQEventLoop\b|\bsendPostedEvents\b"),
    ("Pointer calls",
     r"\bQCursor\b|\b(set|restore|change)OverrideCursor\b|\bsetCursor\s*\(|\bunsetCursor\s*\("),
]


LAYER = re.compile(r"([a-z]+(?:/[a-z]+)*)(?:/\{([a-z,]+)\})?")


def read_layers(root: Path):
    """The folders top to bottom, and each one's rank (higher is further up): each line of
    src/LAYERS that starts with a name ranks one folder, or several side by side
    ("engine/{zip,xml}")."""
    lines = [line for line in (root / "src" / "LAYERS").read_text(encoding="utf-8").splitlines()
             if LAYER.match(line)]
    order, rank = [], {}
    for i, line in enumerate(lines):
        found = LAYER.match(line)
        base, peers = found.group(1), found.group(2)
        for folder in ([f"{base}/{p}" for p in peers.split(",")] if peers else [base]):
            order.append(folder)
            rank[folder] = len(lines) - i
    return order, rank


def sources(folder: Path):
    return [p for p in sorted(folder.rglob("*")) if p.suffix in (".h", ".cpp")]


def outside_world_calls(root: Path, order):
    """Lines of the folders above the platform (and, for dialogs, the tool) that reach the
    outside world themselves."""
    above = [root / "src" / f for f in order[: order.index("platform")]]
    failures = []
    for what, pattern in OUTSIDE_WORLD:
        folders = above + [root / "tools"] if (what, pattern) == DIALOGS else above
        regex = re.compile(pattern)
        for folder in folders:
            for path in sources(folder):
                for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                    if regex.search(line):
                        failures.append(f"{what} outside src/platform: {path.relative_to(root)}:{number}: {line.strip()}")
    return failures


def unit_of(path: Path, src: Path) -> str:
    relative = path.relative_to(src)
    return str(relative.with_suffix(""))


def folder_of(unit: str, rank) -> str:
    """The ranked folder that holds `unit`: the longest one that is a prefix of its path."""
    parts = unit.split("/")
    for length in range(len(parts) - 1, 0, -1):
        folder = "/".join(parts[:length])
        if folder in rank:
            return folder
    return parts[0]


def find_circle(edges):
    """A circle in `edges` (unit -> set of units) as a list of units, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main() -> int:
    root = Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    src = root / "src"
    order, rank = read_layers(root)
    folder_edges = defaultdict(lambda: defaultdict(list))
    unit_edges = defaultdict(set)
    unknown = []
    for path in sources(src):
        unit = unit_of(path, src)
        here = folder_of(unit, rank)
        if here not in rank:
            unknown.append(str(path.relative_to(src)))
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            there = folder_of(str(Path(target).with_suffix("")), rank)
            if there not in rank or not (src / target).exists():
                continue
            target_unit = str(Path(target).with_suffix(""))
            if target_unit != unit:
                unit_edges[unit].add(target_unit)
            if there != here:
                folder_edges[here][there].append(str(path.relative_to(src)))

    failures = []
    for folder in order:
        targets = folder_edges.get(folder, {})
        arrows = ", ".join(f"{t} ({len(targets[t])})" for t in sorted(targets, key=rank.get, reverse=True))
        print(f"{folder:<22} -> {arrows or '-'}")
        for target, files in sorted(targets.items()):
            if rank[target] > rank[folder]:
                failures.append(f"upward arrow {folder} -> {target}: " + ", ".join(sorted(set(files))))
            elif rank[target] == rank[folder]:
                failures.append(f"sideways arrow {folder} -> {target}: " + ", ".join(sorted(set(files))))
    for name in unknown:
        failures.append(f"{name} is in a folder the graph does not rank")

    folder_graph = {f: set(t) for f, t in folder_edges.items()}
    circle = find_circle(folder_graph)
    if circle:
        failures.append("circle of folders: " + " -> ".join(circle))
    circle = find_circle(unit_edges)
    if circle:
        failures.append("circle of files: " + " -> ".join(circle))

    failures += outside_world_calls(root, order)

    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("no circle, no upward or sideways arrow; the outside world only through src/platform")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

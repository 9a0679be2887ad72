#!/usr/bin/env python3
"""Prints the include graph of the program's folders and fails on an upward arrow or a circle.

The folders are ranked top to bottom; a folder may include only folders below it. Inside a
folder, the units (a header and its source) must not include each other in a circle.
Usage: include_graph.py SOURCE_ROOT
"""
import re
import sys
from collections import defaultdict
from pathlib import Path

# Top to bottom. The leaf shared by the windows sits just above the platform layer.
ORDER = ["app", "shell", "properties", "filelist", "folderscan", "common", "platform", "engine"]
RANK = {folder: len(ORDER) - i for i, folder in enumerate(ORDER)}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def unit_of(path: Path, src: Path) -> str:
    relative = path.relative_to(src)
    return str(relative.with_suffix(""))


def folder_of(unit: str) -> str:
    return unit.split("/", 1)[0]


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
    src = Path(sys.argv[1] if len(sys.argv) > 1 else ".") / "src"
    folder_edges = defaultdict(lambda: defaultdict(list))
    unit_edges = defaultdict(set)
    unknown = []
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        unit = unit_of(path, src)
        here = folder_of(unit)
        if here not in RANK:
            unknown.append(str(path.relative_to(src)))
            continue
        for target in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            there = folder_of(target)
            if there not in RANK or not (src / target).exists():
                continue
            target_unit = str(Path(target).with_suffix(""))
            if target_unit != unit:
                unit_edges[unit].add(target_unit)
            if there != here:
                folder_edges[here][there].append(str(path.relative_to(src)))

    failures = []
    for folder in ORDER:
        targets = folder_edges.get(folder, {})
        arrows = ", ".join(f"{t} ({len(targets[t])})" for t in sorted(targets, key=RANK.get, reverse=True))
        print(f"{folder:<11} -> {arrows or '-'}")
        for target, files in sorted(targets.items()):
            if RANK[target] > RANK[folder]:
                failures.append(f"upward arrow {folder} -> {target}: " + ", ".join(sorted(set(files))))
    for name in unknown:
        failures.append(f"{name} is in a folder the graph does not rank")

    folder_graph = {f: set(t) for f, t in folder_edges.items()}
    circle = find_circle(folder_graph)
    if circle:
        failures.append("circle of folders: " + " -> ".join(circle))
    circle = find_circle(unit_edges)
    if circle:
        failures.append("circle of files: " + " -> ".join(circle))

    for failure in failures:
        print("FAIL: " + failure)
    if not failures:
        print("no circle, no upward arrow")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

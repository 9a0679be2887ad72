#!/usr/bin/env python3
"""Starts pairs of set runs on the same files at once and counts the changes that were lost.

  concurrent_runs_test.py TOOL DATA SUPPORT [--pairs 4] [--files 40]

Each pair sets the Author in one run and the Company in the other, over the same files, both
started together. Afterwards every file must hold both values, read back by the readers in
tests/support that share no code with the engine, and both runs must have exited 0. More
pairs and files (25 and 300, say) make the runs meet more often.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

TOOL, DATA, SUPPORT = sys.argv[1:4]
sys.path.insert(0, SUPPORT)
import ole_props  # noqa: E402
import ooxml_props  # noqa: E402


def read(path):
    if path.endswith(".ppt"):
        return {k: v or "" for k, v in ole_props.report(path)["properties"].items()}
    return ooxml_props.read(path)["properties"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--pairs", type=int, default=4)
    parser.add_argument("--files", type=int, default=40)
    args = parser.parse_args(sys.argv[4:])
    folder = tempfile.mkdtemp(prefix="concurrent-runs-")
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(folder, "state"))
    files = []
    for i in range(args.files):
        fixture = "ooxml/deck.pptx" if i % 2 == 0 else "cfb/deck.ppt"
        files.append(os.path.join(folder, f"deck{i:03}{os.path.splitext(fixture)[1]}"))
        shutil.copyfile(os.path.join(DATA, fixture), files[-1])
    lost_total = failed_runs = 0
    try:
        for pair in range(1, args.pairs + 1):
            author, company = f"Author {pair}", f"Company {pair}"
            start = time.monotonic()
            runs = [subprocess.Popen([TOOL, "set", option, value, *files], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                    for option, value in [("--author", author), ("--company", company)]]
            errors = [r.communicate()[1].decode(errors="replace") for r in runs]
            failed = [e for r, e in zip(runs, errors) if r.returncode != 0]
            failed_runs += len(failed)
            lost = sum(1 for f in files
                       for got in [read(f)] if (got["Author"], got["Company"]) != (author, company))
            lost_total += lost
            print(f"pair {pair:2}: {lost} of {len(files)} files lost a change "
                  f"({time.monotonic() - start:.0f} s)"
                  + (f"; failed runs: {failed}" if failed else ""), flush=True)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print(f"{args.pairs} pairs over {args.files} files: {lost_total} changes lost, "
          f"{failed_runs} runs failed")
    return 1 if lost_total or failed_runs else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks written files with LibreOffice, which shares no code with Quorvane: each file is
copied twice; one copy gets custom properties of every type, the other is cleaned; LibreOffice
(headless) then converts the original and both copies. A copy must keep the original's page,
slide or sheet count, the custom properties must read back in LibreOffice with their types and
values, and none of the cleaned fields may be left in what LibreOffice reads.

  scripts/office_check.py QUORVANE-PROPS FILE...

Needs LibreOffice (soffice) and pdfinfo (poppler-utils). Prints a line per file and a summary;
exits 1 when any file fails a check.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

TOOL = sys.argv[1]
FILES = sys.argv[2:]

CUSTOM = ["--custom", "Client=Kestrine Ltd", "--custom-number", "Budget=1500.5",
          "--custom-date", "Due=2026-12-24T09:30:00Z", "--custom-yesno", "Approved=yes"]
# What LibreOffice reads back: its value type and value, in its own spelling.
EXPECTED = {"Client": ("string", "Kestrine Ltd"), "Budget": ("float", "1500.5"),
            "Due": ("date", "2026-12-24T09:30:00"), "Approved": ("boolean", "true")}

NS = {"office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
      "meta": "urn:oasis:names:tc:opendocument:xmlns:meta:1.0",
      "dc": "http://purl.org/dc/elements/1.1/",
      "xlink": "http://www.w3.org/1999/xlink"}
ODF_OF = {"presentation": "odp", "text": "odt", "spreadsheet": "ods", "drawing": "odg"}


def soffice(target, files, outdir):
    """Converts `files` into `outdir` in one LibreOffice process; returns the converted paths
    by source."""
    profile = tempfile.mkdtemp(prefix="office-profile-")
    try:
        subprocess.run(["soffice", f"-env:UserInstallation=file://{profile}", "--headless",
                        "--convert-to", target, "--outdir", outdir, *files],
                       capture_output=True, timeout=60 + 30 * len(files))
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    out = {}
    for f in files:
        stem = os.path.splitext(os.path.basename(f))[0]
        path = os.path.join(outdir, stem + "." + target.split(":")[0])
        if os.path.exists(path):
            out[f] = path
    return out


def pages(pdf):
    info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True).stdout
    found = re.search(r"^Pages:\s+(\d+)", info, re.M)
    return int(found[1]) if found else None


def meta(odf):
    with zipfile.ZipFile(odf) as z:
        root = ET.fromstring(z.read("meta.xml"))
    return root.find("office:meta", NS)


def user_defined(m):
    return {e.get(f"{{{NS['meta']}}}name"): (e.get(f"{{{NS['meta']}}}value-type", "string"),
                                            e.text or "")
            for e in m.findall("meta:user-defined", NS)}


def left_after_clean(m):
    """The cleaned fields that LibreOffice still reads, with their values."""
    left = {}
    for name, path in (("Author", "meta:initial-creator"), ("Template", "meta:template"),
                       ("Last printed", "meta:print-date"), ("Printed by", "meta:printed-by")):
        e = m.find(path, NS)
        if e is not None and (e.text or e.get(f"{{{NS['xlink']}}}href")):
            left[name] = e.text or e.get(f"{{{NS['xlink']}}}href")
    for name in ("Manager", "Company"):
        value = user_defined(m).get(name)
        if value and value[1]:
            left[name] = value[1]
    return left


def kind_of(path):
    out = subprocess.run([TOOL, "show", "--csv", path], capture_output=True, text=True)
    rows = out.stdout.splitlines()
    return rows[1].split(",")[1] if out.returncode == 0 and len(rows) > 1 else None


def main():
    work = tempfile.mkdtemp(prefix="office-check-")
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"))
    jobs = []
    for n, f in enumerate(FILES):
        kind = kind_of(f)
        if not kind:
            print(f"skipped (Quorvane does not read it): {f}")
            continue
        base = f"{n:04d}{os.path.splitext(f)[1]}"
        original = os.path.join(work, "o" + base)
        custom = os.path.join(work, "c" + base)
        cleaned = os.path.join(work, "k" + base)
        for copy in (original, custom, cleaned):
            shutil.copyfile(f, copy)
            os.chmod(copy, 0o644)
        jobs.append((f, kind, original, custom, cleaned))
    custom_ok = {j[3] for j in jobs
                 if subprocess.run([TOOL, "set", *CUSTOM, j[3]], env=env,
                                   capture_output=True).returncode == 0}
    clean_ok = {j[4] for j in jobs
                if subprocess.run([TOOL, "clean", "--custom", "--thumbnail", j[4]], env=env,
                                  capture_output=True).returncode == 0}
    pdfs, odfs = {}, {}
    for kind, ext in ODF_OF.items():
        group = [p for j in jobs if j[1] == kind for p in j[2:]]
        if group:
            pdfs.update(soffice("pdf", group, os.path.join(work, "pdf")))
            odfs.update(soffice(ext, group, os.path.join(work, "odf")))
    failed = 0
    for f, kind, original, custom, cleaned in jobs:
        problems = []
        count = pages(pdfs[original]) if original in pdfs else None
        if count is None:
            print(f"skipped (LibreOffice does not open it): {f}")
            continue
        for copy, ok in ((custom, custom in custom_ok), (cleaned, cleaned in clean_ok)):
            if ok and (copy not in pdfs or pages(pdfs[copy]) != count):
                what = "set" if copy == custom else "clean"
                got = pages(pdfs[copy]) if copy in pdfs else "no"
                problems.append(f"after {what}, {got} pages for {count}")
        if custom in custom_ok and custom in odfs:
            got = user_defined(meta(odfs[custom]))
            for name, want in EXPECTED.items():
                # A date in UTC may keep its zone in what LibreOffice writes, or lose it.
                if name == "Due" and got.get(name):
                    got[name] = (got[name][0], got[name][1].removesuffix("Z"))
                if got.get(name) != want:
                    problems.append(f"custom {name}: {got.get(name)} for {want}")
        if cleaned in clean_ok and cleaned in odfs:
            left = left_after_clean(meta(odfs[cleaned]))
            if left:
                problems.append(f"left after clean: {left}")
        status = "ok" if not problems else "FAILED " + "; ".join(problems)
        notes = []
        if custom not in custom_ok:
            notes.append("set refused")
        if cleaned not in clean_ok:
            notes.append("clean refused")
        print(f"{status} ({kind}, {count} pages{', ' + ', '.join(notes) if notes else ''}): {f}")
        failed += bool(problems)
    print(f"{len(jobs)} files, {failed} failed")
    shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

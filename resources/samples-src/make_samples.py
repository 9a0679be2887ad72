#!/usr/bin/env python3
"""Makes the sample presentations in ../Samples from quorvane-sample.fodp with LibreOffice
Impress. Every sample gets its own document properties, so that a user sees the change when
Quorvane rewrites them.

LibreOffice keeps Manager, Company and Category only as custom properties, so quorvane-props
sets these three built-in properties on the converted files.

Run once after changing the source (needs soffice on PATH):
    python3 make_samples.py BUILD/program/quorvane-props"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from xml.sax.saxutils import escape

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.join(HERE, "quorvane-sample.fodp")
OUTPUT = os.path.join(os.path.dirname(HERE), "Samples")

SAMPLES = [
    {
        "file": "Quorvane Tour.pptx",
        "filter": "Impress MS PowerPoint 2007 XML",
        "TITLE": "Quorvane Tour",
        "SUBJECT": "What Quorvane does and how to use it",
        "AUTHOR": "Maren Holt",
        "MANAGER": "Ines Barros",
        "COMPANY": "Kestrine Sample Co.",
        "CATEGORY": "Introduction",
        "KEYWORDS": "Quorvane; tour; document properties",
        "COMMENTS": "A short tour of Quorvane, saved as a .pptx presentation.",
    },
    {
        "file": "Quorvane Classic.ppt",
        "filter": "MS PowerPoint 97",
        "TITLE": "Quorvane for Older Files",
        "SUBJECT": "Changing the properties of .ppt files",
        "AUTHOR": "Tomas Reyes",
        "MANAGER": "Lena Park",
        "COMPANY": "Harbour Lane Studio",
        "CATEGORY": "Older formats",
        "KEYWORDS": "ppt; 97-2003 format; sample",
        "COMMENTS": "The same tour saved in the older .ppt format.",
    },
    {
        "file": "Quorvane Slide Show.ppsx",
        "filter": "Impress MS PowerPoint 2007 XML AutoPlay",
        "TITLE": "Quorvane Slide Show",
        "SUBJECT": "A show that opens straight into presenting",
        "AUTHOR": "Aiko Tanaka",
        "MANAGER": "Samuel Okafor",
        "COMPANY": "Bluefin Media",
        "CATEGORY": "Slide show",
        "KEYWORDS": "ppsx; slide show; sample",
        "COMMENTS": "Saved as a slide show: it opens in presenting mode.",
    },
]

FIELDS = ["TITLE", "SUBJECT", "AUTHOR", "MANAGER", "COMPANY", "CATEGORY", "KEYWORDS",
          "COMMENTS"]


def fill(template, sample):
    text = template
    for field in FIELDS:
        text = text.replace("@%s@" % field, escape(sample[field]))
    leftover = re.search(r"@[A-Z]+@", text)
    if leftover:
        sys.exit("no value for " + leftover.group())
    return text


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    props_tool = sys.argv[1]
    with open(SOURCE, encoding="utf-8") as f:
        template = f.read()
    os.makedirs(OUTPUT, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        # A profile of our own, so a running office program is neither used nor disturbed.
        profile = "file://" + os.path.join(work, "profile")
        for sample in SAMPLES:
            stem, extension = os.path.splitext(sample["file"])
            filled = os.path.join(work, stem + ".fodp")
            with open(filled, "w", encoding="utf-8") as f:
                f.write(fill(template, sample))
            subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless",
                            "--convert-to", extension[1:] + ":" + sample["filter"],
                            "--outdir", work, filled], check=True)
            made = os.path.join(work, sample["file"])
            subprocess.run([props_tool, "set", "--manager", sample["MANAGER"], "--company",
                            sample["COMPANY"], "--category", sample["CATEGORY"], made],
                           check=True)
            shutil.copyfile(made, os.path.join(OUTPUT, sample["file"]))
            print("made", sample["file"])


if __name__ == "__main__":
    main()

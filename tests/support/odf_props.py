#!/usr/bin/env python3
"""Independent reader for OpenDocument files, packages and flat XML alike: prints the built-in
properties as the engine maps them (their text as stored), the package's entries, its preview
picture and how its mimetype is stored, as JSON. Uses only zipfile and xml.etree.

  odf_props.py FILE
"""
import json
import re
import sys
import xml.etree.ElementTree as ET
import zipfile

OFFICE = "{urn:oasis:names:tc:opendocument:xmlns:office:1.0}"
META = "{urn:oasis:names:tc:opendocument:xmlns:meta:1.0}"
DC = "{http://purl.org/dc/elements/1.1/}"
MANIFEST = "{urn:oasis:names:tc:opendocument:xmlns:manifest:1.0}"
XLINK = "{http://www.w3.org/1999/xlink}"
ELEMENTS = {"Title": DC + "title", "Subject": DC + "subject",
            "Author": META + "initial-creator", "Comments": DC + "description",
            "Last saved by": DC + "creator", "Revision": META + "editing-cycles",
            "Created": META + "creation-date", "Last saved": DC + "date",
            "Last printed": META + "print-date", "Language": DC + "language",
            "Editing time": META + "editing-duration", "Application": META + "generator"}
USER_DEFINED = {"Manager": ["Manager"], "Company": ["Company"],
                "Category": ["OOXMLCorePropertyCategory", "Category"],
                "Status": ["OOXMLCorePropertyContentStatus"],
                "Identifier": ["OOXMLCorePropertyIdentifier"],
                "Version": ["OOXMLCorePropertyVersion"]}
EDITED = set(ELEMENTS.values()) | {META + "keyword", META + "template", META + "printed-by"}


def meta_of(path):
    """office:meta of a package's meta.xml or of a flat file; None when there is none."""
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as z:
            if "meta.xml" not in z.namelist():
                return None
            root = ET.fromstring(z.read("meta.xml"))
    else:
        root = ET.parse(path).getroot()
    return root.find(OFFICE + "meta")


def values(meta):
    """The built-in properties, and who printed the document; "" for one the file does not
    hold."""
    found = {}
    for name, tag in ELEMENTS.items():
        element = meta.find(tag) if meta is not None else None
        found[name] = "".join(element.itertext()) if element is not None else ""
    template = meta.find(META + "template") if meta is not None else None
    found["Template"] = template.get(XLINK + "href", "") if template is not None else ""
    printed_by = meta.find(META + "printed-by") if meta is not None else None
    found["printed by"] = "".join(printed_by.itertext()) if printed_by is not None else ""
    keywords = meta.findall(META + "keyword") if meta is not None else []
    found["Keywords"] = ", ".join("".join(k.itertext()) for k in keywords)
    for name, entries in USER_DEFINED.items():
        found[name] = ""
        for entry_name in reversed(entries):
            for u in (meta.findall(META + "user-defined") if meta is not None else []):
                if u.get(META + "name") == entry_name:
                    found[name] = "".join(u.itertext())
    return found


def kept(meta):
    """What office:meta holds besides what the engine edits, in order, as XML text."""
    out = []
    for child in meta if meta is not None else []:
        if child.tag in EDITED:
            continue
        if child.tag == META + "user-defined" and any(
                child.get(META + "name") in names for names in USER_DEFINED.values()):
            continue
        out.append(ET.tostring(child, encoding="unicode"))
    return out


def local_extra_length(path, info):
    with open(path, "rb") as f:
        f.seek(info.header_offset + 28)
        return int.from_bytes(f.read(2), "little")


def parse_manifest(data):
    """The manifest's tree. Manifests of OpenOffice.org 2 leave the "manifest:" prefix to the
    fixed attribute of the DTD they name, which xml.etree does not read: it is supplied here."""
    text = data.decode("utf-8")
    if "-//OpenOffice.org//DTD Manifest 1.0//EN" in text and "xmlns:manifest=" not in text:
        text = re.sub(r"<manifest:manifest\b",
                      '<manifest:manifest xmlns:manifest="' + MANIFEST[1:-1] + '"', text, count=1)
    return ET.fromstring(text)


def report(path):
    meta = meta_of(path)
    result = {"properties": values(meta), "kept": kept(meta),
              "date": "".join(meta.find(DC + "date").itertext())
              if meta is not None and meta.find(DC + "date") is not None else ""}
    if zipfile.is_zipfile(path):
        with zipfile.ZipFile(path) as z:
            infos = z.infolist()
            first = infos[0]
            manifest = parse_manifest(z.read("META-INF/manifest.xml"))
            result.update({
                "entries": [i.filename for i in infos],
                "mimetype_first_stored": first.filename == "mimetype" and first.header_offset == 0
                and first.compress_type == zipfile.ZIP_STORED
                and local_extra_length(path, first) == 0,
                "manifest_paths": [e.get(MANIFEST + "full-path") for e in manifest],
                "times": {i.filename: list(i.date_time) for i in infos},
                "thumbnails": {i.filename: z.read(i).hex() for i in infos
                               if i.filename.startswith("Thumbnails/")},
                "bad_entry": z.testzip()})
    return result


def custom(path):
    """The meta:user-defined entries other than those that carry the eight:
    {name: (type, value)}, types as the tool names them."""
    meta = meta_of(path)
    carriers = {n for names in USER_DEFINED.values() for n in names}
    found = {}
    for entry in (meta if meta is not None else []):
        if entry.tag != META + "user-defined" or entry.get(META + "name") in carriers:
            continue
        kind = entry.get(META + "value-type", "string")
        text = entry.text or ""
        if kind == "float":
            value = ("number", repr(float(text)).removesuffix(".0"))
        elif kind == "boolean":
            value = ("yes/no", "yes" if text == "true" else "no")
        else:
            value = {"string": ("text", text), "date": ("date", text)}.get(kind, (kind, text))
        found[entry.get(META + "name")] = value
    return found


if __name__ == "__main__":
    print(json.dumps(report(sys.argv[1]), ensure_ascii=False, indent=1))

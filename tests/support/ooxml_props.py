#!/usr/bin/env python3
"""Independent reader of zip-package presentations, for checking what the engine wrote.

Uses the Python standard library only and shares no code with the engine.

  ooxml_props.py FILE                  the properties and the package's entries as JSON
  ooxml_props.py --compare OLD NEW     how NEW differs from OLD, entry by entry, as JSON
  --flat                               "key=HEX" lines instead (HEX is the UTF-8 value in
                                       hexadecimal), easy to read from a test in any language
"""

import hashlib
import json
import posixpath
import re
import struct
import sys
import urllib.parse
import xml.etree.ElementTree as ET
import zipfile
import zlib

CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
RELS = "{http://schemas.openxmlformats.org/package/2006/relationships}"
DC = "{http://purl.org/dc/elements/1.1/}"
CP = "{http://schemas.openxmlformats.org/package/2006/metadata/core-properties}"
DCTERMS = "{http://purl.org/dc/terms/}"
XSI = "{http://www.w3.org/2001/XMLSchema-instance}"
EXTENDED = ("{http://schemas.openxmlformats.org/officeDocument/2006/extended-properties}",
            "{http://purl.oclc.org/ooxml/officeDocument/extendedProperties}")
CORE_RELS = (
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties",
    "http://schemas.openxmlformats.org/officedocument/2006/relationships/metadata/core-properties")
APP_RELS = (
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/extendedProperties")
MAIN_RELS = (
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/officeDocument")

CORE_FIELDS = {"Title": DC + "title", "Subject": DC + "subject", "Author": DC + "creator",
               "Keywords": CP + "keywords", "Comments": DC + "description",
               "Category": CP + "category"}
APP_FIELDS = ("Manager", "Company")
# The properties a file carries about its own history, each as the part stores its text;
# an absent one is None.
HISTORY_CORE = {"Last saved by": CP + "lastModifiedBy", "Revision": CP + "revision",
                "Created": DCTERMS + "created", "Last saved": DCTERMS + "modified",
                "Last printed": CP + "lastPrinted", "Status": CP + "contentStatus",
                "Language": DC + "language", "Identifier": DC + "identifier",
                "Version": CP + "version"}
HISTORY_APP = {"Template": "Template", "Hyperlink base": "HyperlinkBase",
               "Editing time": "TotalTime", "Application": "Application"}
THUMBNAIL_RELS = (
    "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/metadata/thumbnail",
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/metadata/thumbnail")
ORDER = ("Title", "Subject", "Author", "Manager", "Company", "Category", "Keywords", "Comments")

ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def unescape(text):
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), text)


def element_text(element):
    return unescape("".join(element.itertext())) if element is not None else ""


def find_name(zf, part):
    wanted = part.lower()
    for info in zf.infolist():
        if info.filename.lower() == wanted:
            return info.filename
    return None


def resolve(target):
    path = urllib.parse.unquote(target.split("#")[0])
    return posixpath.normpath(path.lstrip("/")) if path.startswith("/") else posixpath.normpath(path)


def raw_record(path, info):
    """The entry's local header and compressed data, exactly as stored."""
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
        name_len, extra_len = struct.unpack("<HH", header[26:30])
        rest = f.read(name_len + extra_len + info.compress_size)
    return header + rest


def read(path):
    zf = zipfile.ZipFile(path)
    bad = zf.testzip()
    if bad is not None:
        raise SystemExit(f"{path}: entry {bad} fails its CRC check")
    rels = ET.fromstring(zf.read(find_name(zf, "_rels/.rels")))
    targets = {}
    for r in rels.iter(RELS + "Relationship"):
        if r.get("TargetMode") != "External":
            targets.setdefault(r.get("Type"), resolve(r.get("Target")))

    def part(types):
        for t in types:
            if t in targets and find_name(zf, targets[t]):
                name = find_name(zf, targets[t])
                return name, ET.fromstring(zf.read(name))
        return None, None

    props = {name: "" for name in ORDER}
    history = {name: None for name in (*HISTORY_CORE, *HISTORY_APP)}
    core_name, core = part(CORE_RELS)
    app_name, app = part(APP_RELS)
    modified = modified_type = created_type = printed_type = ""
    if core is not None:
        for prop, tag in CORE_FIELDS.items():
            props[prop] = element_text(core.find(tag))
        for prop, tag in HISTORY_CORE.items():
            if core.find(tag) is not None:
                history[prop] = element_text(core.find(tag))
        m = core.find(DCTERMS + "modified")
        if m is not None:
            modified = m.text or ""
            modified_type = m.get(XSI + "type", "")
        if core.find(DCTERMS + "created") is not None:
            created_type = core.find(DCTERMS + "created").get(XSI + "type", "")
        if core.find(CP + "lastPrinted") is not None:
            printed_type = core.find(CP + "lastPrinted").get(XSI + "type", "")
    if app is not None:
        for prop in APP_FIELDS:
            for uri in EXTENDED:
                if app.find(uri + prop) is not None:
                    props[prop] = element_text(app.find(uri + prop))
        for prop, local in HISTORY_APP.items():
            for uri in EXTENDED:
                if app.find(uri + local) is not None:
                    history[prop] = element_text(app.find(uri + local))

    thumbnail = {"thumbnail_part": "", "thumbnail_sha1": "", "thumbnail_override": "",
                 "thumbnail_relationships": 0}
    for r in rels.iter(RELS + "Relationship"):
        if r.get("Type") in THUMBNAIL_RELS:
            thumbnail["thumbnail_relationships"] += 1
            name = find_name(zf, resolve(r.get("Target")))
            if name:
                thumbnail["thumbnail_part"] = name
                thumbnail["thumbnail_sha1"] = hashlib.sha1(zf.read(name)).hexdigest()

    main = next((targets[t] for t in MAIN_RELS if t in targets), "")
    types = ET.fromstring(zf.read(find_name(zf, "[Content_Types].xml")))
    main_type = ""
    for o in types.iter(CT + "Override"):
        if o.get("PartName", "").lower() == "/" + main.lower():
            main_type = o.get("ContentType")
        if thumbnail["thumbnail_part"] and \
                o.get("PartName", "").lower() == "/" + thumbnail["thumbnail_part"].lower():
            thumbnail["thumbnail_override"] = o.get("ContentType")

    def data_sha1(info):
        # An entry that fails its checksum has no data to speak of: its raw record stands in.
        try:
            return hashlib.sha1(zf.read(info)).hexdigest()
        except (zipfile.BadZipFile, zlib.error, EOFError, NotImplementedError):
            return None

    entries = []
    for info in zf.infolist():
        entries.append({
            "name": info.filename, "date_time": list(info.date_time),
            "compress_type": info.compress_type, "compress_size": info.compress_size,
            "file_size": info.file_size, "crc": info.CRC, "flag_bits": info.flag_bits,
            "extra": info.extra.hex(), "header_offset": info.header_offset,
            "raw_sha1": hashlib.sha1(raw_record(path, info)).hexdigest(),
            "data_sha1": data_sha1(info)})
    def text(name):
        return zf.read(name).decode("utf-8", "replace") if name else ""

    return {"properties": props, "history": history, "core_xml": text(core_name),
            "app_xml": text(app_name), "modified": modified, "modified_type": modified_type,
            "created_type": created_type, "printed_type": printed_type, **thumbnail,
            "core_part": core_name or "", "app_part": app_name or "",
            "main_content_type": main_type, "comment": zf.comment.hex(), "entries": entries}


def compare(old_path, new_path):
    old, new = read(old_path), read(new_path)
    old_entries = {e["name"]: e for e in old["entries"]}
    new_names = [e["name"] for e in new["entries"]]
    changed = []
    for e in new["entries"]:
        o = old_entries.get(e["name"])
        # The local record holds the name, timestamp, extra fields and compressed bytes; the
        # central copy of the extra field may differ only by a moved zip64 offset.
        if o is not None and (o["raw_sha1"], o["date_time"]) != (e["raw_sha1"], e["date_time"]):
            changed.append(e["name"])
    kept_order = [n for n in new_names if n in old_entries]
    # Parts whose bytes differ, however they are stored, or that came or went.
    new_entries = {e["name"]: e for e in new["entries"]}
    content_changed = sorted(n for n in set(old_entries) | set(new_entries)
                             if (old_entries.get(n) or {}).get("data_sha1")
                             != (new_entries.get(n) or {}).get("data_sha1"))
    retimed = [n for n in new_names
               if n in old_entries and old_entries[n]["date_time"] != new_entries[n]["date_time"]]
    return {
        "changed": changed,
        "content_changed": content_changed,
        "retimed": retimed,
        "added": [n for n in new_names if n not in old_entries],
        "removed": [n for n in old_entries if n not in new_names],
        "order_kept": kept_order == [e["name"] for e in old["entries"] if e["name"] in new_names],
        "comment_kept": old["comment"] == new["comment"],
        "core_part": new["core_part"], "app_part": new["app_part"],
        "properties": new["properties"], "history": new["history"], "modified": new["modified"],
        "modified_type": new["modified_type"],
        **{k: new[k] for k in new if k.startswith("thumbnail_")}}


def flat(result):
    for key, value in result.items():
        if key in ("properties", "history"):
            for name, text in value.items():
                if text is not None:  # an absent property has no line
                    print(f"{name}={text.encode().hex()}")
        elif key != "entries":
            if isinstance(value, list):
                value = ",".join(str(v) for v in value)
            elif isinstance(value, bool):
                value = "1" if value else "0"
            print(f"{key}={str(value).encode().hex()}")



CUSTOM_RELS = (
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties",
    "http://purl.oclc.org/ooxml/officeDocument/relationships/customProperties")
CUSTOM_TYPE = "application/vnd.openxmlformats-officedocument.custom-properties+xml"
VT = "{http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes}"
VT_STRICT = "{http://purl.oclc.org/ooxml/officeDocument/docPropsVTypes}"


def custom(path):
    """The custom properties: {name: (type, value)}, with the part's pids and format ids
    checked, and the part's relationship and content type. (None, None, {}) without a part."""
    with zipfile.ZipFile(path) as z:
        rels = ET.fromstring(z.read("_rels/.rels"))
        targets = [r.get("Target") for r in rels.iter(RELS + "Relationship")
                   if r.get("Type") in CUSTOM_RELS]
        if not targets:
            return None, None, {}
        name = resolve(targets[0])
        types = ET.fromstring(z.read("[Content_Types].xml"))
        content_type = next((o.get("ContentType") for o in types.iter(CT + "Override")
                             if o.get("PartName").lstrip("/") == name), None)
        root = ET.fromstring(z.read(name))
    found, pids = {}, []
    for prop in root:
        assert prop.get("fmtid") == "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}", prop.attrib
        pids.append(int(prop.get("pid")))
        child = prop[0]
        tag = child.tag.replace(VT, "vt:").replace(VT_STRICT, "vt:")
        text = child.text or ""
        if tag == "vt:lpwstr":
            value = ("text", unescape(text))
        elif tag in ("vt:i4", "vt:r8"):
            value = ("number", repr(float(text)).removesuffix(".0"))
        elif tag == "vt:bool":
            value = ("yes/no", "yes" if text in ("true", "1") else "no")
        elif tag == "vt:filetime":
            value = ("date", text)
        else:
            value = (tag, text)
        found[prop.get("name")] = value
    assert min(pids, default=2) >= 2 and len(set(pids)) == len(pids), pids
    return name, content_type, found

def main(argv):
    as_flat = "--flat" in argv
    args = [a for a in argv if a != "--flat"]
    if len(args) == 3 and args[0] == "--compare":
        result = compare(args[1], args[2])
    elif len(args) == 1:
        result = read(args[0])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    if as_flat:
        flat(result)
    else:
        json.dump(result, sys.stdout, ensure_ascii=False, indent=1)
        print()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""Independent reader for compound files: prints the built-in properties, the sections of the
property sets, every stream's sha1 and directory fields, and whether each storage's tree keeps
the compound-file name order and red-black shape. Uses only olefile and the standard library."""
import hashlib
import json
import struct
import sys

try:
    import olefile
except ImportError:  # Debian's python3-olefile outside a virtual environment
    sys.path.append("/usr/lib/python3/dist-packages")
    import olefile

SUMMARY = {2: "Title", 3: "Subject", 4: "Author", 5: "Keywords", 6: "Comments"}
DOC_SUMMARY = {2: "Category", 14: "Manager", 15: "Company"}
CODECS = {1200: "utf-16-le", 65001: "utf-8", 10000: "mac_roman", 20127: "ascii"}
NOSTREAM = 0xFFFFFFFF


def decode(value, codepage):
    if isinstance(value, bytes):
        return value.decode(CODECS.get(codepage, "cp%d" % codepage), errors="replace")
    # olefile keeps a UTF-16 string's terminating null
    return value.rstrip("\x00") if isinstance(value, str) else value


def properties(ole, name, ids):
    """The named values, the code page, the last-saved time, and every other property."""
    if not ole.exists(name):
        return {}, None, None, {}
    raw = ole.getproperties(name, convert_time=True)
    codepage = raw.get(1)
    codepage = codepage & 0xFFFF if isinstance(codepage, int) else 1252
    values = {label: decode(raw[pid], codepage) for pid, label in ids.items() if pid in raw}
    types = property_types(ole.openstream(name).read())

    def other(pid, v):
        # Text compares as text (its code page may change); anything else by its bytes.
        if types.get(pid) in (0x1E, 0x1F):
            return decode(v, codepage)
        return hashlib.sha1(v).hexdigest() if isinstance(v, bytes) else str(v)

    others = {str(pid): other(pid, v) for pid, v in raw.items()
              if pid not in ids and pid not in (1, 13)}
    return values, codepage, raw.get(13), others


def property_types(data):
    """The stored type of each property in the first section."""
    if len(data) < 48:  # a property set with no section
        return {}
    offset = struct.unpack_from("<I", data, 44)[0]
    count = struct.unpack_from("<I", data, offset + 4)[0]
    types = {}
    for k in range(count):
        pid, at = struct.unpack_from("<II", data, offset + 8 + 8 * k)
        if offset + at + 2 <= len(data):
            types[pid] = struct.unpack_from("<H", data, offset + at)[0]
    return types


def sections(data):
    count = struct.unpack_from("<I", data, 24)[0]
    out = []
    for i in range(count):
        fmtid = data[28 + 20 * i : 44 + 20 * i]
        offset = struct.unpack_from("<I", data, 44 + 20 * i)[0]
        size = struct.unpack_from("<I", data, offset)[0]
        out.append({"fmtid": fmtid.hex(), "offset": offset,
                    "sha1": hashlib.sha1(data[offset : offset + size]).hexdigest()})
    return out


def cfb_key(name):
    return (len(name), name.upper())


def tree_problems(ole):
    problems = []
    entries = ole.direntries

    def check(node_id, low, high):
        """Returns the black height of the subtree, checking order and colours."""
        if node_id == NOSTREAM:
            return 1
        e = entries[node_id]
        key = cfb_key(e.name)
        if (low is not None and key <= low) or (high is not None and key >= high):
            problems.append("order at %r" % e.name)
        for side in (e.sid_left, e.sid_right):
            if e.color == 0 and side != NOSTREAM and entries[side].color == 0:
                problems.append("red child of red %r" % e.name)
        left = check(e.sid_left, low, key)
        right = check(e.sid_right, key, high)
        if left != right:
            problems.append("black height at %r" % e.name)
        if e.sid_child != NOSTREAM:
            check(e.sid_child, None, None)
        return left + (1 if e.color == 1 else 0)

    check(entries[0].sid_child, None, None)
    return problems


def report(path):
    ole = olefile.OleFileIO(path)
    summary, codepage, saved, others = properties(ole, "\x05SummaryInformation", SUMMARY)
    doc, codepage_doc, _, doc_others = properties(ole, "\x05DocumentSummaryInformation",
                                                  DOC_SUMMARY)
    streams = {}
    for parts in ole.listdir(streams=True, storages=True):
        name = "/".join(parts)
        e = ole.direntries[ole._find(name)]
        info = {"clsid": e.clsid, "state": e.dwUserFlags,
                "times": [e.createTime, e.modifyTime]}
        if ole.get_type(name) == olefile.STGTY_STREAM:
            data = ole.openstream(name).read()
            info["size"] = len(data)
            info["sha1"] = hashlib.sha1(data).hexdigest()
            if name.startswith("\x05"):
                info["sections"] = sections(data)
        streams[name] = info
    return {
        "properties": {**summary, **doc},
        "codepage": codepage, "codepage_doc": codepage_doc,
        "others": {"summary": others, "doc_summary": doc_others},
        "last_saved": saved.isoformat() if hasattr(saved, "isoformat") else saved,
        "version": ole.dll_version if hasattr(ole, "dll_version") else None,
        "sector_size": ole.sector_size,
        "fat_sectors": ole.num_fat_sectors,
        "difat_sectors": ole.num_difat_sectors,
        "streams": streams,
        "tree_problems": tree_problems(ole),
    }


def changed_streams(a, b):
    """Streams whose bytes or directory fields differ, or that only one file has."""
    sa, sb = report(a)["streams"], report(b)["streams"]
    return sorted(n.replace("\x05", "") for n in set(sa) | set(sb) if sa.get(n) != sb.get(n))


def main(argv):
    if argv[1] == "--diff":
        print(" ".join(changed_streams(argv[2], argv[3])))
        return
    data = report(argv[1])
    if len(argv) > 3 and argv[2] == "--field":
        for part in argv[3].split("."):
            data = data.get(part) if isinstance(data, dict) else None
        print(data if isinstance(data, str) else json.dumps(data, ensure_ascii=False))
        return
    print(json.dumps(data, ensure_ascii=False, indent=1))


if __name__ == "__main__":
    main(sys.argv)

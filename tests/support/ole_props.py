#!/usr/bin/env python3
"""Independent reader for compound files: prints the built-in properties, the sections of the
property sets, every stream's sha1 and directory fields, and whether each storage's tree keeps
the compound-file name order and red-black shape. Uses only olefile and the standard library."""
import datetime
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
# The text a file holds about its own history, reported apart from the eight ("history").
SUMMARY_HISTORY = {7: "Template", 8: "Last saved by", 9: "Revision", 18: "Application"}
DOC_SUMMARY_HISTORY = {0x1B: "Status", 0x1C: "Language", 0x1D: "Version"}
# FILETIME properties of the summary: dates (zero is none) and the editing time, a duration.
SUMMARY_DATES = {11: "Last printed", 12: "Created", 13: "Last saved"}
EDITING_TIME = 10
THUMBNAIL = 17
CODECS = {1200: "utf-16-le", 65001: "utf-8", 10000: "mac_roman", 20127: "ascii"}
NOSTREAM = 0xFFFFFFFF


def decode(value, codepage):
    if isinstance(value, bytes):
        return value.decode(CODECS.get(codepage, "cp%d" % codepage), errors="replace")
    # olefile keeps a UTF-16 string's terminating null
    return value.rstrip("\x00") if isinstance(value, str) else value


def properties(ole, name, ids, history_ids):
    """The named values, the history's text, the code page, the last-saved time, and every
    property not named in `ids`."""
    if not ole.exists(name):
        return {}, {}, None, None, {}
    raw = ole.getproperties(name, convert_time=True)
    codepage = raw.get(1)
    codepage = codepage & 0xFFFF if isinstance(codepage, int) else 1252
    values = {label: decode(raw[pid], codepage) for pid, label in ids.items() if pid in raw}
    history = {label: decode(raw[pid], codepage) for pid, label in history_ids.items()
               if pid in raw}
    data = ole.openstream(name).read()
    types = property_types(data)
    if codepage == 1200:
        # olefile drops every NUL byte of a code-page string, which leaves UTF-16 text broken.
        for pid, text in utf16_strings_of_first_section(data).items():
            if pid in ids:
                values[ids[pid]] = text
            if pid in history_ids:
                history[history_ids[pid]] = text

    def other(pid, v):
        # Text compares as text (its code page may change); anything else by its bytes.
        if types.get(pid) in (0x1E, 0x1F):
            return decode(v, codepage)
        return hashlib.sha1(v).hexdigest() if isinstance(v, bytes) else str(v)

    others = {str(pid): other(pid, v) for pid, v in raw.items()
              if pid not in ids and pid not in (1, 13)}
    return values, history, codepage, raw.get(13), others


def first_section_values(data):
    """{pid: the bytes from the property's offset to the end of the stream} of the first
    section."""
    if len(data) < 48:
        return {}
    offset = struct.unpack_from("<I", data, 44)[0]
    count = struct.unpack_from("<I", data, offset + 4)[0]
    values = {}
    for k in range(count):
        pid, at = struct.unpack_from("<II", data, offset + 8 + 8 * k)
        values[pid] = data[offset + at:]
    return values


def filetime_text(ticks):
    when = datetime.datetime(1601, 1, 1) + datetime.timedelta(seconds=ticks // 10**7)
    return when.strftime("%Y-%m-%dT%H:%M:%SZ")


def summary_times(data):
    """The dates and the editing time (in whole minutes) of a summary stream, as text."""
    found = {}
    for pid, value in first_section_values(data).items():
        if len(value) < 12 or struct.unpack_from("<H", value)[0] != 0x40:
            continue
        ticks = struct.unpack_from("<Q", value, 4)[0]
        if pid == EDITING_TIME:
            found["Editing time"] = str(ticks // (60 * 10**7))
        elif pid in SUMMARY_DATES and ticks:
            found[SUMMARY_DATES[pid]] = filetime_text(ticks)
    return found


def thumbnail(data):
    """The sha1 of the summary's thumbnail property as stored (type, size and picture)."""
    value = first_section_values(data).get(THUMBNAIL)
    if value is None or len(value) < 8:
        return None
    size = struct.unpack_from("<I", value, 4)[0]
    return hashlib.sha1(value[:8 + size]).hexdigest()


def utf16_strings_of_first_section(data):
    """The VT_LPSTR values of the first section, read as UTF-16 (code page 1200)."""
    if len(data) < 48:
        return {}
    offset = struct.unpack_from("<I", data, 44)[0]
    count = struct.unpack_from("<I", data, offset + 4)[0]
    texts = {}
    for k in range(count):
        pid, at = struct.unpack_from("<II", data, offset + 8 + 8 * k)
        start = offset + at
        if start + 8 <= len(data) and struct.unpack_from("<H", data, start)[0] == 0x1E:
            size = struct.unpack_from("<I", data, start + 4)[0]
            raw = data[start + 8:start + 8 + size]
            texts[pid] = raw[: len(raw) // 2 * 2].decode("utf-16-le", "replace").split("\0")[0]
    return texts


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


SCALAR_SIZES = {0x10: 1, 0x11: 1, 0x02: 2, 0x12: 2, 0x0B: 2, 0x03: 4, 0x13: 4, 0x16: 4,
                0x17: 4, 0x04: 4, 0x0A: 4, 0x05: 8, 0x06: 8, 0x07: 8, 0x14: 8, 0x15: 8,
                0x40: 8, 0x0E: 16, 0x48: 16}
CODE_PAGE_STRINGS = (0x1E, 0x08, 0x42, 0x43, 0x44, 0x45)


class SectionWalk:
    """Walks one property value by the property-set format's own type sizes and checks that
    every string in it is in the section's code page (strictly decodable). Strings that
    PowerPoint packs without padding are read as packed."""

    def __init__(self, data, codepage, problems, utf16, label):
        self.data, self.at, self.codepage = data, 0, codepage
        self.problems, self.utf16, self.label = problems, utf16, label

    def u32(self):
        if self.at + 4 > len(self.data):
            raise ValueError("cut short")
        v = struct.unpack_from("<I", self.data, self.at)[0]
        self.at += 4
        return v

    def align(self):
        boundary = min(len(self.data), (self.at + 3) // 4 * 4)
        if not any(self.data[self.at:boundary]):
            self.at = boundary

    def text(self, size):
        raw = self.data[self.at:self.at + size]
        if len(raw) < size:
            raise ValueError("cut short")
        self.at += size
        if self.codepage == 1200:
            raw = raw[: len(raw) // 2 * 2]
        else:
            raw = raw.split(b"\0", 1)[0]
        try:
            raw.decode(CODECS.get(self.codepage, "cp%d" % self.codepage))
        except (UnicodeDecodeError, LookupError):
            self.problems.append("%s: a string not in code page %d" % (self.label, self.codepage))

    def item(self, vt, depth):
        if vt in SCALAR_SIZES:
            self.at += SCALAR_SIZES[vt]
        elif vt in CODE_PAGE_STRINGS:
            self.text(self.u32())
            self.align()
        elif vt == 0x49:
            self.at += 16
            self.text(self.u32())
            self.align()
        elif vt == 0x1F:
            if self.codepage != 1200:
                self.utf16.append(self.label)
            self.at += 2 * self.u32()
            self.align()
        elif vt in (0x41, 0x46, 0x47):
            self.at += self.u32()
            self.align()
        elif vt == 0x0C and depth < 2:
            self.typed(depth + 1)
        else:
            raise ValueError("type 0x%x" % vt)

    def typed(self, depth=0):
        vt = self.u32() & 0xFFFF
        base = vt & 0x0FFF
        if vt & 0x1000:
            count = self.u32()
        elif vt & 0x2000:
            self.u32()
            count = 1
            for _ in range(self.u32()):
                count *= self.u32()
                self.u32()
        else:
            if base in (0, 1):
                return
            count = 1
        if count > len(self.data):
            raise ValueError("count")
        for _ in range(count):
            self.item(base, depth)
        self.align()

    def dictionary(self):
        for _ in range(self.u32()):
            self.u32()
            length = self.u32()
            if self.codepage == 1200:
                self.text(2 * length)
                self.align()
            else:
                self.text(length)


def string_problems(data):
    """Where a section holds a string outside its code page or a value that cannot be read;
    and where it holds a UTF-16 string (VT_LPWSTR, legal in any section) outside a UTF-16
    section."""
    problems, utf16 = [], []
    for i in range(struct.unpack_from("<I", data, 24)[0]):
        offset = struct.unpack_from("<I", data, 44 + 20 * i)[0]
        size, count = struct.unpack_from("<II", data, offset)
        table = [struct.unpack_from("<II", data, offset + 8 + 8 * k) for k in range(count)]
        starts = sorted(at for _, at in table) + [size]
        codepage = 1252
        for pid, at in table:
            if pid == 1 and struct.unpack_from("<H", data, offset + at)[0] == 2:
                codepage = struct.unpack_from("<H", data, offset + at + 4)[0]
        fmtid = data[28 + 20 * i: 32 + 20 * i].hex()
        for pid, at in table:
            end = next(s for s in starts if s > at)
            walk = SectionWalk(data[offset + at: offset + end], codepage, problems, utf16,
                               "section %s property %d" % (fmtid, pid))
            try:
                walk.dictionary() if pid == 0 else walk.typed()
            except ValueError as e:
                problems.append("%s: unreadable (%s)" % (walk.label, e))
    return problems, utf16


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
    with olefile.OleFileIO(path) as ole:
        data = _report(ole)
    data["custom"] = custom(path)
    return data


def _report(ole):
    summary, history, codepage, saved, others = properties(
        ole, "\x05SummaryInformation", SUMMARY, SUMMARY_HISTORY)
    doc, doc_history, codepage_doc, _, doc_others = properties(
        ole, "\x05DocumentSummaryInformation", DOC_SUMMARY, DOC_SUMMARY_HISTORY)
    history.update(doc_history)
    picture = None
    if ole.exists("\x05SummaryInformation"):
        data = ole.openstream("\x05SummaryInformation").read()
        history.update(summary_times(data))
        picture = thumbnail(data)
    if ole.exists("\x05DocumentSummaryInformation"):
        base = link_base(ole.openstream("\x05DocumentSummaryInformation").read())
        if base is not None:
            history["Hyperlink base"] = base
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
                info["types"] = property_types(data)
                info["string_problems"], info["utf16_strings"] = string_problems(data)
        streams[name] = info
    return {
        "properties": {**summary, **doc},
        "history": history,
        "codepage": codepage, "codepage_doc": codepage_doc,
        "others": {"summary": others, "doc_summary": doc_others},
        "last_saved": saved.isoformat() if hasattr(saved, "isoformat") else saved,
        "thumbnail": picture,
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



USER_DEFINED = bytes.fromhex("05d5cdd59c2e1b10939708002b2cf9ae")


def number_text(value):
    """A number as the tool spells it: whole numbers without a fraction."""
    return str(int(value)) if float(value).is_integer() else repr(float(value))


def user_defined(data):
    """The user-defined section of a document summary stream: (its offset, its table
    {pid: offset}, its codec, its dictionary {pid: name}); None when it has none."""
    for i in range(struct.unpack_from("<I", data, 24)[0]):
        if data[28 + 20 * i: 44 + 20 * i] != USER_DEFINED:
            continue
        base = struct.unpack_from("<I", data, 44 + 20 * i)[0]
        count = struct.unpack_from("<I", data, base + 4)[0]
        table = dict(struct.unpack_from("<II", data, base + 8 + 8 * k) for k in range(count))
        codepage = 1252
        if 1 in table:
            codepage = struct.unpack_from("<H", data, base + table[1] + 4)[0]
        codec = CODECS.get(codepage, "cp%d" % codepage)
        names = {}
        if 0 in table:
            at = base + table[0] + 4
            for _ in range(struct.unpack_from("<I", data, at - 4)[0]):
                pid, length = struct.unpack_from("<II", data, at)
                at += 8
                size = length * 2 if codepage == 1200 else length
                names[pid] = data[at:at + size].decode(codec).split("\0")[0]
                at += size
                if codepage == 1200:
                    at = (at - base + 3) // 4 * 4 + base
        return base, table, codec, names
    return None


def link_base(data):
    """The hyperlink base: _PID_LINKBASE, a VT_BLOB of null-terminated UTF-16 text."""
    section = user_defined(data)
    if section is None:
        return None
    base, table, _, names = section
    for pid, name in names.items():
        if name == "_PID_LINKBASE" and pid in table:
            at = base + table[pid]
            if struct.unpack_from("<H", data, at)[0] != 0x41:
                return ""
            size = struct.unpack_from("<I", data, at + 4)[0]
            return data[at + 8:at + 8 + size].decode("utf-16-le").split("\0")[0]
    return None


def custom(path):
    """The custom properties of the user-defined section, read with this module's own walk:
    {name: (type, value)}, types as the tool names them and other stored types by VT name."""
    with olefile.OleFileIO(path) as ole:
        stream = "\x05DocumentSummaryInformation"
        if not ole.exists(stream):
            return {}
        data = ole.openstream(stream).read()
    found = {}
    section = user_defined(data)
    if section is not None:
        base, table, codec, names = section
        for pid, name in names.items():
            if name.startswith("_PID_") or pid not in table or pid & 0x01000000:
                continue
            at = base + table[pid]
            vt = struct.unpack_from("<H", data, at)[0]
            if vt == 0x1E:
                size = struct.unpack_from("<I", data, at + 4)[0]
                value = ("text", data[at + 8:at + 8 + size].decode(codec).split("\0")[0])
            elif vt == 0x1F:
                size = struct.unpack_from("<I", data, at + 4)[0]
                value = ("text", data[at + 8:at + 8 + 2 * size].decode("utf-16-le").split("\0")[0])
            elif vt == 0x03:
                value = ("number", number_text(struct.unpack_from("<i", data, at + 4)[0]))
            elif vt == 0x05:
                value = ("number", number_text(struct.unpack_from("<d", data, at + 4)[0]))
            elif vt == 0x0B:
                value = ("yes/no", "yes" if struct.unpack_from("<H", data, at + 4)[0] else "no")
            elif vt == 0x40:
                ticks = struct.unpack_from("<Q", data, at + 4)[0]
                when = datetime.datetime(1601, 1, 1) + datetime.timedelta(seconds=ticks // 10**7)
                value = ("date", when.strftime("%Y-%m-%dT%H:%M:%SZ"))
            else:
                value = ("type 0x%04X" % vt, None)
            if (pid | 0x01000000) in table:
                value = ("linked to content", None)
            found[name] = value
    return found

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

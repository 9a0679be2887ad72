#!/usr/bin/env python3
"""Derives the compound-file test fixtures from deck.ppt, which LibreOffice Impress made
(see README.md). Streams are read with olefile and written into new containers by the small
writer below, or patched in place, so every fixture still carries Impress's own streams.

    make_fixtures.py DIR            writes the derived fixtures into DIR
    make_fixtures.py --difat OUT    writes a deck whose FAT just fills the 109 header slots
    make_fixtures.py --large OUT    writes a deck of about 210 MB for the benchmark
    make_fixtures.py --summary STYLE BASE OUT
                                    writes BASE (word.doc, workbook.xls) with a summary stream
                                    of that STYLE (see SUMMARIES), and no CodePage property
    make_fixtures.py --history BASE OUT
                                    writes BASE with property sets holding its history in
                                    spellings of their own (see history_streams)
"""
import os
import struct
import sys

try:
    import olefile
except ImportError:
    sys.path.append("/usr/lib/python3/dist-packages")
    import olefile

HERE = os.path.dirname(os.path.abspath(__file__))
FREE, END, FATSECT, DIFSECT, NOSTREAM = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFC, 0xFFFFFFFF
SI, DSI = "\x05SummaryInformation", "\x05DocumentSummaryInformation"


def read_streams(path):
    ole = olefile.OleFileIO(path)
    return {"/".join(p): ole.openstream(p).read() for p in ole.listdir()}


def balanced(names):
    """Root id, and (left, right, colour) per index of the sorted names: a red-black tree."""
    order = sorted(range(len(names)), key=lambda i: (len(names[i]), names[i].upper()))
    links, depth = {}, {}

    def build(lo, hi, d):
        if lo >= hi:
            return NOSTREAM
        mid = (lo + hi) // 2
        node = order[mid]
        depth[node] = d
        links[node] = [build(lo, mid, d + 1), build(mid + 1, hi, d + 1)]
        return node

    root = build(0, len(order), 0)
    deepest = max(depth.values(), default=0)
    perfect = len(names) == 2 ** (deepest + 1) - 1
    colour = {n: 0 if (depth[n] == deepest and not perfect and deepest > 0) else 1 for n in depth}
    return root, {n: (links[n][0], links[n][1], colour[n]) for n in links}


def write_cfb(path, streams, version=3, filler=0):
    """A compound file holding `streams` (name -> bytes) at the root, small ones in the mini
    stream. `filler` adds that many bytes of an extra stream named "Filler"."""
    if filler:
        streams = dict(streams, Filler=bytes(range(256)) * (filler // 256))
    ss = 512 if version == 3 else 4096
    per = ss // 4
    names = list(streams)
    mini_data, minifat, starts = bytearray(), [], {}
    for n in names:
        d = streams[n]
        if 0 < len(d) < 4096:
            first = len(minifat)
            count = (len(d) + 63) // 64
            minifat += [first + k + 1 for k in range(count - 1)] + [END]
            starts[n] = first
            mini_data += d + bytes(count * 64 - len(d))
    big = [n for n in names if len(streams[n]) >= 4096]
    nsec = lambda size: (size + ss - 1) // ss
    dir_secs = nsec((len(names) + 1) * 128)
    minifat_secs = nsec(len(minifat) * 4)
    ministream_secs = nsec(len(mini_data))
    data_secs = sum(nsec(len(streams[n])) for n in big)
    fat_secs = difat_secs = 0
    while True:
        total = fat_secs + difat_secs + dir_secs + minifat_secs + ministream_secs + data_secs
        need_fat = (total + per - 1) // per
        need_difat = max(0, (need_fat - 109 + per - 2) // (per - 1))
        if need_fat <= fat_secs and need_difat <= difat_secs:
            break
        fat_secs, difat_secs = max(fat_secs, need_fat), max(difat_secs, need_difat)
    fat = [FREE] * (fat_secs * per)
    pos = 0

    def run(count, mark=None):
        nonlocal pos
        first = pos
        for k in range(count):
            fat[pos] = mark if mark is not None else (pos + 1 if k + 1 < count else END)
            pos += 1
        return first if count else END

    fat_first = run(fat_secs, FATSECT)
    difat_first = run(difat_secs, DIFSECT)
    dir_first = run(dir_secs)
    minifat_first = run(minifat_secs)
    mini_first = run(ministream_secs)
    body = bytearray()
    for n in big:
        starts[n] = run(nsec(len(streams[n])))
        body += streams[n] + bytes(nsec(len(streams[n])) * ss - len(streams[n]))
    root, tree = balanced(names)
    entries = bytearray()

    def entry(name, kind, colour, left, right, child, start, size):
        raw = name.encode("utf-16-le")
        return (raw + bytes(64 - len(raw)) + struct.pack("<HBB3I", len(raw) + 2, kind, colour,
                left, right, child) + bytes(36) + struct.pack("<IQ", start, size))

    entries += entry("Root Entry", 5, 1, NOSTREAM, NOSTREAM, root + 1 if names else NOSTREAM,
                     mini_first if mini_data else END, len(mini_data))
    for i, n in enumerate(names):
        left, right, colour = tree[i]
        size = len(streams[n])
        entries += entry(n, 2, colour, left + 1 if left != NOSTREAM else NOSTREAM,
                         right + 1 if right != NOSTREAM else NOSTREAM, NOSTREAM,
                         starts.get(n, END), size)
    while len(entries) < dir_secs * ss:
        entries += bytes(64) + struct.pack("<HBB3I", 0, 0, 0, NOSTREAM, NOSTREAM, NOSTREAM) + bytes(48)
    fat_ids = list(range(fat_first, fat_first + fat_secs))
    header = bytearray(ss)
    header[:8] = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"
    struct.pack_into("<HHHHH", header, 24, 0x3E, version, 0xFFFE, 9 if version == 3 else 12, 6)
    struct.pack_into("<IIIIIIIII", header, 40, dir_secs if version == 4 else 0, fat_secs,
                     dir_first, 0, 4096, minifat_first if minifat else END, minifat_secs,
                     difat_first if difat_secs else END, difat_secs)
    for i in range(109):
        struct.pack_into("<I", header, 76 + 4 * i, fat_ids[i] if i < len(fat_ids) else FREE)
    out = bytearray(header)
    out += b"".join(struct.pack("<I", v) for v in fat)
    rest = fat_ids[109:]
    for k in range(difat_secs):
        chunk = rest[k * (per - 1):(k + 1) * (per - 1)]
        chunk += [FREE] * (per - 1 - len(chunk))
        chunk.append(difat_first + k + 1 if k + 1 < difat_secs else END)
        out += b"".join(struct.pack("<I", v) for v in chunk)
    out += entries
    mf = minifat + [FREE] * (minifat_secs * per - len(minifat))
    out += b"".join(struct.pack("<I", v) for v in mf)
    out += mini_data + bytes(ministream_secs * ss - len(mini_data))
    out += body
    with open(path, "wb") as f:
        f.write(out)


def rename(data, old, new):
    """Renames a directory entry in place (same container, only the name changes)."""
    raw = old.encode("utf-16-le") + b"\0\0"
    at = data.index(raw + bytes(64 - len(raw)))
    new_raw = new.encode("utf-16-le") + b"\0\0"
    data[at:at + 64] = new_raw + bytes(64 - len(new_raw))
    struct.pack_into("<H", data, at + 64, len(new_raw))


def patch_stream(path, name, change):
    ole = olefile.OleFileIO(path, write_mode=True)
    data = bytearray(ole.openstream(name).read())
    change(data)
    ole.write_stream(name, bytes(data))
    ole.close()


def user_section_only(dsi):
    """The document summary stream with its first section dropped, padded to its old size."""
    count, = struct.unpack_from("<I", dsi, 24)
    assert count == 2
    offset, = struct.unpack_from("<I", dsi, 64)
    size, = struct.unpack_from("<I", dsi, offset)
    out = bytearray(dsi[:24]) + struct.pack("<I", 1) + dsi[48:64] + struct.pack("<I", 48)
    out += dsi[offset:offset + size]
    return bytes(out)


def lpwstr(units):
    """A VT_LPWSTR value of these UTF-16 code units (the terminating null among them)."""
    raw = b"".join(struct.pack("<H", u) for u in units)
    return struct.pack("<II", 0x1F, len(units)) + raw + bytes(-len(raw) % 4)


def lpstr(raw):
    """A VT_LPSTR value of these bytes (the terminating null among them)."""
    return struct.pack("<II", 0x1E, len(raw)) + raw + bytes(-len(raw) % 4)


def utf16(text):
    return list(struct.unpack("<%dH" % (len(text.encode("utf-16-le")) // 2),
                              text.encode("utf-16-le"))) + [0]


# Summary sections that declare no code page, as some writers leave them.
SUMMARIES = {
    # UTF-16 strings only
    "utf16": {2: lpwstr(utf16("Tïtle ☃")), 4: lpwstr(utf16("Ann Example"))},
    # 8-bit strings only, in Windows-1252 as readers take them
    "narrow": {2: lpstr("Café".encode("cp1252") + b"\0")},
    # a Title with an unpaired surrogate and no terminating null, a Subject with text after
    # its null
    "odd_utf16": {2: lpwstr([0x41, 0x42, 0xD800]), 3: lpwstr(utf16("AB") + utf16("CD"))},
}


SUMMARY_FMTID = bytes.fromhex("e0859ff2f94f6810ab9108002b27b3d9")
DOC_SUMMARY_FMTID = bytes.fromhex("02d5cdd59c2e1b10939708002b2cf9ae")
USER_DEFINED_FMTID = bytes.fromhex("05d5cdd59c2e1b10939708002b2cf9ae")


def property_set(sections):
    """A property-set stream of (fmtid, {id: stored value}) sections, each value placed right
    after the one before it, as it is given (padded or not)."""
    header = struct.pack("<HHI", 0xFFFE, 0, 0x00020006) + bytes(16)
    header += struct.pack("<I", len(sections))
    at = len(header) + 20 * len(sections)
    listing, bodies = b"", b""
    for fmtid, values in sections:
        table, body = b"", b""
        start = 8 + 8 * len(values)
        for pid, value in values.items():
            table += struct.pack("<II", pid, start + len(body))
            body += value
        section = struct.pack("<II", start + len(body), len(values)) + table + body
        listing += fmtid + struct.pack("<I", at + len(bodies))
        bodies += section + bytes(-len(section) % 4)
    return header + listing + bodies


def summary_stream(values):
    """A SummaryInformation stream with one section holding `values` (id -> typed value)."""
    return property_set([(SUMMARY_FMTID, values)])


def i2(value):
    return struct.pack("<HHhH", 2, 0, value, 0)


def filetime(ticks):
    return struct.pack("<HHQ", 0x40, 0, ticks)


def blob(raw):
    return struct.pack("<HHI", 0x41, 0, len(raw)) + raw + bytes(-len(raw) % 4)


def dictionary(names):
    """Entries in Windows-1252 back to back, and no padding after the last."""
    out = struct.pack("<I", len(names))
    for pid, name in names.items():
        out += struct.pack("<II", pid, len(name) + 1) + name.encode("cp1252") + b"\0"
    return out


# 2001-02-03T04:05:06Z and a bit, in FILETIME ticks: dates with fractions of a second.
TICKS_2001 = (11644473600 + 981173106) * 10**7 + 1234567


def history_streams():
    """Property sets holding a file's history in spellings other than Quorvane's: dates with
    fractions of a second, an editing time of 90 seconds and some ticks, Windows-1252 text, a
    thumbnail, and a user-defined section whose dictionary is not padded, holding the hyperlink
    base beside a custom property."""
    cp1252 = lambda text: lpstr(text.encode("cp1252") + b"\0")
    summary = {1: i2(1252), 2: cp1252("Hïstory"), 7: cp1252("C:\\Users\\Zoë\\Normal.dotm"),
               8: cp1252("Zoë"), 9: cp1252("7"), 10: filetime(90 * 10**7 + 4321),
               11: filetime(TICKS_2001), 12: filetime(TICKS_2001 + 10**7),
               13: filetime(TICKS_2001 + 2 * 10**7),
               17: struct.pack("<HHI", 0x47, 0, 12) + struct.pack("<iI", -1, 3) + b"WMF!",
               18: cp1252("Some Office")}
    doc = {1: i2(1252), 15: cp1252("Fälcon"), 0x1B: cp1252("Entwurf"), 0x1C: cp1252("de-DE"),
           0x1D: cp1252("2.1")}
    user = {0: dictionary({2: "_PID_LINKBASE", 3: "Client"}), 1: i2(1252),
            2: blob("https://example.com/dokumente/\0".encode("utf-16-le")),
            3: cp1252("Ünited")}
    return {SI: summary_stream(summary),
            DSI: property_set([(DOC_SUMMARY_FMTID, doc), (USER_DEFINED_FMTID, user)])}


def main(target):
    deck = os.path.join(HERE, "deck.ppt")
    streams = read_streams(deck)
    small = os.path.join(target, "no_summary.ppt")
    write_cfb(small, {k: v for k, v in streams.items() if k not in (SI, DSI)})
    # The refused files derive from the small deck: what they hold past the fault is moot.
    original = open(small, "rb").read()

    def variant(name, change):
        data = bytearray(original)
        change(data)
        with open(os.path.join(target, name), "wb") as f:
            f.write(data)

    write_cfb(os.path.join(target, "deck_v4.ppt"), streams, version=4)
    write_cfb(os.path.join(target, "user_section_only.ppt"),
              dict(streams, **{DSI: user_section_only(streams[DSI])}))
    cp1252 = os.path.join(target, "deck_cp1252.ppt")
    write_cfb(cp1252, streams)
    for name in (SI, DSI):  # the values are ASCII, so only the CodePage property changes
        patch_stream(cp1252, name, lambda d: d.__setitem__(slice(0, len(d)),
                     d.replace(struct.pack("<HHh", 2, 0, -535), struct.pack("<HHH", 2, 0, 1252))))
    variant("pp40.ppt", lambda d: rename(d, "PowerPoint Document", "PP40"))
    variant("encrypted_summary.ppt", lambda d: rename(d, "Pictures", "EncryptedSummary"))
    variant("encrypted_package.ppt", lambda d: (rename(d, "PowerPoint Document", "EncryptedPackage")))
    token = os.path.join(target, "encrypted_token.ppt")
    variant("encrypted_token.ppt", lambda d: None)
    patch_stream(token, "Current User", lambda d: struct.pack_into("<I", d, 12, 0xF3D1C4DF))

    ole = olefile.OleFileIO(small)
    doc = ole.direntries[ole._find("PowerPoint Document")]
    fat_ids = struct.unpack_from("<109I", original, 76)
    fat_entry = lambda s: 512 + fat_ids[s // 128] * 512 + (s % 128) * 4
    chain = [doc.isectStart]
    while ole.fat[chain[-1]] != END:
        chain.append(ole.fat[chain[-1]])
    first_dir = struct.unpack_from("<I", original, 48)[0]
    variant("fat_loop.ppt", lambda d: struct.pack_into("<I", d, fat_entry(chain[3]), chain[1]))
    variant("fat_cross.ppt", lambda d: struct.pack_into("<I", d, fat_entry(chain[3]), first_dir))
    variant("fat_outside.ppt", lambda d: struct.pack_into("<I", d, fat_entry(chain[3]), 0x7FFFFF))
    root_child = struct.unpack_from("<I", original, 512 + first_dir * 512 + 76)[0]
    # The root's first child links back to itself: a cycle.
    variant("directory_cycle.ppt", lambda d: struct.pack_into(
        "<I", d, 512 + first_dir * 512 + root_child * 128 + 68, root_child))
    variant("truncated.ppt", lambda d: d.__delitem__(slice(len(d) // 3, len(d))))


if __name__ == "__main__":
    if sys.argv[1] == "--difat":
        streams = read_streams(os.path.join(HERE, "deck.ppt"))
        # Sized so that the file has exactly 109 * 128 sectors: its FAT fills the header's
        # 109 slots, and one more sector needs a DIFAT sector.
        small = [len(v) for v in streams.values() if 0 < len(v) < 4096]
        mini_units = sum((n + 63) // 64 for n in small)
        used = (sum((len(v) + 511) // 512 for v in streams.values() if len(v) >= 4096)
                + (len(streams) + 2 + 3) // 4           # directory, with the filler's entry
                + (mini_units * 4 + 511) // 512         # mini FAT
                + (mini_units * 64 + 511) // 512)       # mini stream
        filler_sectors = 109 * 128 - 109 - used
        write_cfb(sys.argv[2], streams, filler=filler_sectors * 512)
    elif sys.argv[1] == "--summary":
        streams = read_streams(os.path.join(HERE, sys.argv[3]))
        write_cfb(sys.argv[4], dict(streams, **{SI: summary_stream(SUMMARIES[sys.argv[2]])}))
    elif sys.argv[1] == "--history":
        streams = read_streams(os.path.join(HERE, sys.argv[2]))
        write_cfb(sys.argv[3], dict(streams, **history_streams()))
    elif sys.argv[1] == "--large":
        write_cfb(sys.argv[2], read_streams(os.path.join(HERE, "deck.ppt")), filler=210 << 20)
    else:
        main(sys.argv[1])

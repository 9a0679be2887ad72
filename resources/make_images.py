#!/usr/bin/env python3
"""Draws Quorvane's own images: the application icon (quorvane.ico, four images, plus PNGs
for the desktop's icon theme) and the hand pointer HAND-M.CUR. Run once; the outputs are
kept in the repository."""
import math
import struct
import zlib
from pathlib import Path

HERE = Path(__file__).resolve().parent

# --- the application icon: a slide with a title bar and text lines, and a label tag -------

SLIDE = (232, 96, 44)      # warm orange slide
SHADOW = (150, 52, 20)
PAPER = (255, 255, 255)
INK = (64, 64, 72)
TAG = (38, 110, 200)


def inside_round_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def icon_pixel(u, v):
    """Colour (r, g, b, a) at normalised coordinates u, v in [0, 1)."""
    # label tag in the lower right, drawn over everything
    tx, ty = u - 0.72, v - 0.72
    if abs(tx) + abs(ty) < 0.2 and (tx + 0.07) ** 2 + (ty + 0.07) ** 2 > 0.0016:
        return TAG + (255,)
    if inside_round_rect(u, v, 0.08, 0.14, 0.92, 0.86, 0.06):
        if inside_round_rect(u, v, 0.16, 0.24, 0.84, 0.76, 0.02):
            if 0.30 <= v <= 0.38 and 0.22 <= u <= 0.70:
                return SLIDE + (255,)  # title
            for line in (0.48, 0.58, 0.68):
                if line <= v <= line + 0.04 and 0.22 <= u <= 0.78 - (line - 0.48):
                    return INK + (255,)
            return PAPER + (255,)
        return SLIDE + (255,)
    if inside_round_rect(u, v, 0.10, 0.17, 0.94, 0.89, 0.06):
        return SHADOW + (160,)
    return (0, 0, 0, 0)


def render(size, pixel):
    """Rows top to bottom of (r, g, b, a), 4x4 supersampled."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(4):
                for sx in range(4):
                    r, g, b, a = pixel((x + (sx + 0.5) / 4) / size, (y + (sy + 0.5) / 4) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / 16
            if acc[3]:
                row.append(tuple(round(c / acc[3]) for c in acc[:3]) + (round(alpha),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def dib(rows, bits):
    """A BITMAPINFOHEADER image with its AND mask, as icon and cursor files hold them."""
    size = len(rows)
    bottom_up = list(reversed(rows))
    pixels = bytearray()
    for row in bottom_up:
        line = bytearray()
        for r, g, b, a in row:
            line += bytes((b, g, r, a)) if bits == 32 else bytes((b, g, r))
        while len(line) % 4:
            line.append(0)
        pixels += line
    mask = bytearray()
    for row in bottom_up:
        line = bytearray((size + 7) // 8)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        while len(line) % 4:
            line.append(0)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def icon_file(images, kind=1, hotspot=(0, 0)):
    """images: list of (size, bits, dib bytes). kind 1 icon, 2 cursor."""
    out = struct.pack("<HHH", 0, kind, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, bits, data in images:
        field1, field2 = (1, bits) if kind == 1 else hotspot
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, field1, field2,
                           len(data), offset + len(body))
        body += data
    return out + body


def png(rows):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)
    size = len(rows)

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(
            ">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


# --- the hand pointer: a pointing hand, fingertip at the hot spot -------------------------

HAND = """
.....##.........................
....#..#........................
....#..#........................
....#..#........................
....#..#........................
....#..###......................
....#..#..###...................
....#..#..#..##.................
..###..#..#..#.#................
.#..#..#..#..#..#...............
.#..#.........#..#..............
.#..#............#..............
..#..............#..............
..#..............#..............
...#.............#..............
...#............#...............
....#...........#...............
....#..........#................
.....#.........#................
.....#.........#................
.....###########................
"""


def hand_rows():
    art = [line for line in HAND.strip("\n").split("\n")]
    rows = []
    for y in range(32):
        line = art[y] if y < len(art) else ""
        row = []
        for x in range(32):
            c = line[x] if x < len(line) else "."
            row.append((0, 0, 0, 255) if c == "#" else (0, 0, 0, 0))
        rows.append(row)
    # fill the inside of the outline with white, row by row between outline pixels
    for y, line in enumerate(art):
        xs = [x for x, c in enumerate(line) if c == "#"]
        if len(xs) >= 2:
            for x in range(xs[0] + 1, xs[-1]):
                if rows[y][x][3] == 0 and 0 < y:
                    rows[y][x] = (255, 255, 255, 255)
    # the top of the finger is outline only
    for x in range(32):
        if rows[0][x] == (255, 255, 255, 255):
            rows[0][x] = (0, 0, 0, 0)
    return rows


def main():
    images = [(32, 24, dib(render(32, icon_pixel), 24))]
    for size in (256, 128, 48):
        images.append((size, 32, dib(render(size, icon_pixel), 32)))
    (HERE / "quorvane.ico").write_bytes(icon_file(images))
    for size in (48, 128, 256):
        folder = HERE / "icons" / f"{size}x{size}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "quorvane.png").write_bytes(png(render(size, icon_pixel)))
    (HERE / "HAND-M.CUR").write_bytes(icon_file([(32, 32, dib(hand_rows(), 32))], kind=2,
                                               hotspot=(5, 0)))


if __name__ == "__main__":
    main()

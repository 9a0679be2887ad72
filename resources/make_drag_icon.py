#!/usr/bin/env python3
"""Draws drag.ico, the list's pointer while an item is carried: a sheet of paper (the
carried file) between an up and a down arrow (it moves up or down the list).

An icon's hot spot is its centre, so the picture is centred on the sheet.
Run: python3 make_drag_icon.py [output]  (default: drag.ico beside this script)."""

import os
import struct
import sys

SIZE = 32
TRANSPARENT = None
BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
GREY = (128, 128, 128, 255)

SHEET_LEFT, SHEET_RIGHT, SHEET_TOP, SHEET_BOTTOM = 9, 22, 10, 21


def in_sheet(x, y):
    return SHEET_LEFT <= x <= SHEET_RIGHT and SHEET_TOP <= y <= SHEET_BOTTOM


def in_up_arrow(x, y):
    head = 1 <= y <= 6 and abs(x - 15.5) <= y - 0.5
    shaft = 7 <= y <= 9 and 14 <= x <= 17
    return head or shaft


def in_arrow(x, y):
    # The down arrow mirrors the up arrow.
    return in_up_arrow(x, y) or in_up_arrow(x, SIZE - 1 - y)


def in_text_line(x, y):
    if y in (13, 15, 17):
        return 11 <= x <= 20
    return y == 19 and 11 <= x <= 17


def draw():
    pixels = [[TRANSPARENT] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            if in_sheet(x, y):
                if x in (SHEET_LEFT, SHEET_RIGHT) or y in (SHEET_TOP, SHEET_BOTTOM):
                    pixels[y][x] = BLACK
                elif in_text_line(x, y):
                    pixels[y][x] = GREY
                else:
                    pixels[y][x] = WHITE
            elif in_arrow(x, y):
                pixels[y][x] = WHITE
            elif any(in_arrow(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                pixels[y][x] = BLACK  # outline, so the pointer shows on any background
    return pixels


def ico_bytes(pixels):
    # One 32-bit image with an AND mask; bitmap rows run bottom-up.
    colour = bytearray()
    mask = bytearray()
    for row in reversed(pixels):
        bits = 0
        for x, pixel in enumerate(row):
            r, g, b, a = pixel or (0, 0, 0, 0)
            colour += bytes((b, g, r, a))
            if pixel is TRANSPARENT:
                bits |= 1 << (SIZE - 1 - x)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(colour) + len(mask),
                         0, 0, 0, 0)
    image = header + colour + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "drag.ico")
    with open(out, "wb") as f:
        f.write(ico_bytes(draw()))


if __name__ == "__main__":
    main()

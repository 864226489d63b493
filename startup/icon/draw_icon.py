"""Draws the stub's own icon, a zipped parcel, and writes it as an .ico.

Usage: draw_icon.py OUT.ico

Two images, 32x32 and 16x16, each 16 colours (4 bits a pixel) with its
transparency mask. The pictures are the letter grids below: each letter is
a colour of PALETTE, "." is transparent. The output is the same for every
build, and holds no ZIP record signature (checked here, as the stub image
may hold none).
"""

import os
import struct
import sys

# Colours as (red, green, blue); the index is the pixel value. Unused
# entries stay black: the images are 4 bits a pixel, whose table has 16.
PALETTE = {
    "k": (0x00, 0x00, 0x00),  # outline
    "n": (0x1E, 0x3C, 0x8C),  # the parcel's sides
    "b": (0x46, 0x78, 0xD2),  # its lid
    "y": (0xF0, 0xC8, 0x28),  # the zip
    "w": (0xFF, 0xFF, 0xFF),  # light on the lid
}
ORDER = "knbyw"


def parcel(size):
    """The parcel at 32 or 16 pixels: a lid over a box, a zip down the
    middle with its pull."""
    s = size // 16  # 2 at 32 pixels, 1 at 16
    grid = [["." for _ in range(size)] for _ in range(size)]

    def box(x0, y0, x1, y1, fill):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = x in (x0, x1) or y in (y0, y1)
                grid[y][x] = "k" if edge else fill

    lid, side = 2 * s - 1, 5 * s - 1
    box(2 * s, side, size - 1 - 2 * s, size - 2, "n")      # body
    box(s, lid, size - 1 - s, side, "b")                   # lid
    for x in range(2 * s, size // 2 - s):                  # light on the lid
        grid[lid + 1][x] = "w"
    mid = size // 2 - 1
    for y in range(lid + 1, size - 2):                     # zip teeth
        grid[y][mid] = "y" if y % 2 else "k"
        grid[y][mid + 1] = "k" if y % 2 else "y"
    top = side + s                                         # the pull
    for y in range(top, top + 2 * s):
        for x in range(mid - s + 1, mid + s + 1):
            grid[y][x] = "y"
    return ["".join(row) for row in grid]


def image(rows):
    """One icon image: header, colour table, colour bits, mask bits, the
    rows bottom up, each padded to 4 bytes."""
    size = len(rows)
    colour_row = (size * 4 + 31) // 32 * 4
    mask_row = (size + 31) // 32 * 4
    colours, mask = b"", b""
    for row in reversed(rows):
        c = bytearray(colour_row)
        m = bytearray(mask_row)
        for x, ch in enumerate(row):
            if ch == ".":
                m[x // 8] |= 0x80 >> (x % 8)
            else:
                c[x // 2] |= ORDER.index(ch) << (4 if x % 2 == 0 else 0)
        colours += bytes(c)
        mask += bytes(m)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0,
                         len(colours) + len(mask), 0, 0, 0, 0)
    table = b""
    for i in range(16):
        r, g, b = PALETTE[ORDER[i]] if i < len(ORDER) else (0, 0, 0)
        table += bytes((b, g, r, 0))
    return header + table + colours + mask


def ico(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return out


def main():
    data = ico([(size, image(parcel(size))) for size in (32, 16)])
    for tail in (b"\x03\x04", b"\x01\x02", b"\x05\x06", b"\x07\x08", b"00"):
        if b"PK" + tail in data:
            sys.exit("draw_icon.py: the icon holds a ZIP record signature")
    os.makedirs(os.path.dirname(os.path.abspath(sys.argv[1])), exist_ok=True)
    with open(sys.argv[1], "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()

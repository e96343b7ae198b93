#!/usr/bin/env python3
"""Draws the demo's favicon (16x16, 32-bit) as an ICO file on stdout.

The committed icon was made with:
    deploy/tools/make_favicon.py > deploy/demo/favicon.ico
Only the standard library is used: a navy square holding a green status
light, the colours of the footer badge and of the pass picture.
"""
import struct
import sys

SIZE = 16
NAVY = (22, 52, 110, 255)
GREEN = (46, 160, 67, 255)
WHITE = (255, 255, 255, 255)


def pixel(x, y):
    """The colour (R, G, B, A) of pixel x, y, counted from the top left."""
    dx, dy = x - 7.5, y - 7.5
    distance = (dx * dx + dy * dy) ** 0.5
    if distance <= 4.5:
        return GREEN
    if distance <= 5.7:
        return WHITE
    return NAVY


def main():
    rows = []
    for y in reversed(range(SIZE)):  # a BMP stores the bottom row first
        row = b""
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            row += bytes((b, g, r, a))
        rows.append(row)
    colours = b"".join(rows)
    mask = b"\0" * (4 * SIZE)  # the AND mask: every pixel shown (rows of 32 bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 32, 0,
                         len(colours) + len(mask), 0, 0, 0, 0)
    image = header + colours + mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    sys.stdout.buffer.write(directory + entry + image)


if __name__ == "__main__":
    main()

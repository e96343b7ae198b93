#!/usr/bin/env python3
"""Draws "site-background.png", the tiling background of the demo's site
pages: a pale blueprint grid, 160x160, repeating seamlessly.

    deploy/tools/make_site_background.py > deploy/images/site-background.png

Only the standard library is used.
"""
import struct
import sys
import zlib

SIZE = 160
PAPER = (246, 249, 244)
MINOR = (228, 236, 226)
MAJOR = (206, 222, 204)


def pixel(x, y):
    if x % 80 == 0 or y % 80 == 0:
        return MAJOR
    if x % 16 == 0 or y % 16 == 0:
        return MINOR
    return PAPER


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data +
            struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def main():
    rows = b"".join(
        b"\x00" + bytes(c for x in range(SIZE) for c in pixel(x, y))
        for y in range(SIZE))
    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(rows, 9)) +
           chunk(b"IEND", b""))
    sys.stdout.buffer.write(png)


if __name__ == "__main__":
    main()

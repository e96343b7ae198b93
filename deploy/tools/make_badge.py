#!/usr/bin/env python3
"""Draws the footer badge "valid-html401.jpg" (88x31) as a PPM on stdout.

The committed JPEG was made with:
    deploy/tools/make_badge.py | cjpeg -quality 90 -optimize > deploy/images/valid-html401.jpg
(cjpeg is in the Debian package libjpeg-turbo-progs).  Only the standard
library is used; the letters come from the 5x7 pixel font below.
"""
import sys

WIDTH, HEIGHT = 88, 31

FONT = {
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "H": ["10001", "10001", "10001", "11111", "10001", "10001", "10001"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    ".": ["00000", "00000", "00000", "00000", "00000", "01100", "01100"],
    " ": ["00000"] * 7,
}

NAVY = (22, 52, 110)
WHITE = (255, 255, 255)
GOLD = (240, 190, 40)
GREEN = (40, 160, 70)


def main():
    img = [[WHITE for _ in range(WIDTH)] for _ in range(HEIGHT)]

    def rect(x0, y0, x1, y1, colour):
        for y in range(max(0, y0), min(HEIGHT, y1)):
            for x in range(max(0, x0), min(WIDTH, x1)):
                img[y][x] = colour

    def text(x, y, word, colour):
        for ch in word:
            for row, bits in enumerate(FONT[ch]):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        img[y + row][x + col] = colour
            x += 6

    rect(0, 0, WIDTH, HEIGHT, NAVY)           # frame
    rect(2, 2, WIDTH - 2, HEIGHT - 2, WHITE)
    rect(2, 2, 27, HEIGHT - 2, NAVY)          # left panel with a tick
    for i in range(6):                        # the tick: a short and a long stroke
        rect(7 + i, 13 + i, 10 + i, 16 + i, GOLD)
    for i in range(10):
        rect(12 + i, 18 - i, 15 + i, 21 - i, GOLD)
    text(33, 5, "VALID", GREEN)
    text(31, 18, "HTML 4.01", NAVY)

    out = sys.stdout.buffer
    out.write(b"P6\n%d %d\n255\n" % (WIDTH, HEIGHT))
    out.write(bytes(c for row in img for px in row for c in px))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Draws the start screen's banner artwork, SplashArtwork.png, beside this script.

    make_splash_artwork.py [OUT.png]

A 1400 x 260 picture (the banner's 700 x 130 at twice the scale): a night-blue sky brightening
towards the right, three ridges of hills, and a page with a turned corner and a red pen stroke
(the editor's accent). Its left edge at half height is the colour the banner fills around it.
Pure python (zlib only), so the set-up needs nothing more.
"""
import math
import os
import struct
import sys
import zlib

W, H = 1400, 260
SKY_LEFT = (0x1F, 0x2A, 0x36)
SKY_RIGHT = (0x3A, 0x55, 0x70)
RIDGES = [((0x2C, 0x3D, 0x4F), 0.55, 38, 0.006, 0.0), ((0x24, 0x33, 0x43), 0.68, 30, 0.009, 1.7),
          ((0x1A, 0x25, 0x31), 0.80, 22, 0.013, 3.1)]
ACCENT = (0xE7, 0x1A, 0x0F)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def ridge_y(x, base, amplitude, frequency, phase):
    return H * base - amplitude * (math.sin(x * frequency + phase) + 0.5 * math.sin(x * frequency * 2.3 + phase * 1.9))


def in_page(x, y):
    # A page 150 x 190 at (1090, 36), its top-right corner folded by 34.
    left, top, right, bottom, fold = 1090, 36, 1240, 226, 34
    if not (left <= x < right and top <= y < bottom):
        return None
    if x - (right - fold) > y - top:
        return None
    if x >= right - fold and y < top + fold and x - (right - fold) > (y - top) - 2:
        return "fold"
    if x >= right - fold and y < top + fold:
        return "fold"
    return "page"


def pixel(x, y):
    # Sky, unchanged down the left edge so that the banner's fill matches it.
    t = (x / (W - 1)) ** 1.6
    colour = mix(SKY_LEFT, SKY_RIGHT, t)
    for ridge_colour, base, amplitude, frequency, phase in RIDGES:
        if x > 40 and y > ridge_y(x, base, amplitude, frequency, phase):
            colour = mix(ridge_colour, colour, max(0.0, 1 - (x - 40) / 200)) if x < 240 else ridge_colour
    part = in_page(x, y)
    if part == "page":
        colour = (0xF4, 0xF1, 0xEA)
        # Lines of text.
        if 1106 <= x < 1220 and (y - 70) % 16 < 4 and 70 <= y < 180:
            colour = (0xB8, 0xBE, 0xC6)
        # The pen's stroke across the lower lines.
        stroke = 196 + 10 * math.sin((x - 1100) / 14.0)
        if 1100 <= x < 1228 and abs(y - stroke) < 2.6:
            colour = ACCENT
    elif part == "fold":
        colour = (0xD2, 0xCD, 0xC2)
    return colour


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                             "SplashArtwork.png")
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            row.extend(pixel(x, y))
        rows.append(row)
    with open(out + ".tmp", "wb") as f:
        f.write(png(W, H, rows))
    os.replace(out + ".tmp", out)


if __name__ == "__main__":
    main()

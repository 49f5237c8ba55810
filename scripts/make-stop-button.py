#!/usr/bin/env python3
"""Draws resources/images/StopButton.png (40 x 40) and StopButton@2x.png (80 x 80): the sound
player's stop button, a rounded square in a ring, dark slate on a transparent ground.
Pure Python (zlib only); each pixel's coverage is sampled 4 x 4 times."""
import math
import os
import struct
import zlib

W = H = 40.0               # points
CX = CY = 20.0
RING_OUT, RING_IN = 18.0, 16.0
SQUARE = (13.0, 13.0, 27.0, 27.0, 2.5)   # x0, y0, x1, y1, corner radius
RGB = (40, 52, 66)


def in_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def covered(x, y):
    d = math.hypot(x - CX, y - CY)
    return RING_IN <= d <= RING_OUT or in_round_rect(x, y, *SQUARE)


def pixel(px, py, scale):
    samples = 4
    hits = 0
    for sy in range(samples):
        for sx in range(samples):
            if covered((px + (sx + 0.5) / samples) / scale, (py + (sy + 0.5) / samples) / scale):
                hits += 1
    a = hits / (samples * samples)
    return (0, 0, 0, 0) if a == 0 else (RGB[0], RGB[1], RGB[2], round(a * 255))


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
    for scale, name in ((1, "StopButton.png"), (2, "StopButton@2x.png")):
        w, h = int(W * scale), int(H * scale)
        rows = [[pixel(x, y, scale) for x in range(w)] for y in range(h)]
        write_png(os.path.join(root, name), w, h, rows)


if __name__ == "__main__":
    main()

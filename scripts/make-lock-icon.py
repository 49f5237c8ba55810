#!/usr/bin/env python3
"""Draws resources/images/lock_icon.png (48 x 64) and lock_icon@2x.png (96 x 128): a padlock
in grey on a transparent ground, the picture covers show for documents that need a password.
Pure Python (zlib only); each pixel's coverage is sampled 4 x 4 times."""
import math
import os
import struct
import zlib

W, H = 48.0, 64.0          # points
BODY = (6.0, 28.0, 42.0, 58.0, 5.0)   # x0, y0, x1, y1, corner radius
SHACKLE_CX, SHACKLE_CY = 24.0, 26.0
SHACKLE_R_OUT, SHACKLE_R_IN = 13.0, 8.0
SHACKLE_TOP = 8.0          # the shackle's legs run from its arc down into the body
KEYHOLE = (24.0, 40.0, 4.0)     # circle
KEYSLOT = (22.0, 40.0, 26.0, 50.0)
BODY_RGB = (112, 112, 118)
SHACKLE_RGB = (150, 150, 156)


def in_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_shackle(x, y):
    arc_cy = SHACKLE_TOP + SHACKLE_R_OUT
    if y <= arc_cy:
        d = math.hypot(x - SHACKLE_CX, y - arc_cy)
        return SHACKLE_R_IN <= d <= SHACKLE_R_OUT
    if y <= BODY[1] + 2:
        dx = abs(x - SHACKLE_CX)
        return SHACKLE_R_IN <= dx <= SHACKLE_R_OUT
    return False


def in_keyhole(x, y):
    kx, ky, kr = KEYHOLE
    if (x - kx) ** 2 + (y - ky) ** 2 <= kr * kr:
        return True
    return KEYSLOT[0] <= x <= KEYSLOT[2] and KEYSLOT[1] <= y <= KEYSLOT[3]


def pixel(px, py, scale):
    samples = 4
    body = shackle = 0
    for sy in range(samples):
        for sx in range(samples):
            x = (px + (sx + 0.5) / samples) / scale
            y = (py + (sy + 0.5) / samples) / scale
            if in_round_rect(x, y, *BODY) and not in_keyhole(x, y):
                body += 1
            elif in_shackle(x, y):
                shackle += 1
    n = samples * samples
    a = (body + shackle) / n
    if a == 0:
        return (0, 0, 0, 0)
    rgb = [(BODY_RGB[i] * body + SHACKLE_RGB[i] * shackle) / (body + shackle) for i in range(3)]
    return (round(rgb[0]), round(rgb[1]), round(rgb[2]), round(a * 255))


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
    for scale, name in ((1, "lock_icon.png"), (2, "lock_icon@2x.png")):
        w, h = int(W * scale), int(H * scale)
        rows = [[pixel(x, y, scale) for x in range(w)] for y in range(h)]
        write_png(os.path.join(root, name), w, h, rows)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the placeholders form widgets show while form fields are highlighted:
resources/images/image-field.png (40 x 32): a picture frame with a hill and a sun, for
push buttons that import an image; resources/images/signature-field.png (72 x 28): a pen
stroke over a signing line with a cross, for unsigned signature fields.
Pure Python (zlib only); each pixel's coverage is sampled 4 x 4 times."""
import math
import os
import struct
import zlib

INK = (70, 96, 150)


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = 0.0 if dx == dy == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def near_polyline(x, y, pts, half):
    return any(seg_dist(x, y, *pts[i], *pts[i + 1]) <= half for i in range(len(pts) - 1))


def image_field(x, y):
    # Frame 2..38 x 2..30, 1.6 wide.
    inside = 2 <= x <= 38 and 2 <= y <= 30
    if inside and not (3.6 <= x <= 36.4 and 3.6 <= y <= 28.4):
        return True
    if math.hypot(x - 28, y - 10) <= 3.5:            # sun
        return True
    # Hill: a triangle from (6, 26) up to (16, 13) down to (27, 26), and a smaller one.
    def tri(ax, ay, bx, by, cx, cy):
        d1 = (x - bx) * (ay - by) - (ax - bx) * (y - by)
        d2 = (x - cx) * (by - cy) - (bx - cx) * (y - cy)
        d3 = (x - ax) * (cy - ay) - (cx - ax) * (y - ay)
        neg = d1 < 0 or d2 < 0 or d3 < 0
        pos = d1 > 0 or d2 > 0 or d3 > 0
        return not (neg and pos)
    return tri(5, 27, 15, 13, 26, 27) or tri(19, 27, 27, 18, 35, 27)


def signature_field(x, y):
    if 8 <= x <= 68 and 23 <= y <= 24.2:               # the signing line
        return True
    if near_polyline(x, y, [(2, 16), (8, 22)], 0.9) or near_polyline(x, y, [(8, 16), (2, 22)], 0.9):
        return True
    wave = [(12 + i * 1.5, 14 - 7 * math.sin(i * 0.55) * math.exp(-i / 40.0)) for i in range(38)]
    return near_polyline(x, y, wave, 1.0)


def png(path, w, h, inside):
    rows = []
    for py in range(h):
        row = bytearray([0])
        for px in range(w):
            n = sum(inside(px + (i + 0.5) / 4, py + (j + 0.5) / 4) for i in range(4) for j in range(4))
            a = round(255 * n / 16)
            row += bytes((*INK, a))
        rows.append(bytes(row))
    raw = zlib.compress(b"".join(rows), 9)

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", raw))
        f.write(chunk(b"IEND", b""))


here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")
png(os.path.join(here, "image-field.png"), 40, 32, image_field)
png(os.path.join(here, "signature-field.png"), 72, 28, signature_field)

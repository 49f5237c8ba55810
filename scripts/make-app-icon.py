#!/usr/bin/env python3
"""Draws the application's icon, resources/images/folivex.svg, into the PNG sizes the window and
the desktop use: resources/images/folivex-<size>.png for 16, 24, 32, 48, 64, 128 and 256 pixels.
The shapes below are the SVG's, on its 256 x 256 grid; change both together.
Pure Python (zlib only); each pixel's coverage is sampled 4 x 4 times (8 x 8 below 48 pixels)."""
import os
import struct
import zlib

GRID = 256.0
NAVY = (40, 52, 66)
WHITE = (255, 255, 255)
FOLD = (201, 209, 219)
LINES = (154, 165, 177)
ORANGE = (255, 133, 0)
SIZES = (16, 24, 32, 48, 64, 128, 256)


def in_round_rect(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_polygon(x, y, points):
    inside = False
    n = len(points)
    for i in range(n):
        (xa, ya), (xb, yb) = points[i], points[(i + 1) % n]
        if (ya > y) != (yb > y) and x < xa + (y - ya) * (xb - xa) / (yb - ya):
            inside = not inside
    return inside


def in_capsule(x, y, x0, y0, x1, y1, width):
    """A line of the given width with round caps."""
    dx, dy = x1 - x0, y1 - y0
    t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
    px, py = x0 + t * dx, y0 + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2


# Painted in order, each over the ones before: (colour, test).
SHAPES = (
    (NAVY, lambda x, y: in_round_rect(x, y, 16, 16, 240, 240, 48)),
    (WHITE, lambda x, y: in_polygon(x, y, ((68, 44), (152, 44), (188, 80), (188, 212), (68, 212)))),
    (FOLD, lambda x, y: in_polygon(x, y, ((152, 44), (152, 80), (188, 80)))),
    (LINES, lambda x, y: in_capsule(x, y, 92, 108, 164, 108, 10)),
    (LINES, lambda x, y: in_capsule(x, y, 92, 134, 164, 134, 10)),
    (LINES, lambda x, y: in_capsule(x, y, 92, 160, 136, 160, 10)),
    (ORANGE, lambda x, y: in_capsule(x, y, 124, 204, 206, 122, 22)),
    (NAVY, lambda x, y: in_polygon(x, y, ((108, 220), (116, 196), (132, 212)))),
)


def sample(x, y):
    """The colour at a point of the grid, or None outside the icon."""
    colour = None
    for c, test in SHAPES:
        if test(x, y):
            colour = c
    return colour


def pixel(px, py, size):
    n = 8 if size < 48 else 4
    scale = GRID / size
    r = g = b = hits = 0
    for sy in range(n):
        for sx in range(n):
            c = sample((px + (sx + 0.5) / n) * scale, (py + (sy + 0.5) / n) * scale)
            if c is not None:
                hits += 1
                r += c[0]
                g += c[1]
                b += c[2]
    if hits == 0:
        return (0, 0, 0, 0)
    return (round(r / hits), round(g / hits), round(b / hits), round(255 * hits / (n * n)))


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
    for size in SIZES:
        rows = [[pixel(x, y, size) for x in range(size)] for y in range(size)]
        write_png(os.path.join(root, "folivex-%d.png" % size), size, size, rows)


if __name__ == "__main__":
    main()

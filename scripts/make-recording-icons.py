#!/usr/bin/env python3
"""Draws the sound-recording images into resources/images/, each at 1x and 2x:
  recording.png     40 x 40: the recording bar's stop button, a red disc with a thin light
                    ring and a white rounded square in its middle.
  Music_Record.png  40 x 40: "Record" of the record-or-pick panel, a red dot beside a
                    dark slate microphone on its stand.
  Music_Folder.png  40 x 40: "Choose Existing", a dark slate folder with a white note on it.
Pure Python (zlib only); each pixel's coverage is sampled 4 x 4 times, shapes are painted
in order (later over earlier)."""
import math
import os
import struct
import zlib

SLATE = (40, 52, 66)
RED = (214, 48, 42)
WHITE = (255, 255, 255)


def round_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_in, r_out):
    return lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def arc_below(cx, cy, r_in, r_out):
    # The lower half of a ring: the microphone's holder.
    inner = ring(cx, cy, r_in, r_out)
    return lambda x, y: y >= cy and inner(x, y)


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


IMAGES = {
    "recording": [
        (disc(20, 20, 19), (250, 250, 250)),
        (disc(20, 20, 17.5), RED),
        (round_rect(13.5, 13.5, 26.5, 26.5, 2.5), WHITE),
    ],
    "Music_Record": [
        (round_rect(15, 5, 25, 24, 5), SLATE),
        (arc_below(20, 18, 8, 10), SLATE),
        (rect(19, 27.5, 21, 33), SLATE),
        (round_rect(13, 32.5, 27, 35, 1.2), SLATE),
        (disc(32, 8, 3.5), RED),
    ],
    "Music_Folder": [
        (round_rect(4, 8, 18, 16, 2), SLATE),
        (round_rect(4, 11, 36, 33, 2.5), SLATE),
        (ellipse(17.5, 27, 3.2, 2.4), WHITE),
        (rect(19.6, 15, 21.2, 27), WHITE),
        (lambda x, y: 19.6 <= x <= 26.5 and 15 <= y <= 18 and y <= 15 + (x - 19.6) * 0.45 + 1.6, WHITE),
    ],
}


def pixel(shapes, px, py, scale):
    samples = 4
    acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied r, g, b and alpha
    for sy in range(samples):
        for sx in range(samples):
            x = (px + (sx + 0.5) / samples) / scale
            y = (py + (sy + 0.5) / samples) / scale
            colour = None
            for inside, rgb in shapes:
                if inside(x, y):
                    colour = rgb
            if colour:
                acc[0] += colour[0]
                acc[1] += colour[1]
                acc[2] += colour[2]
                acc[3] += 1
    n = samples * samples
    if acc[3] == 0:
        return (0, 0, 0, 0)
    return (round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(acc[3] / n * 255))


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
    for name, shapes in IMAGES.items():
        for scale, suffix in ((1, ""), (2, "@2x")):
            size = 40 * scale
            rows = [[pixel(shapes, x, y, scale) for x in range(size)] for y in range(size)]
            write_png(os.path.join(root, name + suffix + ".png"), size, size, rows)


if __name__ == "__main__":
    main()

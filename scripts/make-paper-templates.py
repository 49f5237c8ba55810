#!/usr/bin/env python3
"""Writes the paper templates a new page can be made of, and their previews.

    scripts/make-paper-templates.py [RESOURCES_DIR]   (default: resources)

For each paper (ruled, musical, squared; portrait and landscape) it writes a one-page
PDF 1.4 "<name>.pdf" into RESOURCES_DIR and a PNG preview "<name>.png" into
RESOURCES_DIR/images. Both are drawn from the same list of axis-aligned lines, so the
preview shows what the page holds.
"""
import os
import struct
import sys
import zlib

PORTRAIT = (612, 792)
LANDSCAPE = (792, 612)
BLUE = (0.55, 0.70, 0.90)
RED = (0.90, 0.45, 0.45)
GREY = (0.35, 0.35, 0.35)
GRID = (0.70, 0.80, 0.90)


def ruled(w, h):
    lines = [(0, y, w, y, BLUE, 0.75) for y in range(h - 96, 48, -24)]
    lines.append((72, 0, 72, h, RED, 1.0))
    return lines


def musical(w, h):
    lines = []
    top = h - 72
    while top - 28 > 54:
        for i in range(5):
            y = top - i * 7
            lines.append((54, y, w - 54, y, GREY, 0.6))
        top -= 64
    return lines


def squared(w, h):
    step = 18
    lines = [(x, 0, x, h, GRID, 0.5) for x in range(step, w, step)]
    lines += [(0, y, w, y, GRID, 0.5) for y in range(step, h, step)]
    return lines


PAPERS = [
    ("ruled-paper-w", PORTRAIT, ruled),
    ("musical-paper-w", PORTRAIT, musical),
    ("squared-paper-w", PORTRAIT, squared),
    ("ruled-paper-landscape-w", LANDSCAPE, ruled),
    ("musical-paper-landscape-w", LANDSCAPE, musical),
    ("squared-paper-landscape-w", LANDSCAPE, squared),
]


def write_pdf(path, size, lines):
    w, h = size
    ops = []
    for x0, y0, x1, y1, (r, g, b), width in lines:
        ops.append("%.3f %.3f %.3f RG %.2f w %d %d m %d %d l S" % (r, g, b, width, x0, y0, x1, y1))
    data = zlib.compress("\n".join(ops).encode("latin-1"), 9)
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents 4 0 R /Resources << >> >>" % (w, h),
        b"<< /Length %d /Filter /FlateDecode >>\nstream\n" % len(data) + data + b"\nendstream",
        b"<< /Title (Paper) /Producer (Folivex) >>",
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for i, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % i + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info 5 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def write_png(path, size, lines, scale):
    pw, ph = size
    w, h = int(pw * scale), int(ph * scale)
    pixels = [[(255, 255, 255)] * w for _ in range(h)]
    for x0, y0, x1, y1, colour, _ in lines:
        rgb = tuple(int(c * 255) for c in colour)
        # Page space has its origin at the bottom left; the image at the top left.
        xs = sorted((int(x0 * scale), int(x1 * scale)))
        ys = sorted((int((ph - y0) * scale), int((ph - y1) * scale)))
        for y in range(max(0, ys[0]), min(h, ys[1] + 1)):
            row = pixels[y]
            for x in range(max(0, xs[0]), min(w, xs[1] + 1)):
                row[x] = rgb
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "resources")
    images = os.path.join(root, "images")
    os.makedirs(images, exist_ok=True)
    for name, size, pattern in PAPERS:
        lines = pattern(*size)
        write_pdf(os.path.join(root, name + ".pdf"), size, lines)
        # Previews at a quarter of the page, sharp enough for a 200-point tile.
        write_png(os.path.join(images, name + ".png"), size, lines, 0.25)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the file browser's images into resources/images/ as PNGs: the grid thumbnails of
folders and file kinds (64 x 64), the list row icons (28 x 28), the row arrow, the edit-mode
checkboxes, the favourite star and the sort bar's arrows, separator, view-mode switch and
menu button, and the folder picker's store icons (28 x 28). Pure Python (zlib only): every image is a stack of filled shapes, each pixel's
coverage sampled 4 x 4 times and composited over a transparent ground."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "images")

GREY = (120, 120, 126, 255)
DARK = (70, 70, 70, 255)
LIGHT = (212, 212, 212, 255)
WHITE = (255, 255, 255, 255)
ORANGE = (255, 133, 0, 255)
PAGE = (250, 250, 250, 255)
EDGE = (180, 180, 186, 255)
FOLDER = (115, 170, 230, 255)
FOLDER_BACK = (85, 140, 205, 255)
KINDS = {
    "pdf": (214, 48, 39, 255),
    "word": (43, 87, 168, 255),
    "excel": (33, 130, 70, 255),
    "ppt": (208, 74, 36, 255),
    "pages": (240, 150, 30, 255),
    "numbers": (40, 170, 90, 255),
    "keynotes": (50, 120, 220, 255),
    "zip": (130, 110, 90, 255),
    "generic": (150, 150, 156, 255),
}


# ---- shapes: functions of a point (in the image's own units) answering inside or not
def rect(x0, y0, x1, y1, r=0.0):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        if r <= 0:
            return True
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_out, r_in):
    return lambda x, y: r_in * r_in <= (x - cx) ** 2 + (y - cy) ** 2 <= r_out * r_out


def polygon(points):
    def inside(x, y):
        n = len(points)
        c = False
        j = n - 1
        for i in range(n):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                c = not c
            j = i
        return c
    return inside


def segment(x0, y0, x1, y1, w):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (w / 2) ** 2
    return inside


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def star(cx, cy, r_out, r_in):
    pts = []
    for k in range(10):
        a = -math.pi / 2 + k * math.pi / 5
        r = r_out if k % 2 == 0 else r_in
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return polygon(pts)


# ---- writing
def render(w, h, layers, samples=4):
    rows = []
    for py in range(h):
        row = bytearray([0])
        for px in range(w):
            r = g = b = a = 0.0
            for sy in range(samples):
                for sx in range(samples):
                    x = px + (sx + 0.5) / samples
                    y = py + (sy + 0.5) / samples
                    cr = cg = cb = ca = 0.0
                    for shape, (lr, lg, lb, la) in layers:
                        if shape(x, y):
                            la /= 255.0
                            cr = lr * la + cr * (1 - la)
                            cg = lg * la + cg * (1 - la)
                            cb = lb * la + cb * (1 - la)
                            ca = la + ca * (1 - la)
                    r += cr
                    g += cg
                    b += cb
                    a += ca
            n = samples * samples
            if a == 0:
                row += bytes((0, 0, 0, 0))
            else:
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
        rows.append(bytes(row))
    return rows


def write_png(name, w, h, layers):
    rows = render(w, h, layers)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
    with open(os.path.join(OUT, name + ".png"), "wb") as f:
        f.write(png)


# ---- the pictures
def page(s, kind):
    """A sheet with a folded corner, a band of the kind's colour and its mark, in an s-square."""
    colour = KINDS[kind]
    x0, x1, y0, y1, fold = 0.16 * s, 0.84 * s, 0.06 * s, 0.94 * s, 0.2 * s
    sheet = polygon([(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)])
    border = polygon([(x0 - 1, y0 - 1), (x1 - fold + 0.4, y0 - 1), (x1 + 1, y0 + fold - 0.4), (x1 + 1, y1 + 1), (x0 - 1, y1 + 1)])
    layers = [(border, EDGE), (sheet, PAGE),
              (polygon([(x1 - fold, y0), (x1, y0 + fold), (x1 - fold, y0 + fold)]), LIGHT)]
    band = rect(x0, 0.58 * s, x1, 0.80 * s)
    layers.append((band, colour))
    # Lines of text above the band.
    for k in range(3):
        y = 0.28 * s + k * 0.09 * s
        layers.append((rect(x0 + 0.08 * s, y, x1 - (0.22 if k == 0 else 0.08) * s, y + 0.035 * s), EDGE))
    mx, my = (x0 + x1) / 2, 0.69 * s
    u = 0.06 * s
    marks = {
        "pdf": [ring(mx, my, 1.4 * u, 0.7 * u)],
        "word": [polygon([(mx - 2 * u, my - u), (mx - 1.3 * u, my - u), (mx - 0.7 * u, my + 0.4 * u), (mx, my - u),
                          (mx + 0.7 * u, my + 0.4 * u), (mx + 1.3 * u, my - u), (mx + 2 * u, my - u),
                          (mx + 1.0 * u, my + u), (mx + 0.4 * u, my + u), (mx, my), (mx - 0.4 * u, my + u),
                          (mx - 1.0 * u, my + u)])],
        "excel": [segment(mx - u, my - u, mx + u, my + u, 0.55 * u), segment(mx + u, my - u, mx - u, my + u, 0.55 * u)],
        "ppt": [minus(circle(mx, my, 1.3 * u), polygon([(mx, my), (mx, my - 2 * u), (mx + 2 * u, my - 2 * u), (mx + 2 * u, my)]))],
        "pages": [segment(mx - 1.4 * u, my + u, mx + 1.2 * u, my - u, 0.6 * u)],
        "numbers": [rect(mx - 1.5 * u, my, mx - 0.7 * u, my + u), rect(mx - 0.4 * u, my - 0.6 * u, mx + 0.4 * u, my + u),
                    rect(mx + 0.7 * u, my - u, mx + 1.5 * u, my + u)],
        "keynotes": [polygon([(mx - 1.4 * u, my - u), (mx + 1.4 * u, my - u), (mx + 0.8 * u, my + 0.3 * u), (mx - 0.8 * u, my + 0.3 * u)]),
                     rect(mx - 0.2 * u, my + 0.3 * u, mx + 0.2 * u, my + u)],
        "zip": [rect(mx - 0.4 * u, my - 1.1 * u + k * 0.75 * u, mx + 0.4 * u, my - 0.7 * u + k * 0.75 * u) for k in range(3)],
        "generic": [circle(mx - u, my, 0.35 * u), circle(mx, my, 0.35 * u), circle(mx + u, my, 0.35 * u)],
    }
    for m in marks[kind]:
        layers.append((m, WHITE))
    return layers


def folder(s, empty_list=False):
    back = polygon([(0.08 * s, 0.2 * s), (0.38 * s, 0.2 * s), (0.46 * s, 0.28 * s), (0.92 * s, 0.28 * s),
                    (0.92 * s, 0.84 * s), (0.08 * s, 0.84 * s)])
    front = rect(0.08 * s, 0.36 * s, 0.92 * s, 0.84 * s, 0.04 * s)
    layers = [(back, FOLDER_BACK), (front, FOLDER)]
    if not empty_list:
        layers.insert(1, (rect(0.16 * s, 0.26 * s, 0.84 * s, 0.5 * s), PAGE))
    return layers


def main():
    os.makedirs(OUT, exist_ok=True)
    write_png("thumbnail-folder", 64, 64, folder(64))
    write_png("folder-list-empty", 28, 28, folder(28, True))
    # The name screen's folder icon, shown large.
    write_png("thumbnail-folder-empty", 128, 128, folder(128, True))
    for kind in KINDS:
        write_png("thumbnail-file-icon-" + kind, 64, 64, page(64, kind))
        write_png("list-file-icon-" + kind, 28, 28, page(28, kind))
    write_png("cell_arrow", 9, 14, [(polygon([(1, 1), (3, 1), (8.5, 7), (3, 13), (1, 13), (6.5, 7)]), (190, 190, 196, 255))])
    write_png("edit_checkbox_default", 24, 24, [(ring(12, 12, 10.5, 9.3), (190, 190, 196, 255)), (circle(12, 12, 9.3), WHITE)])
    write_png("edit_checkbox_checked", 24, 24, [(circle(12, 12, 10.5), ORANGE),
                                                (segment(7, 12.5, 10.5, 16, 2.2), WHITE), (segment(10.5, 16, 17, 8.5, 2.2), WHITE)])
    write_png("favorites_icon", 16, 16, [(star(8, 8.6, 7.6, 3.2), ORANGE)])
    write_png("sortbar_arrow_up", 10, 7, [(polygon([(0.5, 6.5), (5, 0.5), (9.5, 6.5)]), ORANGE)])
    write_png("sortbar_arrow_down", 10, 7, [(polygon([(0.5, 0.5), (9.5, 0.5), (5, 6.5)]), ORANGE)])
    write_png("sortbar_separator", 1, 24, [(rect(0, 0, 1, 24), LIGHT)])
    grid = [rect(2 + c * 9, 2 + r * 9, 9 + c * 9, 9 + r * 9, 1) for r in range(2) for c in range(2)]
    listing = [rect(2, 3 + k * 6, 18, 6 + k * 6, 1) for k in range(3)]
    write_png("sortbar_grid", 20, 20, [(g, DARK) for g in grid])
    write_png("sortbar_grid_s", 20, 20, [(g, ORANGE) for g in grid])
    write_png("sortbar_listview", 20, 20, [(g, DARK) for g in listing])
    write_png("sortbar_listview_s", 20, 20, [(g, ORANGE) for g in listing])
    # The folder picker's stores: the library's books, the container's cloud, Dropbox's
    # open box, Google Drive's three-coloured triangle.
    write_png("library_icon", 28, 28, [(rect(4, 6, 9, 24, 1), (214, 48, 39, 255)), (rect(10, 4, 15, 24, 1), (43, 87, 168, 255)),
                                       (polygon([(16.5, 7.5), (21, 6.3), (25.5, 23), (21, 24.2)]), ORANGE),
                                       (rect(3, 24, 26, 26), DARK)])
    cloud = [circle(10, 16, 5.5), circle(16.5, 12.5, 7), circle(21.5, 17, 4.5), rect(5, 16, 24, 21.5, 3)]
    write_png("icloud_icon", 28, 28, [(c, (90, 160, 235, 255)) for c in cloud])
    blue = (0, 97, 254, 255)
    write_png("dropbox_icon", 28, 28, [(polygon([(8, 4), (14, 8), (8, 12), (2, 8)]), blue),
                                       (polygon([(20, 4), (26, 8), (20, 12), (14, 8)]), blue),
                                       (polygon([(8, 12), (14, 16), (8, 20), (2, 16)]), blue),
                                       (polygon([(20, 12), (26, 16), (20, 20), (14, 16)]), blue),
                                       (polygon([(8, 21.5), (14, 17.5), (20, 21.5), (14, 25.5)]), blue)])
    write_png("google_drive_icon", 28, 28, [(polygon([(10, 3), (18, 3), (26, 17), (22, 24)]), (255, 196, 0, 255)),
                                            (polygon([(10, 3), (14, 10), (6, 24), (2, 17)]), (30, 160, 80, 255)),
                                            (polygon([(6, 24), (10, 17), (26, 17), (22, 24)]), (50, 120, 230, 255))])
    write_png("btn_menu", 22, 22, [(rect(3, 5 + k * 5.5, 19, 7 + k * 5.5, 1), DARK) for k in range(3)])


if __name__ == "__main__":
    main()

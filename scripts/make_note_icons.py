#!/usr/bin/env python3
"""Draws the note and sound icons of resources/images:
  comment.png         a 24 x 24 speech bubble, light grey, its tail at the lower left (the note
                      drawer tints it);
  commentOverlay.png  the three text lines that sit inside the bubble (the note drawer turns
                      them into one colour);
  Speaker.png         a 24 x 24 loudspeaker with two sound waves, dark grey.
Usage: make_note_icons.py [folder]"""
import math, os, struct, sys, zlib

W = H = 24
CLEAR = (0, 0, 0, 0)

def png(pixel):
    rows = b''.join(b'\x00' + b''.join(bytes(pixel(x, y)) for x in range(W)) for y in range(H))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 6, 0, 0, 0)) \
        + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')

def in_bubble(x, y):
    # A rounded box over rows 2..16 and a tail down to row 21 at the left.
    cx, cy = x + 0.5, y + 0.5
    left, right, top, bottom, r = 1.0, 23.0, 2.0, 17.0, 4.0
    if left <= cx <= right and top <= cy <= bottom:
        dx = max(left + r - cx, 0, cx - (right - r))
        dy = max(top + r - cy, 0, cy - (bottom - r))
        return dx * dx + dy * dy <= r * r
    # The tail: a triangle from (5, 17) (11, 17) down to (4, 22).
    if 17 <= cy <= 22:
        t = (cy - 17) / 5.0
        return 5 - t * 1 <= cx <= 11 - t * 7
    return False

def comment(x, y):
    if not in_bubble(x, y):
        return CLEAR
    edge = not all(in_bubble(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
    shade = 150 if edge else 235 - y * 2
    return (shade, shade, shade, 255)

def overlay(x, y):
    if y in (6, 9, 12) and 5 <= x <= (18 if y != 12 else 13):
        return (0, 0, 0, 255)
    return CLEAR

def speaker(x, y):
    cx, cy = x + 0.5, y + 0.5
    body = (3 <= cx <= 8 and 9 <= cy <= 15)
    cone = (8 <= cx <= 13 and abs(cy - 12) <= 3 + (cx - 8) * 1.1)
    if body or cone:
        return (60, 60, 60, 255)
    d = math.hypot(cx - 12, cy - 12)
    a = abs(math.atan2(cy - 12, cx - 12))
    if a < 0.8 and (abs(d - 6.5) < 0.9 or abs(d - 10) < 0.9):
        return (60, 60, 60, 255)
    return CLEAR

folder = sys.argv[1] if len(sys.argv) > 1 else 'resources/images'
for name, pixel in (('comment', comment), ('commentOverlay', overlay), ('Speaker', speaker)):
    with open(os.path.join(folder, name + '.png'), 'wb') as f:
        f.write(png(pixel))

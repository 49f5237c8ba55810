#!/usr/bin/env python3
"""Draws resources/images/noteyellow.png, the comment indicator: a 20 x 20 yellow note
with its corner folded at the top right and three text lines, so that it is not symmetric."""
import struct, sys, zlib

W = H = 20
BORDER = (150, 110, 0, 255)
FILL = (255, 214, 40, 255)
FOLD = (230, 170, 20, 255)
LINE = (120, 90, 0, 255)
CLEAR = (0, 0, 0, 0)

def pixel(x, y):
    fold = 6
    # The folded corner: the triangle above the diagonal at the top right is cut away.
    if x >= W - fold and y < fold:
        dx, dy = x - (W - fold), y
        if dx > dy: return CLEAR
        if dx == dy: return BORDER
        return FOLD
    if x in (0, W - 1) or y in (0, H - 1): return BORDER
    if y in (8, 11, 14) and 3 <= x <= W - 4: return LINE
    return FILL

rows = b''.join(b'\x00' + b''.join(bytes(pixel(x, y)) for x in range(W)) for y in range(H))
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', W, H, 8, 6, 0, 0, 0)) \
      + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
open(sys.argv[1] if len(sys.argv) > 1 else 'resources/images/noteyellow.png', 'wb').write(png)

#!/usr/bin/env python3
"""Draws resources/brushtool1.png, the live ink brush: a 64 x 64 white disc whose alpha is
opaque over the inner two thirds of its radius and falls off smoothly to the rim."""
import math, struct, sys, zlib

N = 64

def alpha(x, y):
    r = math.hypot(x + 0.5 - N / 2, y + 0.5 - N / 2) / (N / 2)
    if r >= 1: return 0
    if r <= 2 / 3: return 255
    t = (1 - r) * 3
    return int(round(255 * t * t * (3 - 2 * t)))

rows = b''.join(b'\x00' + b''.join(bytes((255, 255, 255, alpha(x, y))) for x in range(N)) for y in range(N))
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', N, N, 8, 6, 0, 0, 0)) \
      + chunk(b'IDAT', zlib.compress(rows, 9)) + chunk(b'IEND', b'')
open(sys.argv[1] if len(sys.argv) > 1 else 'resources/brushtool1.png', 'wb').write(png)

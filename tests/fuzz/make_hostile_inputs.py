#!/usr/bin/env python3
"""Writes the hostile regression inputs of the kit parser into tests/fuzz/regressions/.

Each is a small file that asks a reader for far more than it holds:

xref-stream-inflates-to-64mib.pdf
    A cross-reference stream with /W [1 0 0] and /Size 2147483647 whose 65 KB of data
    inflate to 64 MiB of zeros: tens of millions of one-byte entries.
object-stream-overlapping-offsets.pdf
    An object stream whose header lists 20,000 objects at offsets that alternate between
    0 and 2,000,000 over a 2 MiB body: every other object would span the whole body.

Run it from anywhere: python3 tests/fuzz/make_hostile_inputs.py
"""
import os
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "regressions")


def stream_object(number, entries, data):
    return (b"%d 0 obj\n<< %s /Length %d >>\nstream\n" % (number, entries, len(data))
            + data + b"\nendstream\nendobj\n")


def xref_stream_inflating_to_64mib():
    data = zlib.compress(bytes(64 * 1024 * 1024), 9)
    head = b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n"
    at = len(head)
    body = stream_object(1, b"/Type /XRef /W [1 0 0] /Size 2147483647 /Root 1 0 R /Filter /FlateDecode", data)
    return head + body + b"startxref\n%d\n%%%%EOF\n" % at


def object_stream_with_overlapping_offsets():
    count = 20000
    stream_number = count + 1
    header = b"".join(b"%d %d " % (n, 0 if n % 2 else 2000000) for n in range(1, count + 1))
    body = b"<< /Type /Catalog /Pages 2 0 R >>"
    body += b" " * (2 * 1024 * 1024 - len(body))
    objstm = zlib.compress(header + body, 9)

    out = b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n"
    objstm_at = len(out)
    out += stream_object(stream_number, b"/Type /ObjStm /N %d /First %d /Filter /FlateDecode" % (count, len(header)),
                         objstm)
    # Cross-reference stream: 0 free, 1..count in the object stream, the object stream, itself.
    xref_number = stream_number + 1
    xref_at = len(out)
    # No third field: the index within the object stream is left out (it does not compress).
    rows = bytes([0]) + (0).to_bytes(3, "big")
    for n in range(1, count + 1):
        rows += bytes([2]) + stream_number.to_bytes(3, "big")
    rows += bytes([1]) + objstm_at.to_bytes(3, "big")
    rows += bytes([1]) + xref_at.to_bytes(3, "big")
    out += stream_object(xref_number, b"/Type /XRef /W [1 3 0] /Size %d /Root 1 0 R /Filter /FlateDecode"
                         % (xref_number + 1), zlib.compress(rows, 9))
    return out + b"startxref\n%d\n%%%%EOF\n" % xref_at


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, make in (("xref-stream-inflates-to-64mib.pdf", xref_stream_inflating_to_64mib),
                       ("object-stream-overlapping-offsets.pdf", object_stream_with_overlapping_offsets)):
        data = make()
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)
        print("%s: %d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()

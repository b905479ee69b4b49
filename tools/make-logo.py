#!/usr/bin/env python3
"""Writes veskarind/resources/Logo.png: the browser's logo, a blue disc with
a white V, 64 by 64 RGBA, anti-aliased by 4 x 4 supersampling. Run it from
anywhere; it needs only the Python standard library."""
import math
import os
import struct
import zlib

SIZE = 64
SUB = 4


def inside_v(x, y):
    # Two strokes meeting at the bottom centre.
    def stroke(ax, ay, bx, by, half_width):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        px, py = ax + t * dx, ay + t * dy
        return math.hypot(x - px, y - py) <= half_width
    return stroke(18, 18, 32, 46, 4.5) or stroke(46, 18, 32, 46, 4.5)


def pixel(x0, y0):
    disc = v = 0
    for i in range(SUB):
        for j in range(SUB):
            x = x0 + (j + 0.5) / SUB
            y = y0 + (i + 0.5) / SUB
            if math.hypot(x - SIZE / 2, y - SIZE / 2) <= SIZE / 2 - 1:
                disc += 1
                if inside_v(x, y):
                    v += 1
    n = SUB * SUB
    a = disc / n
    w = v / disc if disc else 0
    blue = (40, 110, 200)
    rgb = [round(c * (1 - w) + 255 * w) for c in blue]
    return bytes(rgb + [round(a * 255)])


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    rows = b"".join(b"\0" + b"".join(pixel(x, y) for x in range(SIZE)) for y in range(SIZE))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9))
    png += chunk(b"IEND", b"")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "veskarind", "resources", "Logo.png")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()

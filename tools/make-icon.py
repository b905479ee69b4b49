#!/usr/bin/env python3
"""Writes the program's icon (a Windows .ico file) from the logo's drawing in
make-logo.py: 16, 24, 32, 48 and 64 pixels square, 32-bit BGRA images with
their AND masks. Usage: make-icon.py OUTPUT.ico"""
import importlib.util
import os
import struct
import sys

loader_spec = importlib.util.spec_from_file_location(
    "make_logo", os.path.join(os.path.dirname(os.path.abspath(__file__)), "make-logo.py"))
logo = importlib.util.module_from_spec(loader_spec)
loader_spec.loader.exec_module(logo)

SIZES = (16, 24, 32, 48, 64)


def image(size):
    # The logo is drawn on a 64-unit grid: average the 64-unit pixels each
    # icon pixel covers (colour weighted by coverage).
    step = logo.SIZE / size
    rows = []
    for y in range(size - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for x in range(size):
            r = g = b = a = 0.0
            count = 0
            y0, y1 = int(y * step), max(int(y * step) + 1, int((y + 1) * step))
            x0, x1 = int(x * step), max(int(x * step) + 1, int((x + 1) * step))
            for sy in range(y0, y1):
                for sx in range(x0, x1):
                    pr, pg, pb, pa = logo.pixel(sx, sy)
                    r += pr * pa
                    g += pg * pa
                    b += pb * pa
                    a += pa
                    count += 1
            if a > 0:
                row += bytes((round(b / a), round(g / a), round(r / a), round(a / count)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    pixels = b"".join(rows)
    mask_row = ((size + 31) // 32) * 4
    mask = bytes(mask_row * size)  # all visible: alpha decides
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def main():
    images = [image(s) for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()

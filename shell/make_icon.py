"""Draws the module's icon and writes it as an .ico file.

The icon is drawn here rather than kept as a binary: a rounded blue sheet
with three list lines, the first marked as playing. Each size is drawn on its
own grid with 4x4 samples a pixel, so the small sizes stay crisp, and stored
as a 32-bit image with alpha (plus the 1-bit mask older readers want).

Usage: make_icon.py OUTPUT.ico
"""

import struct
import sys

SIZES = (128, 48, 32, 16)
SAMPLES = 4

SHEET = (0x1E, 0x5A, 0xA8)
LINE = (0xFF, 0xFF, 0xFF)
MARK = (0xFF, 0xC2, 0x3D)


def inside_rounded(x, y, left, top, right, bottom, radius):
    """Whether (x, y) lies in the rectangle with rounded corners."""
    if not (left <= x < right and top <= y < bottom):
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_triangle(x, y, left, top, size):
    """A play mark: a triangle pointing right, size units high."""
    if x < left or x > left + size * 0.85:
        return False
    half = size / 2
    spread = half * (1 - (x - left) / (size * 0.85))
    return abs(y - (top + half)) <= spread


def shade(u, v):
    """The colour at (u, v) of the unit square, or None where transparent."""
    if not inside_rounded(u, v, 0.06, 0.06, 0.94, 0.94, 0.16):
        return None
    rows = (0.30, 0.50, 0.70)
    for index, row in enumerate(rows):
        if index == 0 and inside_triangle(u, v, 0.18, row - 0.07, 0.14):
            return MARK
        if inside_rounded(u, v, 0.38, row - 0.045, 0.82, row + 0.045, 0.045):
            return LINE
        if index > 0 and inside_rounded(u, v, 0.19, row - 0.045, 0.29, row + 0.045, 0.045):
            return LINE
    return SHEET


def pixel(size, column, row):
    """Averages the samples of one pixel into straight (not premultiplied) BGRA."""
    red = green = blue = covered = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            colour = shade((column + (sx + 0.5) / SAMPLES) / size, (row + (sy + 0.5) / SAMPLES) / size)
            if colour is not None:
                red += colour[0]
                green += colour[1]
                blue += colour[2]
                covered += 1
    if covered == 0:
        return (0, 0, 0, 0)
    return (blue // covered, green // covered, red // covered, covered * 255 // (SAMPLES * SAMPLES))


def image(size):
    """One icon image: BITMAPINFOHEADER, bottom-up BGRA rows, AND mask."""
    rows = [[pixel(size, column, row) for column in range(size)] for row in range(size)]
    colour = bytearray()
    for row in reversed(rows):
        for b, g, r, a in row:
            colour += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for column, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[column // 8] |= 0x80 >> (column % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return bytes(header + colour + mask)


def icon_file(sizes):
    images = [image(size) for size in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    entries = bytearray()
    for size, data in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return directory + bytes(entries) + b"".join(images)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_icon.py OUTPUT.ico\n")
        return 2
    with open(sys.argv[1], "wb") as output:
        output.write(icon_file(SIZES))
    return 0


if __name__ == "__main__":
    sys.exit(main())

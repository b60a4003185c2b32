#!/usr/bin/env python3
"""Writes the Windows program icon (one 32 x 32 image at 24 bits a pixel with its transparency
mask) from the program's SVG icon.

    res/win/make_icon.py [res/corvale.svg] [res/win/corvale.ico]

The SVG is drawn here, with no imaging library: it holds only filled rectangles (optionally
rounded), circles drawn as rings and lines with round caps, each of one colour. Every pixel is
sampled 8 x 8 times; a pixel at least half covered is opaque in the mask and takes the colour the
covering shapes give it (painted in document order, edges blended over the shapes beneath),
a pixel less than half covered is transparent.
"""

import math
import os
import struct
import sys
import xml.etree.ElementTree as ET

SIZE = 32
SAMPLES = 8


def colour(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def num(element, name, default=0.0):
    return float(element.get(name, default))


def rounded_rect_inside(x, y, left, top, width, height, radius):
    if not (left <= x < left + width and top <= y < top + height):
        return False
    cx = min(max(x, left + radius), left + width - radius)
    cy = min(max(y, top + radius), top + height - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def segment_distance(x, y, x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy))


def shapes(svg_path):
    """(inside(x, y), colour) for each painted shape, in document order."""
    result = []
    for element in ET.parse(svg_path).getroot().iter():
        tag = element.tag.split("}")[-1]
        if tag == "rect":
            left, top = num(element, "x"), num(element, "y")
            width, height, radius = num(element, "width"), num(element, "height"), num(element, "rx")
            result.append((lambda x, y, a=(left, top, width, height, radius):
                           rounded_rect_inside(x, y, *a), colour(element.get("fill"))))
        elif tag == "circle" and element.get("stroke"):
            cx, cy, r = num(element, "cx"), num(element, "cy"), num(element, "r")
            half = num(element, "stroke-width", 1) / 2
            result.append((lambda x, y, a=(cx, cy, r, half):
                           abs(math.hypot(x - a[0], y - a[1]) - a[2]) <= a[3],
                           colour(element.get("stroke"))))
        elif tag == "line":
            ends = tuple(num(element, n) for n in ("x1", "y1", "x2", "y2"))
            half = num(element, "stroke-width", 1) / 2
            result.append((lambda x, y, a=ends, h=half: segment_distance(x, y, *a) <= h,
                           colour(element.get("stroke"))))
    return result


def render(svg_path):
    """Rows, top first, of (r, g, b, opaque)."""
    painted = shapes(svg_path)
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            total = [0, 0, 0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    hit = None
                    for inside, fill in painted:
                        if inside(x, y):
                            hit = fill
                    if hit is not None:
                        covered += 1
                        total = [t + c for t, c in zip(total, hit)]
            opaque = covered * 2 >= SAMPLES * SAMPLES
            rgb = tuple(round(t / covered) for t in total) if covered else (0, 0, 0)
            row.append(rgb + (opaque,) if opaque else (0, 0, 0, False))
        rows.append(row)
    return rows


def ico(rows):
    """An icon file with the one image: a 24-bit DIB (bottom-up) and its 1-bit AND mask."""
    colour_rows = []
    mask_rows = []
    for row in reversed(rows):
        colour_rows.append(b"".join(bytes((b, g, r)) for r, g, b, _ in row))
        bits = 0
        for r, g, b, opaque in row:
            bits = (bits << 1) | (0 if opaque else 1)
        mask_rows.append(bits.to_bytes(SIZE // 8, "big"))  # 32 bits: already 4-byte rows
    pixels = b"".join(colour_rows) + b"".join(mask_rows)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    image = header + pixels
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 24, len(image), 6 + 16)
    return directory + entry + image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    svg = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "corvale.svg")
    out = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "corvale.ico")
    with open(out, "wb") as f:
        f.write(ico(render(svg)))


if __name__ == "__main__":
    main()

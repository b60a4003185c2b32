#!/usr/bin/env python3
"""Macroblock statistics written straight from their definitions, independently of the C++ code:
the expected figures of tests/test_block_stats.cpp and of the --mb-stats check in cli_test.sh.

  block_stats_reference.py MB [--bmp FILE] [--csv FILE]

The image is the fixture below (FIXTURE_WIDTH x FIXTURE_HEIGHT). Without --csv the rows go to
standard output.
"""
import argparse
import math
import struct

FIXTURE_WIDTH, FIXTURE_HEIGHT = 7, 5


def fixture_pixel(x, y):
    """(R, G, B) of the fixture's pixel (x, y); test_block_stats.cpp spells the same rule."""
    return ((x * 37 + y * 91 + 13) % 256, (x * x * 11 + y * 53) % 256, (x * y * 29 + 200) % 256)


def fix(v):
    return int(v * 65536 + 0.5)


def ycbcr(r, g, b):
    half = 1 << 15
    offset = 128 << 16
    y = (fix(0.29900) * r + fix(0.58700) * g + fix(0.11400) * b + half) >> 16
    cb = (-fix(0.16874) * r - fix(0.33126) * g + fix(0.5) * b + offset + half - 1) >> 16
    cr = (fix(0.5) * r - fix(0.41869) * g - fix(0.08131) * b + offset + half - 1) >> 16
    return y, cb, cr


CHANNELS = ["R", "G", "B", "Y", "Cb", "Cr"]


def header():
    cols = ["mbx", "mby", "mbn", "x", "y", "width", "height"]
    for c in CHANNELS:
        cols += [c + "_mean", c + "_sd", c + "_min", c + "_max"]
    return ",".join(cols + ["edge_step", "inner_step", "blockiness"])


def block_row(pixel, width, height, mb, mbx, mby):
    x0, y0 = mbx * mb, mby * mb
    x1, y1 = min(x0 + mb, width), min(y0 + mb, height)
    inside = lambda x, y: x0 <= x < x1 and y0 <= y < y1
    in_image = lambda x, y: 0 <= x < width and 0 <= y < height
    lum = lambda x, y: ycbcr(*pixel(x, y))[0]
    values = [[] for _ in CHANNELS]
    for y in range(y0, y1):
        for x in range(x0, x1):
            for i, v in enumerate(pixel(x, y) + ycbcr(*pixel(x, y))):
                values[i].append(v)
    # Every 4-neighbour pair once: each pixel with its right and lower neighbour.
    edge, inner = [], []
    for y in range(height):
        for x in range(width):
            for nx, ny in ((x + 1, y), (x, y + 1)):
                if not in_image(nx, ny):
                    continue
                a, b = inside(x, y), inside(nx, ny)
                if a and b:
                    inner.append(abs(lum(x, y) - lum(nx, ny)))
                elif a or b:
                    edge.append(abs(lum(x, y) - lum(nx, ny)))
    n = len(values[0])
    columns = (mb + width - 1) // mb
    fields = [str(v) for v in (mbx, mby, mby * columns + mbx, x0, y0, x1 - x0, y1 - y0)]
    for vs in values:
        s, q = sum(vs), sum(v * v for v in vs)
        mean = s / n  # exact quotient rounded once, as (double)sum / n
        sd = math.sqrt(float(n * q - s * s)) / n
        fields += ["%.3f" % mean, "%.3f" % sd, str(min(vs)), str(max(vs))]
    edge_step = sum(edge) / len(edge) if edge else 0.0
    inner_step = sum(inner) / len(inner) if inner else 0.0
    blockiness = (edge_step + 1.0) / (inner_step + 1.0)
    fields += ["%.3f" % edge_step, "%.3f" % inner_step, "%.3f" % blockiness]
    return ",".join(fields)


def csv(pixel, width, height, mb):
    lines = [header()]
    for mby in range((height + mb - 1) // mb):
        for mbx in range((width + mb - 1) // mb):
            lines.append(block_row(pixel, width, height, mb, mbx, mby))
    return "".join(line + "\n" for line in lines)


def write_bmp(path, pixel, width, height):
    stride = (3 * width + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            line += bytes((b, g, r))
        data += line + bytes(stride - len(line))
    head = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(head + info + data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mb", type=int)
    parser.add_argument("--bmp")
    parser.add_argument("--csv")
    args = parser.parse_args()
    if args.bmp:
        write_bmp(args.bmp, fixture_pixel, FIXTURE_WIDTH, FIXTURE_HEIGHT)
    text = csv(fixture_pixel, FIXTURE_WIDTH, FIXTURE_HEIGHT, args.mb)
    if args.csv:
        with open(args.csv, "w", newline="") as f:
            f.write(text)
    else:
        print(text, end="")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Difference figures of a picture against a reference, written straight from their definitions
and independently of the C++ code: the expected --mb-stats and --compare output of cli_test.sh
for the fixture of block_stats_reference.py (A) and a copy of it with some pixels changed (B).

  compare_reference.py MB [--bmp A.bmp] [--ref-bmp B.bmp] [--csv FILE] [--line FILE]

--csv gets the block statistics of A with the difference figures appended to each row; --line
the whole picture's figures as name=value pairs.
"""
import argparse
import math

from block_stats_reference import (FIXTURE_HEIGHT, FIXTURE_WIDTH, block_row, fixture_pixel,
                                   header, write_bmp, ycbcr)


def reference_pixel(x, y):
    """(R, G, B) of B's pixel (x, y): the fixture with R raised by 40 (mod 256) where
    (7x + 3y) mod 5 = 0 and B cleared at (6, 4); test_compare.cpp spells the same rule."""
    r, g, b = fixture_pixel(x, y)
    if (7 * x + 3 * y) % 5 == 0:
        r = (r + 40) % 256
    if (x, y) == (6, 4):
        b = 0
    return r, g, b


CHANNELS = ["R", "G", "B", "Y"]


def compare_header():
    return (",".join(c + f for c in CHANNELS for f in ("_sad", "_mse", "_psnr", "_maxdiff")) +
            ",ndiff,Y_ssim")


C1 = int(.01 * .01 * 255 * 255 * 64 + .5)
C2 = int(.03 * .03 * 255 * 255 * 64 * 63 + .5)


def ssim(pixel_a, pixel_b, x0, y0, x1, y1):
    """The mean SSIM of the lumas over the 8 x 8 windows at multiples of 4 wholly inside
    [x0, x1) x [y0, y1), or None when none fits."""
    total, n = 0.0, 0
    for wy in range((y0 + 3) // 4 * 4, y1 - 7, 4):
        for wx in range((x0 + 3) // 4 * 4, x1 - 7, 4):
            s1 = s2 = ss = s12 = 0
            for y in range(wy, wy + 8):
                for x in range(wx, wx + 8):
                    a, b = ycbcr(*pixel_a(x, y))[0], ycbcr(*pixel_b(x, y))[0]
                    s1, s2, ss, s12 = s1 + a, s2 + b, ss + a * a + b * b, s12 + a * b
            vars_, covar = ss * 64 - s1 * s1 - s2 * s2, s12 * 64 - s1 * s2
            total += ((2 * s1 * s2 + C1) * (2 * covar + C2) /
                      ((s1 * s1 + s2 * s2 + C1) * (vars_ + C2)))
            n += 1
    return total / n if n else None


def figures(pixel_a, pixel_b, x0, y0, x1, y1, ssim_format="%.3f"):
    """The figures over [x0, x1) x [y0, y1) as a list of texts in compare_header()'s order."""
    diffs = [[] for _ in CHANNELS]
    ndiff = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            a, b = pixel_a(x, y), pixel_b(x, y)
            va = list(a) + [ycbcr(*a)[0]]
            vb = list(b) + [ycbcr(*b)[0]]
            for i in range(len(CHANNELS)):
                diffs[i].append(abs(va[i] - vb[i]))
            ndiff += a != b
    out = []
    for ds in diffs:
        n = len(ds)
        ssd = sum(d * d for d in ds)
        mse = ssd / n  # the exact quotient rounded once, as (double)ssd / n
        psnr = "inf" if ssd == 0 else "%.3f" % (10 * math.log10(65025.0 / mse))
        out += [str(sum(ds)), "%.3f" % mse, psnr, str(max(ds))]
    value = ssim(pixel_a, pixel_b, x0, y0, x1, y1)
    return out + [str(ndiff), "N/A" if value is None else ssim_format % value]


def csv(width, height, mb):
    lines = [header() + "," + compare_header()]
    for mby in range((height + mb - 1) // mb):
        for mbx in range((width + mb - 1) // mb):
            x0, y0 = mbx * mb, mby * mb
            x1, y1 = min(x0 + mb, width), min(y0 + mb, height)
            row = block_row(fixture_pixel, width, height, mb, mbx, mby)
            lines.append(row + "," + ",".join(
                figures(fixture_pixel, reference_pixel, x0, y0, x1, y1)))
    return "".join(line + "\n" for line in lines)


def compare_line(width, height):
    names = compare_header().split(",")
    values = figures(fixture_pixel, reference_pixel, 0, 0, width, height, "%.6f")
    return " ".join(n + "=" + v for n, v in zip(names, values)) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mb", type=int)
    parser.add_argument("--bmp")
    parser.add_argument("--ref-bmp")
    parser.add_argument("--csv")
    parser.add_argument("--line")
    args = parser.parse_args()
    if args.bmp:
        write_bmp(args.bmp, fixture_pixel, FIXTURE_WIDTH, FIXTURE_HEIGHT)
    if args.ref_bmp:
        write_bmp(args.ref_bmp, reference_pixel, FIXTURE_WIDTH, FIXTURE_HEIGHT)
    if args.csv:
        with open(args.csv, "w", newline="") as f:
            f.write(csv(FIXTURE_WIDTH, FIXTURE_HEIGHT, args.mb))
    text = compare_line(FIXTURE_WIDTH, FIXTURE_HEIGHT)
    if args.line:
        with open(args.line, "w", newline="") as f:
            f.write(text)
    elif not args.csv:
        print(text, end="")


if __name__ == "__main__":
    main()

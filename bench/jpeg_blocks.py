#!/usr/bin/env python3
"""The inside of a JPEG file as whole processes, side by side with libjpeg-turbo's programs.

Two comparisons, run interleaved and rotating which goes first, each process a child of
bench_run_measured (fork, exec, wait4: CPU time = user + system, peak resident memory):

1. The first read of a 48-megapixel baseline JPEG's blocks (facts, then every block's DC,
   bits, nnz and last), bench_jpeg_read FILE, against djpeg -outfile /dev/null FILE. For
   reference also corvale-render FILE --jpeg-info (Open as today, then the facts).
2. B made from a 12-megapixel picture, corvale-render PICTURE.bmp --ref-jpeg 75 (Open of A, B
   coded and decoded, adopted as the reference picture), against cjpeg -baseline -quality 75
   -sample 2x2 on the same picture as PPM followed by djpeg (the two processes' sum). For
   reference also corvale-render PICTURE.bmp alone (Open of A).

Usage: bench/jpeg_blocks.py [--build DIR] [--render PATH] [--before PATH] [--only read|ref]
                            [--work DIR] [--reps N]
--build is a build with CORVALE_BUILD_BENCH=ON (bench_jpeg_read, bench_make_image,
bench_run_measured); --render defaults to its corvale-render. --before names another
corvale-render (an earlier build) whose --ref-jpeg run joins the same rounds; --only runs one
of the two comparisons. The pictures are made once in
the work folder (default /tmp/corvale-jpeg-bench) by bench_make_image: 8000x6000 coded by
cjpeg -quality 90 -sample 2x2, and 4000x3000 as PPM and as 24-bit BMP. Prints markdown.
"""

import argparse
import os
import statistics
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def measure(runner, args):
    """Runs one process through bench_run_measured; returns wall ms, CPU ms, peak RSS MiB, user
    ms and system ms."""
    out = subprocess.run([runner] + args, stdout=subprocess.PIPE, check=True, text=True).stdout
    wall, user, system, rss, _faults, status = (int(v) for v in out.split())
    if status != 0:
        sys.exit(f"{' '.join(args)} failed with status {status}")
    return wall / 1000, (user + system) / 1000, rss / 1024, user / 1000, system / 1000


def make_ppm(maker, width, height, path):
    if not (os.path.exists(path) and os.path.getsize(path) > 0):
        with open(path + ".part", "wb") as out:
            subprocess.run([maker, str(width), str(height)], stdout=out, check=True)
        os.replace(path + ".part", path)


def ppm_to_bmp(ppm, bmp):
    """A 24-bit bottom-up BMP of a binary PPM (maxval 255, no comments)."""
    if os.path.exists(bmp) and os.path.getsize(bmp) > 0:
        return
    with open(ppm, "rb") as f:
        data = f.read()
    fields = data.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    pixels = fields[4]
    stride = (3 * width + 3) & ~3
    with open(bmp + ".part", "wb") as out:
        size = 54 + stride * height
        out.write(struct.pack("<2sIHHI", b"BM", size, 0, 0, 54))
        out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, stride * height,
                              2835, 2835, 0, 0))
        pad = bytes(stride - 3 * width)
        for y in range(height - 1, -1, -1):
            row = bytearray(pixels[3 * width * y:3 * width * (y + 1)])
            row[0::3], row[2::3] = row[2::3], row[0::3]
            out.write(row + pad)
    os.replace(bmp + ".part", bmp)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"))
    parser.add_argument("--render")
    parser.add_argument("--before")
    parser.add_argument("--only", choices=["read", "ref"])
    parser.add_argument("--work", default="/tmp/corvale-jpeg-bench")
    parser.add_argument("--reps", type=int, default=7)
    o = parser.parse_args()
    bench = os.path.join(o.build, "bench")
    runner = os.path.join(bench, "bench_run_measured")
    reader = os.path.join(bench, "bench_jpeg_read")
    render = o.render or os.path.join(o.build, "src", "cli", "corvale-render")
    os.makedirs(o.work, exist_ok=True)
    maker = os.path.join(bench, "bench_make_image")
    big_ppm = os.path.join(o.work, "48.ppm")
    big_jpg = os.path.join(o.work, "48.jpg")
    if o.only != "ref":
        make_ppm(maker, 8000, 6000, big_ppm)
    if o.only != "ref" and not os.path.exists(big_jpg):
        with open(big_jpg, "wb") as out:
            subprocess.run(["cjpeg", "-quality", "90", "-sample", "2x2", big_ppm], stdout=out,
                           check=True)
    mid_ppm = os.path.join(o.work, "12.ppm")
    mid_bmp = os.path.join(o.work, "12.bmp")
    mid_jpg = os.path.join(o.work, "12-q75.jpg")
    make_ppm(maker, 4000, 3000, mid_ppm)
    ppm_to_bmp(mid_ppm, mid_bmp)

    reads = {
        "djpeg": ["djpeg", "-outfile", "/dev/null", big_jpg],
        "bench_jpeg_read": [reader, big_jpg],
        "corvale-render --jpeg-info": [render, big_jpg, "--jpeg-info"],
    }
    refs = {
        "cjpeg": ["cjpeg", "-baseline", "-quality", "75", "-sample", "2x2", "-outfile", mid_jpg,
                  mid_ppm],
        "djpeg": ["djpeg", "-outfile", "/dev/null", mid_jpg],
        "corvale-render --ref-jpeg 75": [render, mid_bmp, "--ref-jpeg", "75"],
        "corvale-render (open only)": [render, mid_bmp],
    }
    if o.before:
        refs["before: corvale-render --ref-jpeg 75"] = [o.before, mid_bmp, "--ref-jpeg", "75"]
    if o.only == "ref":
        reads = {}
    elif o.only == "read":
        refs = {}
    results = {("read", k): [] for k in reads}
    results.update({("ref", k): [] for k in refs})
    for rep in range(o.reps):
        for group, commands in (("read", reads), ("ref", refs)):
            if not commands:
                continue
            names = list(commands)
            shift = rep % len(names)
            order = names[shift:] + names[:shift]
            if group == "ref":  # djpeg reads what cjpeg wrote
                order = [n for n in order if n != "djpeg"]
                order.insert(order.index("cjpeg") + 1, "djpeg")
            for name in order:
                results[(group, name)].append(measure(runner, commands[name]))

    def med(key, field):
        return statistics.median(r[field] for r in results[key])

    print(f"Host: {os.cpu_count()} CPUs; load average at end: "
          f"{' '.join(f'{v:.2f}' for v in os.getloadavg())}; {o.reps} rounds\n")
    if reads:
        print_reads(reads, med)
    if refs:
        print_refs(refs, results, med)


def print_reads(reads, med):
    print("### First read of a 48-megapixel baseline JPEG's blocks\n")
    print("| process | wall ms | CPU ms | user ms | system ms | RSS MiB | CPU / djpeg |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for name in reads:
        key = ("read", name)
        print(f"| {name} | {med(key, 0):.1f} | {med(key, 1):.1f} | {med(key, 3):.1f} | "
              f"{med(key, 4):.1f} | {med(key, 2):.1f} | "
              f"{med(key, 1) / med(('read', 'djpeg'), 1):.2f} |")
    print()


def print_refs(refs, results, med):
    print("### B made from a 12-megapixel picture\n")

    def pair(field):
        return statistics.median(a[field] + b[field] for a, b in
                                 zip(results[("ref", "cjpeg")], results[("ref", "djpeg")]))

    def per_round(key):
        """The median over the rounds of CPU time / (cjpeg + djpeg) of the same round, and the
        largest."""
        ratios = [r[1] / (a[1] + b[1]) for r, a, b in
                  zip(results[key], results[("ref", "cjpeg")], results[("ref", "djpeg")])]
        return statistics.median(ratios), max(ratios)

    print("| process | wall ms | CPU ms | user ms | system ms | RSS MiB | CPU / (cjpeg + djpeg) "
          "| user / (cjpeg + djpeg) | per round: median, max |")
    print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
    for name in refs:
        key = ("ref", name)
        mid, top = per_round(key)
        print(f"| {name} | {med(key, 0):.1f} | {med(key, 1):.1f} | {med(key, 3):.1f} | "
              f"{med(key, 4):.1f} | {med(key, 2):.1f} | {med(key, 1) / pair(1):.2f} | "
              f"{med(key, 3) / pair(3):.2f} | {mid:.2f}, {top:.2f} |")
    print(f"| cjpeg + djpeg (summed per round) | | {pair(1):.1f} | {pair(3):.1f} | {pair(4):.1f} "
          f"| | 1.00 | 1.00 | |")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Opening pictures as whole processes: corvale-render against netpbm's converters and Qt.

For each format (JPEG, PNG, TIFF, GIF, BMP) and size (1, 12, 48 and 200 megapixels) it runs,
interleaved and rotating which goes first,
  - corvale-render FILE        (read, decode, adopt, render the default view),
  - the netpbm reader          (djpeg -outfile /dev/null, pngtopnm, tifftopnm, giftopnm,
                                bmptopnm, with the picture written to /dev/null),
  - bench_qimage_read FILE     (Qt's QImageReader::read),
and takes from wait4() each process's CPU time (user + system), peak resident memory and
minor page faults (pages faulted in, whether on first touch or in bulk by one call), and the
wall time around the process (bench_run_measured starts each one). corvale-render also opens a 1x1
picture of the same format in every round, so that its peak memory above that start-up floor
can be set against the 24-bit image (3 bytes a pixel), and what it takes beyond the image and
the default view (4 bytes a view pixel) is given in MiB.

Usage: bench/open_formats.py [--build DIR] [--work DIR] [--formats jpg,png,...]
                             [--sizes 1,12,48,200] [--reps N] [--reps-200 N]
The pictures are made once in the work folder (default /tmp/corvale-open-formats) with
bench_make_image and netpbm (cjpeg -quality 90 -sample 2x2, pnmtopng, pnmtotiff -lzw,
ppmtogif, ppmtobmp -bpp 24), and made again only when missing. Prints markdown.
"""

import argparse
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Sizes in megapixels and the 4:3 pictures that stand for them.
SIZES = {1: (1152, 864), 12: (4000, 3000), 48: (8000, 6000), 200: (16320, 12240)}
# The default view of corvale-render: a 1920x1080 screen less 200 pixels each way.
VIEW = (1720, 880)

# How each format is made from the PPM on standard input, and how netpbm reads it.
FORMATS = {
    "jpg": (["cjpeg", "-quality", "90", "-sample", "2x2"], ["djpeg", "-outfile", "/dev/null"]),
    "png": (["pnmtopng"], ["pngtopnm"]),
    "tif": (["pnmtotiff", "-lzw"], ["tifftopnm"]),
    "gif": (["ppmtogif"], ["giftopnm"]),
    "bmp": (["ppmtobmp", "-bpp", "24"], ["bmptopnm"]),
}
NAMES = {"jpg": "JPEG", "png": "PNG", "tif": "TIFF", "gif": "GIF", "bmp": "BMP"}


def make_picture(maker, fmt, width, height, path):
    if os.path.exists(path) and os.path.getsize(path) > 0:
        return
    encode = FORMATS[fmt][0]
    args = [maker, str(width), str(height)] + (["--palette"] if fmt == "gif" else [])
    tmp = path + ".part"
    with open(tmp, "wb") as out:
        source = subprocess.Popen(args, stdout=subprocess.PIPE)
        subprocess.run(encode, stdin=source.stdout, stdout=out, stderr=subprocess.DEVNULL,
                       check=True)
        source.stdout.close()
        if source.wait() != 0:
            sys.exit(f"{maker} failed")
    os.replace(tmp, path)


def make_tiny(fmt, path):
    if os.path.exists(path) and os.path.getsize(path) > 0:
        return
    with open(path, "wb") as out:
        subprocess.run(FORMATS[fmt][0], input=b"P6\n1 1\n255\n\x80\x40\x20", stdout=out,
                       stderr=subprocess.DEVNULL, check=True)


def measure(runner, args):
    """Runs one process through bench_run_measured; returns wall ms, CPU ms, peak RSS KiB and
    minor faults."""
    out = subprocess.run([runner] + args, stdout=subprocess.PIPE, check=True, text=True).stdout
    wall, user, system, rss, faults, status = (int(v) for v in out.split())
    if status != 0:
        sys.exit(f"{' '.join(args)} failed with status {status}")
    return wall / 1000, (user + system) / 1000, rss, faults


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build", "release"))
    parser.add_argument("--work", default="/tmp/corvale-open-formats")
    parser.add_argument("--formats", default="jpg,png,tif,gif,bmp")
    parser.add_argument("--sizes", default="1,12,48,200")
    parser.add_argument("--reps", type=int, default=7)
    parser.add_argument("--reps-200", type=int, default=3)
    o = parser.parse_args()

    render = os.path.join(o.build, "src", "cli", "corvale-render")
    qt_reader = os.path.join(o.build, "bench", "bench_qimage_read")
    maker = os.path.join(o.build, "bench", "bench_make_image")
    runner = os.path.join(o.build, "bench", "bench_run_measured")
    os.makedirs(o.work, exist_ok=True)
    formats = o.formats.split(",")
    sizes = [int(s) for s in o.sizes.split(",")]

    cpu_model = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                      if line.startswith("model name")), "?")
    print(f"Host: {os.cpu_count()} CPUs, {cpu_model}; load average at start: "
          f"{' '.join(open('/proc/loadavg').read().split()[:3])}")
    print()
    print("Medians per process. CPU = user + system time; RSS = peak resident memory; "
          "faults = minor page faults; above 1x1 = corvale-render's peak RSS less its peak on "
          "a 1x1 picture of the format, against the 24-bit image (3 bytes a pixel); "
          "beyond image + view = that less the 24-bit image and the 32-bit default view, in MiB.")

    for fmt in formats:
        reference = FORMATS[fmt][1]
        tiny = os.path.join(o.work, f"tiny.{fmt}")
        make_tiny(fmt, tiny)
        print()
        print(f"### {NAMES[fmt]}")
        print()
        print("| MP | file MB | reps | corvale wall ms | CPU ms | RSS MiB | faults "
              f"| {reference[0]} wall ms | CPU ms | RSS MiB | faults "
              "| Qt wall ms | CPU ms | RSS MiB | faults "
              f"| CPU ratio to {reference[0]} | to Qt | above 1x1 / image "
              "| beyond image + view MiB |")
        print("|---:" * 19 + "|")
        for mp in sizes:
            width, height = SIZES[mp]
            path = os.path.join(o.work, f"{mp}mp.{fmt}")
            make_picture(maker, fmt, width, height, path)
            runs = {
                "corvale": [render, path],
                "netpbm": reference + [path],
                "qt": [qt_reader, path],
            }
            # One warm-up round: the file in the page cache, the libraries loaded once.
            for args in runs.values():
                measure(runner, args)
            measure(runner, [render, tiny])
            reps = o.reps_200 if mp >= 200 else o.reps
            results = {name: [] for name in runs}
            tiny_rss = []
            order = list(runs)
            for i in range(reps):
                for name in order[i % 3:] + order[:i % 3]:
                    results[name].append(measure(runner, runs[name]))
                tiny_rss.append(measure(runner, [render, tiny])[2])

            def med(name, field):
                return statistics.median(r[field] for r in results[name])

            cells = [str(mp), f"{os.path.getsize(path) / 1e6:.1f}", str(reps)]
            for name in runs:
                cells += [f"{med(name, 0):.1f}", f"{med(name, 1):.1f}",
                          f"{med(name, 2) / 1024:.1f}", f"{med(name, 3):.0f}"]
            cells.append(f"{med('corvale', 1) / med('netpbm', 1):.2f}")
            cells.append(f"{med('corvale', 1) / med('qt', 1):.2f}")
            above = (med("corvale", 2) - statistics.median(tiny_rss)) * 1024
            cells.append(f"{above / (3 * width * height):.2f}")
            view = 4 * min(width, VIEW[0]) * min(height, VIEW[1])
            cells.append(f"{(above - 3 * width * height - view) / 2**20:.1f}")
            print("| " + " | ".join(cells) + " |", flush=True)

    print()
    print(f"Load average at the end: {' '.join(open('/proc/loadavg').read().split()[:3])}")


if __name__ == "__main__":
    main()

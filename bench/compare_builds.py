#!/usr/bin/env python3
"""Several builds of corvale-render opening the same pictures, as whole processes.

Each build opens and renders each picture (corvale-render FILE: read, decode, adopt, render the
default view), interleaved and rotating which build goes first, after one warm-up round that
puts the file in the page cache. From wait4() (through bench_run_measured) it takes each
process's CPU time (user + system), peak resident memory and minor page faults, and prints the
medians as a markdown table. Pages faulted in by one system call (MADV_POPULATE_WRITE) count as
minor faults as well as pages faulted in on first touch.

Usage: bench/compare_builds.py --runner PATH/bench_run_measured [--reps N] [--reps-large N]
                               PICTURE[,PICTURE...] NAME=CORVALE_RENDER [NAME=CORVALE_RENDER...]
Pictures of more than 100 MB are run --reps-large times (default 3), the others --reps times
(default 9).
"""

import argparse
import os
import statistics
import subprocess
import sys


def measure(runner, args):
    out = subprocess.run([runner] + args, stdout=subprocess.PIPE, check=True, text=True).stdout
    wall, user, system, rss, faults, status = (int(v) for v in out.split())
    if status != 0:
        sys.exit(f"{' '.join(args)} failed with status {status}")
    return {"cpu": (user + system) / 1000, "user": user / 1000, "system": system / 1000,
            "wall": wall / 1000, "rss": rss / 1024, "faults": faults}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runner", required=True)
    parser.add_argument("--reps", type=int, default=9)
    parser.add_argument("--reps-large", type=int, default=3)
    parser.add_argument("pictures")
    parser.add_argument("builds", nargs="+")
    o = parser.parse_args()
    builds = [b.split("=", 1) for b in o.builds]

    print("| picture | build | CPU ms | user ms | system ms | wall ms | peak RSS MiB | "
          "minor faults |")
    print("|---|---|---:|---:|---:|---:|---:|---:|")
    for picture in o.pictures.split(","):
        reps = o.reps_large if os.path.getsize(picture) > 100_000_000 else o.reps
        for _, binary in builds:
            measure(o.runner, [binary, picture])
        results = {name: [] for name, _ in builds}
        for i in range(reps):
            k = i % len(builds)
            for name, binary in builds[k:] + builds[:k]:
                results[name].append(measure(o.runner, [binary, picture]))
        for name, _ in builds:
            m = {key: statistics.median(r[key] for r in results[name]) for key in results[name][0]}
            print(f"| {os.path.basename(picture)} | {name} | {m['cpu']:.0f} | {m['user']:.0f} | "
                  f"{m['system']:.0f} | {m['wall']:.0f} | {m['rss']:.1f} | {m['faults']:.0f} |",
                  flush=True)


if __name__ == "__main__":
    main()

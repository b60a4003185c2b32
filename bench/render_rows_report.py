#!/usr/bin/env python3
"""Compares two builds of the renderer: the views of bench_compare and the normal view of
bench_render, each build's JSON files from runs made one after the other on the same machine.

Usage: render_rows_report.py --before A.json [A2.json ...] --after B.json [B2.json ...]

Each figure is the median CPU time over every repetition of a benchmark in the files of one
build. For bench_compare's views: the normal view's CPU time before and after, and each
difference view's CPU time divided by the normal view's of the same build (requirement: at most
1.5). For bench_render's `render` cases: the CPU time before and after.
"""
import json
import statistics
import sys
from collections import defaultdict


def load(paths):
    times = defaultdict(list)
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data["benchmarks"]:
            if b.get("run_type") != "iteration":
                continue
            scale = {"ms": 1e3, "us": 1.0, "ns": 1e-3}[b["time_unit"]]
            name = b["run_name"].replace("/process_time", "").replace("/real_time", "")
            times[name].append(b["cpu_time"] * scale)
    return {k: (statistics.median(v), len(v)) for k, v in times.items()}


def order(case):
    size, zoom, grid = case.split("/")
    return (int(size.split("x")[0]), int(zoom[1:]), grid)


def main(argv):
    split = argv.index("--after")
    before = load(argv[argv.index("--before") + 1:split])
    after = load(argv[split + 1:])
    reps = min(n for _, n in list(before.values()) + list(after.values()))

    views = sorted({k.split("/", 2)[2] for k in after if k.startswith("view/normal/")}, key=order)
    if views:
        print(f"Views (bench_compare), CPU µs, medians of at least {reps} repetitions:\n")
        print("| case | normal before | normal after | after / before | diff / normal before "
              "| signed / normal before | diff / normal after | signed / normal after "
              "| within 1.5x after |")
        print("|---|---:|---:|---:|---:|---:|---:|---:|---|")
        met = 0
        met_before = 0
        for c in views:
            nb, na = before["view/normal/" + c][0], after["view/normal/" + c][0]
            db, sb = before["view/diff/" + c][0] / nb, before["view/signed/" + c][0] / nb
            da, sa = after["view/diff/" + c][0] / na, after["view/signed/" + c][0] / na
            ok = max(da, sa) <= 1.5
            met += ok
            met_before += max(db, sb) <= 1.5
            print(f"| {c} | {nb:.0f} | {na:.0f} | {na / nb:.2f} | {db:.2f} | {sb:.2f} | "
                  f"{da:.2f} | {sa:.2f} | {'yes' if ok else 'no'} |")
        print(f"\n{met} of {len(views)} cases within 1.5x by CPU time after, {met_before} "
              "before.\n")

    renders = sorted({k.split("/", 1)[1] for k in after if k.startswith("render/")}, key=order)
    if renders:
        print("Normal view (bench_render `render`), process CPU µs, medians:\n")
        print("| case | before | after | after / before |")
        print("|---|---:|---:|---:|")
        for c in renders:
            b, a = before["render/" + c][0], after["render/" + c][0]
            print(f"| {c} | {b:.0f} | {a:.0f} | {a / b:.2f} |")


if __name__ == "__main__":
    main(sys.argv[1:])

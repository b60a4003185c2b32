#!/usr/bin/env python3
"""Turns bench_compare's JSON output into the tables of bench/results/compare.md.

Usage: compare_report.py RESULTS.json

Each figure is the median over the repetitions. The views: each difference view's time divided
by the normal view's of the same case in the same run (requirement: at most 1.5), by the wall
clock and by the thread's CPU time (the machine is shared; the CPU time is what one core
spent). The figures: GB/s of one picture's bytes (200,015,872 pixels, 3 bytes each) and of both
pictures' (the bytes read), per CPU second and per wall second, beside memcpy of one picture.
"""
import json
import statistics
import sys
from collections import defaultdict


def main(path):
    with open(path) as f:
        data = json.load(f)
    runs = defaultdict(lambda: {"real": [], "cpu": []})
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration":
            continue
        name = b["run_name"].replace("/real_time", "")
        runs[name]["real"].append(b["real_time"] * {"ms": 1e3, "us": 1.0}[b["time_unit"]])
        runs[name]["cpu"].append(b["cpu_time"] * {"ms": 1e3, "us": 1.0}[b["time_unit"]])
    med = {k: {t: statistics.median(v[t]) for t in v} for k, v in runs.items()}
    ctx = data["context"]
    reps = max(len(v["real"]) for v in runs.values())
    print(f"Host: {ctx.get('num_cpus')} CPUs at {ctx.get('mhz_per_cpu')} MHz, load average at "
          f"start {ctx.get('load_avg')}; {reps} repetitions, medians.\n")

    cases = sorted({k.split("/", 2)[2] for k in med if k.startswith("view/normal/")},
                   key=lambda c: (int(c.split("x")[0]), int(c.split("/")[1][1:]), c))
    print("| case | normal µs (CPU) | diff / normal wall | diff / normal CPU | signed / normal wall "
          "| signed / normal CPU | within 1.5x (CPU) |")
    print("|---|---:|---:|---:|---:|---:|---|")
    met = 0
    for c in cases:
        n = med["view/normal/" + c]
        d = med["view/diff/" + c]
        s = med["view/signed/" + c]
        worst = max(d["cpu"] / n["cpu"], s["cpu"] / n["cpu"])
        met += worst <= 1.5
        print(f"| {c} | {n['cpu']:.0f} | {d['real'] / n['real']:.2f} | {d['cpu'] / n['cpu']:.2f} | "
              f"{s['real'] / n['real']:.2f} | {s['cpu'] / n['cpu']:.2f} | "
              f"{'yes' if worst <= 1.5 else 'no'} |")
    print(f"\n{met} of {len(cases)} cases within 1.5x by CPU time.\n")

    picture = 3 * 16384 * 12208
    print("| benchmark | wall ms | CPU ms | GB/s of one picture (CPU) | GB/s of both (CPU) "
          "| GB/s of both (wall) |")
    print("|---|---:|---:|---:|---:|---:|")
    for k in sorted((k for k in med if k.startswith("stats/")), key=lambda k: (k.split("/")[1], k)):
        v = med[k]
        both = 1 if k == "stats/memcpy" or k.startswith("stats/csv/") else 2
        print(f"| {k} | {v['real'] / 1e3:.0f} | {v['cpu'] / 1e3:.0f} | "
              f"{picture / (v['cpu'] / 1e6) / 1e9:.2f} | "
              f"{both * picture / (v['cpu'] / 1e6) / 1e9:.2f} | "
              f"{both * picture / (v['real'] / 1e6) / 1e9:.2f} |")


if __name__ == "__main__":
    main(sys.argv[1])

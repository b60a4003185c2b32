#!/usr/bin/env python3
"""Turns bench_render's JSON output into a markdown table of ratios to memcpy.

Usage: report.py RESULTS.json

Each figure is the median over the repetitions; each case is divided by the memcpy of the same
case measured in the same run. Wall time decides (Qt works on several threads); the process
CPU time, worker threads included, is shown beside it. The requirements checked: the renderer
faster than every Qt path of the case, and within 2x of memcpy at zooms of 100 % and above
(2.5x with the grid on).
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
        impl, rest = b["run_name"].split("/", 1)
        case = rest.replace("/process_time/real_time", "")
        runs[(case, impl)]["real"].append(b["real_time"])
        runs[(case, impl)]["cpu"].append(b["cpu_time"])
    def order(case):
        size, zoom, grid = case.split("/")
        w, h = size.split("x")
        return (int(w), int(zoom[1:]), grid)

    cases = sorted({case for case, _ in runs}, key=order)
    impls = ["render", "render_alloc", "literal", "qt_scaled_bgr888", "qt_scaled_rgb32",
             "qt_draw_bgr888", "qt_draw_rgb32"]
    ctx = data["context"]
    print(f"Host: {ctx.get('num_cpus')} CPUs at {ctx.get('mhz_per_cpu')} MHz, "
          f"load average at start {ctx.get('load_avg')}; "
          f"{len(runs[(cases[0], 'memcpy')]['real'])} repetitions, medians.\n")
    print("Wall time ratio to memcpy of the same case (process CPU time ratio in brackets); "
          "memcpy in microseconds.\n")
    print("| case | memcpy µs | " + " | ".join(impls) + " | requirement |")
    print("|---|---:|" + "---:|" * len(impls) + "---|")
    failures = []
    for case in cases:
        base_real = statistics.median(runs[(case, "memcpy")]["real"])
        base_cpu = statistics.median(runs[(case, "memcpy")]["cpu"])
        cells = []
        med = {}
        for impl in impls:
            r = runs.get((case, impl))
            if not r or not r["real"]:
                cells.append("–")
                continue
            real = statistics.median(r["real"])
            cpu = statistics.median(r["cpu"])
            med[impl] = (real, cpu)
            cells.append(f"{real / base_real:.2f} ({cpu / base_cpu:.2f})")
        zoom = int(case.split("/z")[1].split("/")[0])
        grid = case.endswith("grid_on")
        notes = []
        render_real = med["render"][0]
        render_cpu = med["render"][1]
        qt = [i for i in impls if i.startswith("qt_") and i in med]
        slower = [i for i in qt if med[i][0] <= render_real or med[i][1] <= render_cpu]
        if slower:
            notes.append("NOT faster than " + ", ".join(slower))
        if zoom >= 100:
            limit = 2.5 if grid else 2.0
            ratio = render_real / base_real
            ratio_cpu = render_cpu / base_cpu
            if ratio > limit or ratio_cpu > limit:
                notes.append(f"over {limit}x memcpy ({ratio:.2f} wall, {ratio_cpu:.2f} CPU)")
        verdict = "MISSED: " + "; ".join(notes) if notes else "met"
        if notes:
            failures.append((case, verdict))
        print(f"| {case} | {base_real:.0f} | " + " | ".join(cells) + f" | {verdict} |")
    print()
    print(f"{len(cases) - len(failures)} of {len(cases)} cases meet every requirement.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))

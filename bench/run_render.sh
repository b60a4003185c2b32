#!/bin/sh
# Runs bench_render with repetitions in random interleaving (the machine is shared and noisy),
# keeps the JSON, and prints the table of ratios to memcpy.
# Usage: bench/run_render.sh [BUILD_DIR] [OUT_PREFIX]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/h-bench}
out=${2:-$here/results/render}
"$build/bench/bench_render" --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.1 --benchmark_out="$out.json" --benchmark_out_format=json \
  >/dev/null
python3 "$here/report.py" "$out.json"

#!/bin/sh
# Instruction counts (callgrind, Ir) of one call of each implementation for a few cases of
# bench_render: unlike times, they do not depend on what else the machine is doing. Only the
# calling thread is counted; the 32-bit Qt paths used here run on it.
# Usage: bench/callgrind_render.sh [BUILD_DIR]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/h-bench}
bin="$build/bench/bench_render"
out=$(mktemp -d)
echo "| case | memcpy | render | literal | qt_scaled_rgb32 | qt_draw_rgb32 | render / memcpy |"
echo "|---|---:|---:|---:|---:|---:|---:|"
for c in "1720 880 25 0" "1720 880 100 0" "1720 880 100 1" "1720 880 400 0" "1720 880 400 1" \
         "1720 880 1600 0" "3640 1960 400 1"; do
  set -- $c
  line="| ${1}x${2}/z${3}/grid_$([ "$4" = 1 ] && echo on || echo off) |"
  for impl in memcpy render literal qt_scaled_rgb32 qt_draw_rgb32; do
    if [ "$4" = 1 ] && [ "${impl#qt_}" != "$impl" ]; then
      line="$line – |"
      continue
    fi
    ir=$(valgrind --tool=callgrind --callgrind-out-file="$out/cg" --collect-atstart=no \
      --toggle-collect='*cg_once_*' "$bin" "--once=$impl,$1,$2,$3,$4" 2>&1 |
      awk '/Collected :/ {print $4}')
    eval "ir_$impl=$ir"
    line="$line $ir |"
  done
  echo "$line $(awk -v r="$ir_render" -v m="$ir_memcpy" 'BEGIN {printf "%.1f", r / m}') |"
done
rm -rf "$out"

#!/bin/bash
# Opening a 4000x3000 JPEG: corvale-render (read, decode, adopt as 24-bit, render the default
# view) against libjpeg-turbo's streaming `djpeg -outfile /dev/null`, side by side in one run,
# whole processes under /usr/bin/time -v. Also the peak memory of corvale-render on that file
# above what it takes for a 1x1 JPEG.
#
# Usage: bench/open_time.sh [BUILD_DIR] [REPETITIONS] [WORK_DIR]
# Needs: ImageMagick's convert (to make the picture once), cjpeg and djpeg (libjpeg-turbo-progs).
# Prints markdown; the test images are kept in WORK_DIR and made again only when missing.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build/h-bench}
reps=${2:-11}
work=${3:-/tmp/corvale-open-bench}
render="$build/src/cli/corvale-render"
mkdir -p "$work"

# A photo-like picture: a plasma fractal, softened a little, with sensor-like grain. Saved the
# way a camera would: quality 90, 4:2:0 chroma subsampling (cjpeg's default), baseline.
if [[ ! -s "$work/big.jpg" ]]; then
  convert -size 4000x3000 -seed 7 plasma:fractal -blur 0x0.7 -seed 8 -attenuate 0.35 \
    +noise Gaussian -depth 8 "$work/big.ppm"
  cjpeg -quality 90 -sample 2x2 -outfile "$work/big.jpg" "$work/big.ppm"
  rm -f "$work/big.ppm"
fi
if [[ ! -s "$work/tiny.jpg" ]]; then
  printf 'P6\n1 1\n255\n\x80\x40\x20' >"$work/tiny.ppm"
  cjpeg -quality 90 -outfile "$work/tiny.jpg" "$work/tiny.ppm"
  rm -f "$work/tiny.ppm"
fi

# One measured run: wall time in microseconds (clock around the whole /usr/bin/time process),
# then time's elapsed, user, system and maximum resident set size (KiB).
measure() {
  local out="$work/time.txt" start end
  start=$(date +%s%N)
  /usr/bin/time -v -o "$out" "$@" >/dev/null
  end=$(date +%s%N)
  local wall_us=$(((end - start) / 1000))
  local user sys rss
  user=$(awk -F': ' '/User time/ {print $2}' "$out")
  sys=$(awk -F': ' '/System time/ {print $2}' "$out")
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out")
  echo "$wall_us $user $sys $rss"
}

median() { sort -n | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

djpeg_cmd=(djpeg -outfile /dev/null "$work/big.jpg")
render_cmd=("$render" "$work/big.jpg")
tiny_cmd=("$render" "$work/tiny.jpg")

# Warm the page cache and the dynamic loader once.
"${djpeg_cmd[@]}" >/dev/null
"${render_cmd[@]}" >/dev/null
"${tiny_cmd[@]}" >/dev/null

echo "Host: $(nproc) CPUs, $(awk -F': ' '/model name/ {print $2; exit}' /proc/cpuinfo);" \
  "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "Input: $work/big.jpg, $(stat -c %s "$work/big.jpg") bytes," \
  "$(djpeg -verbose -outfile /dev/null "$work/big.jpg" 2>&1 |
    awk '/Start Of Frame/ {print $5, $6, $7, $8}')"
echo
echo "| run | djpeg wall ms | corvale-render wall ms | ratio | djpeg user+sys s | corvale-render user+sys s | corvale-render max RSS KiB | 1x1 max RSS KiB |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|"
: >"$work/djpeg.txt"
: >"$work/render.txt"
: >"$work/tiny.txt"
for ((i = 1; i <= reps; i++)); do
  # Alternate which program goes first, so neither always runs right after the other.
  if ((i % 2)); then
    d=$(measure "${djpeg_cmd[@]}")
    r=$(measure "${render_cmd[@]}")
  else
    r=$(measure "${render_cmd[@]}")
    d=$(measure "${djpeg_cmd[@]}")
  fi
  t=$(measure "${tiny_cmd[@]}")
  echo "$d" >>"$work/djpeg.txt"
  echo "$r" >>"$work/render.txt"
  echo "$t" >>"$work/tiny.txt"
  read -r dw du ds _ <<<"$d"
  read -r rw ru rs rr <<<"$r"
  read -r _ _ _ tr <<<"$t"
  awk -v i="$i" -v dw="$dw" -v rw="$rw" -v du="$du" -v ds="$ds" -v ru="$ru" -v rs="$rs" \
    -v rr="$rr" -v tr="$tr" 'BEGIN {
      printf "| %d | %.1f | %.1f | %.2f | %.2f | %.2f | %d | %d |\n",
        i, dw / 1000, rw / 1000, rw / dw, du + ds, ru + rs, rr, tr }'
done

dmed=$(cut -d' ' -f1 "$work/djpeg.txt" | median)
rmed=$(cut -d' ' -f1 "$work/render.txt" | median)
rss_big=$(cut -d' ' -f4 "$work/render.txt" | median)
rss_tiny=$(cut -d' ' -f4 "$work/tiny.txt" | median)
echo
awk -v d="$dmed" -v r="$rmed" -v b="$rss_big" -v t="$rss_tiny" -v n="$reps" 'BEGIN {
  ratio = r / d
  extra = (b - t) * 1024
  limit = 1.3 * 4000 * 3000 * 3
  printf "Medians of %d runs: djpeg %.1f ms, corvale-render %.1f ms, ratio %.2f (limit 1.30: %s).\n",
    n, d / 1000, r / 1000, ratio, ratio <= 1.3 ? "met" : "MISSED"
  printf "Peak memory: corvale-render big.jpg %d KiB, on the 1x1 JPEG %d KiB; difference %d bytes = %.2fx the 24-bit image (36,000,000 bytes; limit 1.30x = 46,800,000 bytes: %s).\n",
    b, t, extra, extra / 36000000, extra <= limit ? "met" : "MISSED" }'

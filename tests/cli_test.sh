#!/usr/bin/env bash
# corvale-render as scripts use it: exit codes, messages, probes, and the files it writes.
set -uo pipefail
: "${CORVALE_RENDER:?path of corvale-render}"
render=$CORVALE_RENDER
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# expect STATUS STDERR-SUBSTRING -- ARGS...: runs corvale-render and checks both.
expect() {
  local status=$1 pattern=$2; shift 3
  local err
  "$render" "$@" >"$tmp/out.txt" 2>"$tmp/err.txt"
  local got=$?
  err=$(cat "$tmp/err.txt")
  [ "$got" -eq "$status" ] || fail "corvale-render $* exited $got, expected $status ($err)"
  [[ "$err" == *"$pattern"* ]] || fail "corvale-render $*: stderr '$err' lacks '$pattern'"
}

# A 100 x 60 BMP whose pixel (x, y) is red x, green y, blue 7.
python3 - "$tmp/ramp.bmp" <<'PY'
import struct, sys
w, h = 100, 60
row = (3 * w + 3) & ~3
pixels = bytearray()
for y in range(h - 1, -1, -1):
    line = bytearray()
    for x in range(w):
        line += bytes((7, y, x))
    pixels += line + bytes(row - len(line))
header = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], 'wb').write(header + info + pixels)
PY

# Usage errors.
expect 2 "usage:" -- 
expect 2 "unknown option --bogus" -- "$tmp/ramp.bmp" --bogus
expect 2 "--zoom must be between 1 and 10000" -- "$tmp/ramp.bmp" --zoom 0
expect 2 "--pan needs two integers" -- "$tmp/ramp.bmp" --pan 5
expect 2 "--zoom needs a value" -- "$tmp/ramp.bmp" --zoom

# Wrong extensions and bad files: the viewer's messages, nothing written.
expect 1 "入力画像がbmp,jpg,tif,gif,pngではありません。" -- "$tmp/ramp.jpeg"
expect 1 "保存画像がbmp,jpg,tif,gif,pngではありません。" -- "$tmp/ramp.bmp" "$tmp/out.PNG"
expect 1 "$tmp/missing.png: No such file or directory" -- "$tmp/missing.png" "$tmp/o.png"
[ -e "$tmp/o.png" ] && fail "an output file was written after a failed open"
printf 'not an image' >"$tmp/bad.gif"
expect 1 "$tmp/bad.gif: " -- "$tmp/bad.gif"
expect 2 "--grid needs an integer, not 'abc'" -- "$tmp/ramp.bmp" --grid abc
expect 2 "--mb needs an integer, not 'x'" -- "$tmp/ramp.bmp" --mb x
expect 1 "the view is empty at a 200x300 screen" -- "$tmp/ramp.bmp" "$tmp/e.png" --screen 200x300
[ -e "$tmp/e.png" ] && fail "an output file was written for an empty view"

# Probes: the worked example, hexadecimal, outside the image, macroblock size 0.
"$render" "$tmp/ramp.bmp" --zoom 200 --probe 199,35 --probe 10,9 >"$tmp/p.txt" ||
  fail "probe run failed"
printf ' X:99\t Y:17\t R:99\t G:17\t B:7\t MBx:12\t MBy:2\t MBn:38\t631107\n X:5\t Y:4\t R:5\t G:4\t B:7\t MBx:0\t MBy:0\t MBn:0\t050407\n' >"$tmp/p.want"
cmp -s "$tmp/p.txt" "$tmp/p.want" || fail "probe lines: $(cat -A "$tmp/p.txt")"
"$render" "$tmp/ramp.bmp" --hex --mb 0 --pan 20,0 --probe 3,4 --probe 25,4 >"$tmp/p.txt"
printf ' X:-17\t Y:4\t R:N/A\t G:N/A\t B:N/A\t MBx:N/A\t MBy:N/A\t MBn:N/A\t808080\n X:5\t Y:4\t R:05\t G:04\t B:07\t MBx:N/A\t MBy:N/A\t MBn:N/A\t050407\n' >"$tmp/p.want"
cmp -s "$tmp/p.txt" "$tmp/p.want" || fail "probe lines (hex, outside): $(cat -A "$tmp/p.txt")"

# Block statistics: the whole image's CSV and a probe's fields against the independent
# reference of their definitions (block_stats_reference.py), for blocks cut by the image's
# edges, 1 x 1 blocks and one block larger than the image.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
for mb in 3 1 100; do
  python3 "$here/block_stats_reference.py" "$mb" --bmp "$tmp/fixture.bmp" --csv "$tmp/want$mb.csv"
  "$render" "$tmp/fixture.bmp" --mb "$mb" --mb-stats "$tmp/got$mb.csv" ||
    fail "--mb-stats run with --mb $mb failed"
  cmp -s "$tmp/got$mb.csv" "$tmp/want$mb.csv" ||
    fail "--mb-stats with --mb $mb: $(diff "$tmp/got$mb.csv" "$tmp/want$mb.csv" | head -5)"
done
# The probe at view (12, 8) at 200 % presses pixel (6, 4), in the corner block (2, 1) of 3 x 3.
"$render" "$tmp/fixture.bmp" --zoom 200 --mb 3 --stats --probe 12,8 --probe 30,0 >"$tmp/s.txt" ||
  fail "--stats run failed"
{
  printf ' X:6\t Y:4\t R:87\t G:96\t B:128\t MBx:2\t MBy:1\t MBn:5\t576080\t'
  grep '^2,1,' "$tmp/want3.csv" | tr , '\t'
  printf ' X:15\t Y:0\t R:N/A\t G:N/A\t B:N/A\t MBx:N/A\t MBy:N/A\t MBn:N/A\t808080'
  for _ in $(seq 34); do printf '\tN/A'; done
  printf '\n'
} >"$tmp/s.want"
cmp -s "$tmp/s.txt" "$tmp/s.want" || fail "--stats probe lines: $(cat -A "$tmp/s.txt")"
# Without a positive block size there are no statistics: a usage error, nothing written.
expect 2 "--stats and --mb-stats need --mb to be a positive integer, not '0'" -- \
  "$tmp/fixture.bmp" --mb 0 --mb-stats "$tmp/none.csv"
expect 2 "not '-8'" -- "$tmp/fixture.bmp" --mb -8 --stats --probe 1,1
expect 2 "--mb needs an integer, not 'x'" -- "$tmp/fixture.bmp" --mb x --mb-stats "$tmp/none.csv"
[ -e "$tmp/none.csv" ] && fail "a CSV was written after a usage error"
[ -s "$tmp/out.txt" ] && fail "probe lines were printed after a usage error"
# A CSV that cannot be written names itself; nothing is left beside it, no OUTPUT is written.
mkdir "$tmp/csvdir"
expect 1 "$tmp/csvdir: " -- "$tmp/fixture.bmp" "$tmp/csvdir/o.png" --mb-stats "$tmp/csvdir"
expect 1 "$tmp/csvdir/missing/s.csv: No such file or directory" -- \
  "$tmp/fixture.bmp" --mb-stats "$tmp/csvdir/missing/s.csv"
[ -z "$(ls -A "$tmp/csvdir")" ] || fail "a failed --mb-stats left $(ls -A "$tmp/csvdir")"

px() { convert "$1" -format "%[pixel:p{$2,$3}]" info: 2>/dev/null; }
# A reference picture (B, tests/compare_reference.py: the fixture with some pixels changed): the
# CSV with the difference figures and --compare's line against that independent reference of
# their definitions, for blocks cut by the edges, 1 x 1 blocks and one block larger than the
# picture.
python3 "$here/compare_reference.py" 3 --ref-bmp "$tmp/ref.bmp" --line "$tmp/line.want"
for mb in 3 1 100; do
  python3 "$here/compare_reference.py" "$mb" --csv "$tmp/cwant$mb.csv"
  "$render" "$tmp/fixture.bmp" --ref "$tmp/ref.bmp" --mb "$mb" --mb-stats "$tmp/cgot$mb.csv" ||
    fail "--mb-stats with --ref and --mb $mb failed"
  cmp -s "$tmp/cgot$mb.csv" "$tmp/cwant$mb.csv" ||
    fail "--mb-stats --ref with --mb $mb: $(diff "$tmp/cgot$mb.csv" "$tmp/cwant$mb.csv" | head -5)"
done
# --compare: the figures on one line; exit 3 when the pictures differ, 0 when identical.
"$render" "$tmp/fixture.bmp" --ref "$tmp/ref.bmp" --compare >"$tmp/line.txt"
status=$?
[ "$status" -eq 3 ] || fail "--compare of differing pictures exited $status, expected 3"
cmp -s "$tmp/line.txt" "$tmp/line.want" || fail "--compare line: $(cat "$tmp/line.txt")"
"$render" "$tmp/fixture.bmp" --ref "$tmp/fixture.bmp" --compare >"$tmp/line.txt"
status=$?
[ "$status" -eq 0 ] || fail "--compare of identical pictures exited $status, expected 0"
grep -q '^R_sad=0 R_mse=0.000 R_psnr=inf R_maxdiff=0 .* ndiff=0 Y_ssim=N/A$' "$tmp/line.txt" ||
  fail "--compare line of identical pictures: $(cat "$tmp/line.txt")"
# A probe reads A, then B and A - B; --stats goes on with the block's figures (the CSV's row).
"$render" "$tmp/fixture.bmp" --ref "$tmp/ref.bmp" --zoom 200 --mb 3 --stats --probe 12,8 \
  --probe 1,1 --hex >"$tmp/s.txt" || fail "probe run with --ref failed"
{
  printf ' X:6\t Y:4\t R:57\t G:60\t B:80\t MBx:2\t MBy:1\t MBn:5\t576080\t R:57\t G:60\t B:00\t'
  printf ' dR:00\t dG:00\t dB:80\t'
  grep '^2,1,' "$tmp/cwant3.csv" | tr , '\t'
  printf ' X:0\t Y:0\t R:0D\t G:00\t B:C8\t MBx:0\t MBy:0\t MBn:0\t0D00C8\t R:35\t G:00\t B:C8\t'
  printf ' dR:-28\t dG:00\t dB:00\t'
  grep '^0,0,' "$tmp/cwant3.csv" | tr , '\t'
} >"$tmp/s.want"
cmp -s "$tmp/s.txt" "$tmp/s.want" || fail "probe lines with --ref: $(diff "$tmp/s.txt" "$tmp/s.want")"
# The shown picture through the view: B, |A - B| x 8 (saturated), 128 + (A - B) x 2, and the
# grid blending a difference pixel as it blends a picture's.
for show in "b 0 0 srgb(53,0,200)" "diff:8 0 0 srgb(255,0,0)" "signed:2 0 0 srgb(48,128,128)" \
            "diff:1 2 0 srgb(64,64,64)"; do
  read -r what x y want <<<"$show"
  "$render" "$tmp/fixture.bmp" "$tmp/show.png" --ref "$tmp/ref.bmp" --show "$what" --grid 3 ||
    fail "--show $what failed"
  [ "$(px "$tmp/show.png" "$x" "$y")" = "$want" ] ||
    fail "--show $what: pixel ($x, $y) is $(px "$tmp/show.png" "$x" "$y")"
done
# A channel view needs no B: A's pixel (0, 0) is (13, 0, 200), of Y 27 and Cb 226, shown as grey
# (R half-way to grey on the grid of 1-pixel blocks) and in false colour as entry 27 of the
# viridis table; |A - B| x 8 in false colour is the entry of its largest level, 255 here.
viridis() { sed -n "$((4 + $1))p" "$here/data/viridis.txt" | awk '{ printf "srgb(%d,%d,%d)", $1, $2, $3 }'; }
for show in "ch:y 0 srgb(27,27,27)" "ch:y --ramp $(viridis 27)" "ch:r --grid=1 srgb(70,70,70)" \
            "ch:cb 0 srgb(226,226,226)"; do
  read -r what extra want <<<"$show"
  case "$extra" in
    0) extra_args=() ;;
    --grid=1) extra_args=(--grid 1) ;;
    *) extra_args=("$extra") ;;
  esac
  "$render" "$tmp/fixture.bmp" "$tmp/show.png" --show "$what" "${extra_args[@]}" ||
    fail "--show $what ${extra_args[*]} failed"
  [ "$(px "$tmp/show.png" 0 0)" = "$want" ] ||
    fail "--show $what ${extra_args[*]}: pixel (0, 0) is $(px "$tmp/show.png" 0 0), not $want"
done
"$render" "$tmp/fixture.bmp" "$tmp/show.png" --ref "$tmp/ref.bmp" --show diff:8 --ramp ||
  fail "--show diff:8 --ramp failed"
[ "$(px "$tmp/show.png" 0 0)" = "$(viridis 255)" ] ||
  fail "--show diff:8 --ramp: pixel (0, 0) is $(px "$tmp/show.png" 0 0)"
# Without --ramp and --show ch:..., the view is as before: --ramp leaves A itself alone.
"$render" "$tmp/fixture.bmp" "$tmp/plain.bmp" --grid 3 --zoom 300 || fail "plain view failed"
"$render" "$tmp/fixture.bmp" "$tmp/ramped.bmp" --grid 3 --zoom 300 --ramp || fail "--ramp failed"
cmp -s "$tmp/plain.bmp" "$tmp/ramped.bmp" || fail "--ramp changed the view of A itself"
expect 2 "or map:F[:LO:HI], not 'ch:k'" -- "$tmp/fixture.bmp" --show ch:k
# Block maps of ramp.bmp (red = x): R_mean of a block of 10 columns is 10 bx + 4.5, so between
# its own bounds 4.5 and 94.5 block 1 is round(255 / 9) = 28; between 0 and 255 block 0 is
# round(4.5) = 5 (halves up), block 9 round(94.5) = 95; the figures without B and the bounds
# are checked before anything is written.
for show in "map:R_mean 15 srgb(28,28,28)" "map:R_mean:0:255 0 srgb(5,5,5)" \
            "map:R_mean:0:255 99 srgb(95,95,95)" "map:R_max:0:9 55 srgb(255,255,255)"; do
  read -r what x want <<<"$show"
  rm -f "$tmp/map.png"
  "$render" "$tmp/ramp.bmp" "$tmp/map.png" --show "$what" --mb 10 || fail "--show $what failed"
  [ "$(px "$tmp/map.png" "$x" 0)" = "$want" ] ||
    fail "--show $what: pixel ($x, 0) is $(px "$tmp/map.png" "$x" 0), not $want"
done
expect 2 "--show map:R_sad compares A with B: it needs --ref" -- "$tmp/ramp.bmp" "$tmp/m2.png" \
  --show map:R_sad
expect 2 "needs LO at most HI, not 'map:R_mean:9:1'" -- "$tmp/ramp.bmp" "$tmp/m2.png" \
  --show map:R_mean:9:1
expect 2 "needs F to be one of R_mean, R_sd" -- "$tmp/ramp.bmp" "$tmp/m2.png" --show map:r_mean
expect 2 "--grid must give the same size, not 8" -- "$tmp/ramp.bmp" "$tmp/m2.png" \
  --show map:R_mean --mb 10 --grid 8
[ -e "$tmp/m2.png" ] && fail "an output file was written after a refused --show map"
# Refusals: another size (both sizes named, nothing written); --show and --compare without --ref
# and an amplification off the list are usage errors.
expect 1 "$tmp/ramp.bmp: the reference picture is 100x60, the picture is 7x5" -- \
  "$tmp/fixture.bmp" "$tmp/sized.png" --ref "$tmp/ramp.bmp" --compare
[ -e "$tmp/sized.png" ] && fail "an output file was written after a refused reference"
[ -s "$tmp/out.txt" ] && fail "a --compare line was printed after a refused reference"
expect 2 "--show and --compare need --ref" -- "$tmp/fixture.bmp" --compare
expect 2 "--show needs b, diff:AMP or signed:AMP" -- "$tmp/fixture.bmp" --ref "$tmp/ref.bmp" \
  --show diff:3

# The inside of a JPEG file. The fixture: the ramp as cjpeg codes it at quality 80, 4:2:0 with a
# restart marker every 2 MCUs; 100 x 60 is 7 x 4 MCUs and 13 x 8 luminance blocks.
convert "$tmp/ramp.bmp" "$tmp/ramp.ppm"
cjpeg -quality 80 -restart 2B "$tmp/ramp.ppm" >"$tmp/ramp.jpg" || fail "cjpeg failed"
"$render" "$tmp/ramp.jpg" --jpeg-info >"$tmp/info.txt" || fail "--jpeg-info failed"
names=$(cut -d= -f1 "$tmp/info.txt" | tr '\n' ' ')
[ "$names" = "process coding precision width height components component.0 component.1 component.2 mcu mcus restart_interval scans qtable.0 qtable.1 quality " ] ||
  fail "--jpeg-info names: $names"
for want in process=baseline coding=huffman width=100 height=60 component.0=1:2x2:0 \
            component.2=3:1x1:1 mcu=16x16 mcus=7x4 restart_interval=2 scans=1 quality=80; do
  grep -qx "$want" "$tmp/info.txt" || fail "--jpeg-info lacks $want: $(cat "$tmp/info.txt")"
done
# Every block: a header, 13 x 8 luminance and 2 x 7 x 4 chroma blocks; the last row is chroma
# block (6, 3) of component 2.
"$render" "$tmp/ramp.jpg" --jpeg-blocks "$tmp/blocks.csv" || fail "--jpeg-blocks failed"
header=$(head -1 "$tmp/blocks.csv")
[ "$header" = "comp,bx,by,dc,nnz,last,bits,$(seq -s, -f 'c%g' 0 63)" ] || fail "CSV header: $header"
[ "$(wc -l <"$tmp/blocks.csv")" -eq $((1 + 104 + 56)) ] ||
  fail "--jpeg-blocks wrote $(wc -l <"$tmp/blocks.csv") lines"
[ "$(tail -1 "$tmp/blocks.csv" | cut -d, -f1-3)" = "2,6,3" ] || fail "last CSV row: $(tail -1 "$tmp/blocks.csv")"
# Damaged data: the blocks before it, the place on standard error, exit status 1; the program
# goes on with the rest (here the probe).
head -c 700 "$tmp/ramp.jpg" >"$tmp/cut.jpg"
"$render" "$tmp/cut.jpg" --jpeg-blocks "$tmp/cut.csv" --probe 0,0 >"$tmp/out.txt" 2>"$tmp/err.txt"
status=$?
[ "$status" -eq 1 ] || fail "--jpeg-blocks of a damaged file exited $status"
grep -q "^$tmp/cut.jpg: entropy data ends at block 0,[0-9]*,[0-9]*$" "$tmp/err.txt" ||
  fail "damage message: $(cat "$tmp/err.txt")"
rows=$(($(wc -l <"$tmp/cut.csv") - 1))
{ [ "$rows" -gt 0 ] && [ "$rows" -lt 160 ]; } || fail "a damaged file's CSV has $rows rows"
[ -s "$tmp/out.txt" ] || fail "no probe line after the damaged file's CSV"
# Not a JPEG file, bad --ref-jpeg values, --ref with --ref-jpeg: usage errors.
expect 2 "$tmp/ramp.bmp is not a JPEG file" -- "$tmp/ramp.bmp" --jpeg-info
expect 2 "$tmp/ramp.bmp is not a JPEG file" -- "$tmp/ramp.bmp" --jpeg-blocks "$tmp/none.csv"
[ -e "$tmp/none.csv" ] && fail "a CSV was written for a file that is not a JPEG file"
for bad in 0 101 x 75:411 75: :420; do
  expect 2 "--ref-jpeg needs a quality from 1 to 100" -- "$tmp/ramp.bmp" --ref-jpeg "$bad"
done
expect 2 "--ref and --ref-jpeg exclude each other" -- "$tmp/ramp.bmp" --ref "$tmp/ramp.bmp" \
  --ref-jpeg 50
# B made from A is what cjpeg and djpeg make of it, shown as --ref's B is; --compare sees the
# difference and --jpeg-info describes B's file.
for sub in 444:1x1 422:2x1 420:2x2; do
  cjpeg -baseline -quality 35 -sample "${sub#*:}" "$tmp/ramp.ppm" | djpeg -ppm >"$tmp/b.ppm"
  "$render" "$tmp/ramp.bmp" "$tmp/b.png" --ref-jpeg "35:${sub%:*}" --show b --compare \
    --jpeg-info >"$tmp/out.txt"
  status=$?
  [ "$status" -eq 3 ] || fail "--ref-jpeg 35:${sub%:*} --compare exited $status"
  [ "$(compare -metric AE "$tmp/b.ppm" "$tmp/b.png" null: 2>&1)" = 0 ] ||
    fail "--ref-jpeg 35:${sub%:*} differs from cjpeg and djpeg"
  grep -qx "component.0=1:${sub#*:}:0" "$tmp/out.txt" && grep -qx "quality=35" "$tmp/out.txt" ||
    fail "--jpeg-info of B: $(cat "$tmp/out.txt")"
done

# Output: the view at the zoom, cut to the screen less 200; the whole image with --whole.
size() { identify -format '%wx%h' "$1" 2>/dev/null; }
"$render" "$tmp/ramp.bmp" "$tmp/v400.png" --zoom 400 && [ "$(size "$tmp/v400.png")" = 400x240 ] ||
  fail "the 400 % view is $(size "$tmp/v400.png")"
"$render" "$tmp/ramp.bmp" "$tmp/cut.bmp" --zoom 400 --screen 300x250 &&
  [ "$(size "$tmp/cut.bmp")" = 100x50 ] || fail "the cut view is $(size "$tmp/cut.bmp")"
"$render" "$tmp/ramp.bmp" "$tmp/whole.png" --whole --zoom 400 --grid 8 ||
  fail "--whole run failed"
[ "$(compare -metric AE "$tmp/ramp.bmp" "$tmp/whole.png" null: 2>&1)" = 0 ] ||
  fail "--whole did not write the image as it is"
# A view panned 10 right at 100 % with the grid on: grey margin, blended grid column 7+10.
"$render" "$tmp/ramp.bmp" "$tmp/pan.png" --pan 10,0 --grid 8 || fail "pan run failed"
[ "$(px "$tmp/pan.png" 9 0)" = "srgb(128,128,128)" ] || fail "margin pixel $(px "$tmp/pan.png" 9 0)"
[ "$(px "$tmp/pan.png" 10 0)" = "srgb(0,0,7)" ] || fail "first image pixel $(px "$tmp/pan.png" 10 0)"
[ "$(px "$tmp/pan.png" 17 0)" = "srgb(67,64,67)" ] || fail "grid pixel $(px "$tmp/pan.png" 17 0)"

# --values writes each whole pixel's R, G and B into the view from 2400 %. At 2400 % pixel
# (0, 0), (0, 0, 7), fills view [0, 24) x [0, 24) and reads "0" (a glyph 5 wide centred from
# column 9), or in hexadecimal "00" (11 wide, from column 6), in white on the dark pixel; the
# glyph's top row is .###. Below 2400 % nothing changes, and --whole writes the image itself.
"$render" "$tmp/ramp.bmp" "$tmp/v2400.png" --zoom 2400 || fail "2400 % run failed"
"$render" "$tmp/ramp.bmp" "$tmp/d2400.png" --zoom 2400 --values || fail "--values run failed"
"$render" "$tmp/ramp.bmp" "$tmp/h2400.png" --zoom 2400 --values --hex || fail "--hex run failed"
[ "$(px "$tmp/v2400.png" 10 0)" = "srgb(0,0,7)" ] || fail "plain pixel $(px "$tmp/v2400.png" 10 0)"
for p in "d2400 9 0 0,0,7" "d2400 10 0 255,255,255" "d2400 12 0 255,255,255" \
         "d2400 13 0 0,0,7" "h2400 6 0 0,0,7" "h2400 7 0 255,255,255" "h2400 10 0 0,0,7" \
         "h2400 13 0 255,255,255"; do
  set -- $p
  [ "$(px "$tmp/$1.png" "$2" "$3")" = "srgb($4)" ] ||
    fail "--values $1 pixel $2,$3 is $(px "$tmp/$1.png" "$2" "$3"), expected srgb($4)"
done
"$render" "$tmp/ramp.bmp" "$tmp/v2200.bmp" --zoom 2200 || fail "2200 % run failed"
"$render" "$tmp/ramp.bmp" "$tmp/d2200.bmp" --zoom 2200 --values || fail "2200 % --values failed"
cmp -s "$tmp/v2200.bmp" "$tmp/d2200.bmp" || fail "--values changed the view at 2200 %"
# A difference view draws the values of the levels it shows: against a black B, |A - B| x 1 is
# A itself, so the view is A's own, digits included, byte for byte.
python3 - "$tmp/black.bmp" <<'PY'
import struct, sys
w, h = 100, 60
pixels = bytes(((3 * w + 3) & ~3) * h)
header = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
open(sys.argv[1], 'wb').write(header + info + pixels)
PY
"$render" "$tmp/ramp.bmp" "$tmp/dv2400.bmp" --zoom 2400 --values --ref "$tmp/black.bmp" \
  --show diff:1 || fail "--show diff:1 --values run failed"
"$render" "$tmp/ramp.bmp" "$tmp/av2400.bmp" --zoom 2400 --values || fail "--values run failed"
cmp -s "$tmp/dv2400.bmp" "$tmp/av2400.bmp" || fail "--show diff:1 --values is not A's values view"
"$render" "$tmp/ramp.bmp" "$tmp/w.bmp" --whole --zoom 2400 --values ||
  fail "--whole --values run failed"
[ "$(compare -metric AE "$tmp/ramp.bmp" "$tmp/w.bmp" null: 2>&1)" = 0 ] ||
  fail "--whole --values did not write the image as it is"

# The program is for scripts and headless machines: no GUI toolkit may be linked in.
if ldd "$render" | grep -qiE 'libQt|libgtk|libX11|libxcb'; then
  fail "corvale-render links a GUI toolkit: $(ldd "$render" | grep -iE 'libQt|libgtk|libX11|libxcb')"
fi

# Files of frames (made with ffmpeg where it is installed): the frame asked for, the planes'
# fields, the same frame from a raw file named by --yuv, a frame past the last, a cut-short file.
if command -v ffmpeg >/dev/null; then
  ffmpeg -loglevel error -f lavfi -i testsrc2=size=64x48:rate=25 -frames 3 -pix_fmt yuv420p \
    "$tmp/clip.y4m" &&
    ffmpeg -loglevel error -i "$tmp/clip.y4m" -f rawvideo -pix_fmt nv12 "$tmp/clip.yuv" ||
    fail "ffmpeg could not make the frames"
  "$render" "$tmp/clip.y4m" --frame 1 --probe 10,10 --hex >"$tmp/y4m.txt" || fail "--frame 1 failed"
  "$render" "$tmp/clip.yuv" --yuv 64x48:nv12 --frame 1 --probe 10,10 --hex >"$tmp/yuv.txt" ||
    fail "--yuv 64x48:nv12 failed"
  grep -qP '^( [A-Za-z]+:[0-9A-F]+\t){8}[0-9A-F]{6}\t y:[0-9A-F]{2}\t u:[0-9A-F]{2}\t v:[0-9A-F]{2}$' \
    "$tmp/y4m.txt" || fail "the planes' fields of a probe: $(cat "$tmp/y4m.txt")"
  cmp -s "$tmp/y4m.txt" "$tmp/yuv.txt" ||
    fail "the frame read as nv12 differs: $(cat "$tmp/y4m.txt" "$tmp/yuv.txt")"
  expect 1 "clip.y4m: there is no frame 3: the file holds 3 frames" -- "$tmp/clip.y4m" --frame 3
  expect 2 "give it as WxH:LAYOUT" -- "$tmp/clip.yuv" --yuv 64:nv12
  head -c 9000 "$tmp/clip.y4m" >"$tmp/cut.y4m"
  expect 0 "The last frame of cut.y4m is cut short and is not shown: the file holds 1 whole frame" \
    -- "$tmp/cut.y4m" "$tmp/cut.png"
  [ -s "$tmp/cut.png" ] || fail "the whole frame of a cut-short file was not written"
fi

# A 16-bit PNG keeps its samples: two grey pictures that differ only in the low bytes show the
# same pixels but read out their own samples.
for low in 128 144; do
  python3 - "$tmp/grey16_$low.png" "$low" <<'PY'
import struct, sys, zlib
v = 0x12 << 8 | int(sys.argv[2])
raw = b"\0" + struct.pack(">HH", v, v)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 1, 16, 0, 0, 0, 0)) +
       chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
open(sys.argv[1], "wb").write(png)
PY
  "$render" "$tmp/grey16_$low.png" --probe 1,0 >"$tmp/grey16_$low.txt" || fail "16-bit PNG $low"
done
[ "$(cut -f1-9 "$tmp/grey16_128.txt")" = "$(cut -f1-9 "$tmp/grey16_144.txt")" ] ||
  fail "16-bit PNGs of the same high bytes show different pixels"
[ "$(cut -f10 "$tmp/grey16_128.txt")" = " y:4736" ] && [ "$(cut -f10 "$tmp/grey16_144.txt")" = " y:4752" ] ||
  fail "16-bit samples: $(cat "$tmp/grey16_128.txt" "$tmp/grey16_144.txt")"

# Linked with the imaging libraries' static archives and the C++ runtime statically, it loads
# nothing but the C library (libc, libm and the loader): each shared library more costs its
# start-up, which is a large part of opening a small picture.
if [ "${CORVALE_RENDER_STATIC:-0}" = 1 ]; then
  others=$(ldd "$render" | grep -vE '^\s*(linux-vdso\.so|libc\.so|libm\.so|/.*/ld-linux[^ ]*\.so)')
  [ -z "$others" ] || fail "corvale-render loads shared libraries besides libc: $others"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)"
  exit 1
fi
echo "corvale-render: all checks passed"

#!/usr/bin/env bash
# corvale-render on Windows gives what it gives on Linux, byte for byte: the files it writes,
# the read-out lines, the error messages and the exit status, on corpus files of every format
# and on views with zoom, pan, grid and probes.
#   compare_render.sh LINUX-RENDER WINDOWS-RENDER EMULATOR CORPUS NAMES
# NAMES is "ascii" (plain file names), "japanese" (input, output and folder named in Japanese,
# which Windows passes through UTF-16) or "one" (one case covering both, for an emulated build).
# A case that differs shows the Windows program's exit status and its standard error, where Wine
# writes its own messages too.
set -uo pipefail
linux=$1 windows=$2 emulator=$3 corpus=$4 names=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
compared=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs one platform's program in folder $1 with the remaining arguments.
run() {
  local dir=$1 program
  shift
  (
    cd "$dir" || exit 99
    program=("$linux")
    [ "$dir" = "$tmp/windows" ] && program=("$emulator" "$windows")
    "${program[@]}" "$@" >stdout.txt 2>stderr.txt
    echo $? >status.txt
  )
  # The emulator cannot run this build here (it says why): skipped.
  if [ "$(cat "$dir/status.txt")" = 77 ] && grep -q '^skipped: ' "$dir/stdout.txt"; then
    cat "$dir/stdout.txt"
    exit 77
  fi
}

# case INPUT-IN-CORPUS INPUT-NAME OUTPUT-NAME [OPTIONS...]: the input is copied under its name
# into a fresh folder for each platform; both run with the same relative paths.
case_() {
  local source=$1 input=$2 output=$3
  shift 3
  local what="$input -> ${output:-(no output)} $*"
  rm -rf "$tmp/linux" "$tmp/windows"
  for side in linux windows; do
    mkdir -p "$tmp/$side/$(dirname "$input")"
    if [ -n "$source" ]; then cp "$corpus/$source" "$tmp/$side/$input"; fi
    if [ -n "$output" ]; then mkdir -p "$tmp/$side/$(dirname "$output")"; fi
  done
  local args=("$input")
  [ -n "$output" ] && args+=("$output")
  args+=("$@")
  run "$tmp/linux" "${args[@]}"
  run "$tmp/windows" "${args[@]}"
  compared=$((compared + 1))
  local failures_before=$failures
  for f in status.txt stdout.txt stderr.txt; do
    if ! cmp -s "$tmp/linux/$f" "$tmp/windows/$f"; then
      if [ "$(tr -d '\r' <"$tmp/windows/$f")" = "$(cat "$tmp/linux/$f")" ]; then
        fail "$what: ${f%.txt} has \\r\\n line ends on Windows"
      else
        fail "$what: ${f%.txt} differs"
        diff <(cat "$tmp/linux/$f") <(cat "$tmp/windows/$f") | head -n 10
      fi
    fi
  done
  if [ -n "$output" ]; then
    if [ -f "$tmp/linux/$output" ] && ! cmp -s "$tmp/linux/$output" "$tmp/windows/$output"; then
      fail "$what: the written file differs (or is missing on Windows)"
    fi
  fi
  # Nothing else may be left in the folder (no temporary file of the writer).
  if [ "$(cd "$tmp/linux" && find . -type f | sort)" != \
       "$(cd "$tmp/windows" && find . -type f | sort)" ]; then
    fail "$what: the folders hold different files"
  fi
  if [ "$failures" -ne "$failures_before" ]; then
    echo "  on Windows: status $(cat "$tmp/windows/status.txt") (on Linux" \
         "$(cat "$tmp/linux/status.txt")), $(wc -c <"$tmp/windows/stdout.txt") bytes on" \
         "standard output; standard error:"
    head -n 20 "$tmp/windows/stderr.txt" | sed 's/^/    /'
  fi
}

png=png/pngsuite/basn2c08.png
jpeg=jpeg/libjpeg-turbo/testimgari.jpg
gif=gif/pillow/transparent.gif
tiff=tiff/image-tiff/cmyk-3c-8b.tiff
bmp="bmp/bmptestsuite/valid/1bpp-320x240-color.bmp"
for f in "$png" "$jpeg" "$gif" "$tiff" "$bmp"; do
  [ -f "$corpus/$f" ] || { echo "FAIL: corpus file $f is missing"; exit 1; }
done
view=(--zoom 350 --pan 3,-2 --grid 8 --screen 800x600 --probe 10,10 --probe 500,20 --hex)

if [ "$names" = ascii ]; then
  # Every format read and written: the whole image and a zoomed, panned view with a grid.
  for ext in bmp jpg png gif tif; do
    case_ "$png" in.png "whole.$ext" --whole
    case_ "$jpeg" in.jpg "view.$ext" "${view[@]}"
  done
  case_ "$gif" in.gif out.png --zoom 50 --probe 3,4 --mb 16
  case_ "$tiff" in.tif out.bmp --zoom 1000 --grid 4 --probe 0,0 --probe 79,41
  case_ "$bmp" in.bmp out.gif --zoom 1 --whole
  case_ "$bmp" in.bmp "" --probe 100,100 --probe 319,239 --mb 32
  case_ "$png" "sub dir/in file.png" "sub dir/out file.tif" --zoom 200
  # Refusals and usage errors: the same message and exit status.
  case_ "$png" in.gif out.png
  case_ "" missing.png out.png
  case_ "$png" in.png out.webp
  case_ "$png" in.png out.png --zoom 0
  case_ "$png" in.png out.png --pan x
elif [ "$names" = one ]; then
  # Where a start costs most of a minute, one: a CMYK TIFF under Japanese names in a Japanese
  # folder, a zoomed and panned view with a grid written as PNG, and probes in hexadecimal at
  # its corners and in the view, with their macroblock numbers at another size. (Every writer
  # and decoder of this build is compared through the corpus dump.)
  case_ "$tiff" "写真/入力.tif" "写真/結果.png" --zoom 350 --pan 3,-2 --grid 4 --screen 800x600 \
    --probe 0,0 --probe 79,41 --probe 200,100 --mb 16 --hex
else
  case_ "$png" "写真/画像.png" "写真/出力.bmp" "${view[@]}"
  case_ "$tiff" "入力.tif" "結果.png" --whole
  case_ "$png" "画像.png" "出力.jpg" --zoom 200 --probe 5,5
  case_ "" "無い.png" "出力.png"
fi

echo "$compared cases compared, $failures failed"
[ "$failures" -eq 0 ]

#!/usr/bin/env bash
# The Windows build decodes every corpus input exactly as the Linux build does, from its bytes
# and from the file, refuses the same files with the same reasons, and its writers produce the
# same bytes:
#   compare_corpus.sh LINUX-DUMP WINDOWS-DUMP EMULATOR [--files]
# (corpus_dump programs of both builds; the emulator runs the Windows one). With --files every
# file is opened as well as decoded from its bytes: for the 32-bit build, whose core tests leave
# the corpus to this comparison.
set -euo pipefail
linux=$1 windows=$2 emulator=$3
options=("${@:4}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$linux" "${options[@]}" >"$tmp/linux.txt"
status=0
"$emulator" "$windows" "${options[@]}" >"$tmp/windows.txt" 2>"$tmp/windows-stderr.txt" ||
  status=$?
if [ "$status" -ne 0 ]; then
  # The emulator cannot run this build here (it says why): skipped.
  if [ "$status" -eq 77 ] && grep -q '^skipped: ' "$tmp/windows.txt"; then
    cat "$tmp/windows.txt"
    exit 77
  fi
  # Its own messages and Wine's, if any, say why it stopped.
  echo "FAIL: the Windows corpus dump ended with status $status after $(wc -l <"$tmp/windows.txt")" \
       "of $(wc -l <"$tmp/linux.txt") files; its standard error:"
  sed 's/^/  /' "$tmp/windows-stderr.txt" | tail -n 20
  exit 1
fi
lines=$(wc -l <"$tmp/linux.txt")
# The 32-bit build refuses, from the declared size, pictures its address space cannot hold that
# the 64-bit builds decode: those lines are listed, not counted as differences.
too_large='error: the image size [0-9]+x[0-9]+ is too large for the 32-bit build'
# And files both builds refuse, where the 32-bit libtiff's sizes (32 bits wide) overflow before
# the decoder's own check gives its reason.
awk -F'\t' 'NR == FNR { linux[$1] = $2; next }
            linux[$1] ~ /^error: / && $2 == "error: integer overflow" { print $1 "\t" $2 }' \
  "$tmp/linux.txt" "$tmp/windows.txt" >"$tmp/overflow.txt"
if grep -qE "$too_large" "$tmp/windows.txt" || [ -s "$tmp/overflow.txt" ]; then
  echo "Refused by the 32-bit build for its address space or its libtiff's 32-bit sizes:"
  { grep -E "$too_large" "$tmp/windows.txt"; cat "$tmp/overflow.txt"; } | sed 's/^/  /'
  { grep -E "$too_large" "$tmp/windows.txt"; cat "$tmp/overflow.txt"; } | cut -f1 >"$tmp/refused.txt"
  for side in linux windows; do
    awk -F'\t' 'NR == FNR { skip[$1] = 1; next } !($1 in skip)' "$tmp/refused.txt" \
      "$tmp/$side.txt" >"$tmp/$side.kept" && mv "$tmp/$side.kept" "$tmp/$side.txt"
  done
fi
if ! diff -u "$tmp/linux.txt" "$tmp/windows.txt" >"$tmp/diff.txt"; then
  echo "FAIL: the Windows build differs from the Linux build on these corpus files:"
  head -n 80 "$tmp/diff.txt"
  exit 1
fi
opened=""
[ ${#options[@]} -eq 0 ] || opened=", from the bytes and from the file"
echo "$lines corpus files: the same pixels, errors and written files on Linux and Windows$opened"

#!/usr/bin/env bash
# The Windows build decodes every corpus input exactly as the Linux build does, refuses the
# same files with the same reasons, and its writers produce the same bytes:
#   compare_corpus.sh LINUX-DUMP WINDOWS-DUMP EMULATOR
# (corpus_dump programs of both builds; the emulator runs the Windows one).
set -euo pipefail
linux=$1 windows=$2 emulator=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$linux" >"$tmp/linux.txt"
"$emulator" "$windows" >"$tmp/windows.txt"
lines=$(wc -l <"$tmp/linux.txt")
if ! diff -u "$tmp/linux.txt" "$tmp/windows.txt" >"$tmp/diff.txt"; then
  echo "FAIL: the Windows build differs from the Linux build on these corpus files:"
  head -n 80 "$tmp/diff.txt"
  exit 1
fi
echo "$lines corpus files: the same pixels, errors and written files on Linux and Windows"

#!/usr/bin/env bash
# The imaging libraries' static archives and their shared libraries decode every corpus input
# alike, refuse the same files with the same reasons, and write the same bytes:
#   compare_static_libs.sh SHARED-DUMP STATIC-DUMP
# (corvale_corpus_dump linked with the shared libraries, and the same program linked with the
# archives as corvale-render is).
set -euo pipefail
shared=$1 static=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$shared" >"$tmp/shared.txt" &
shared_run=$!
"$static" >"$tmp/static.txt"
wait "$shared_run"
if ! diff -u "$tmp/shared.txt" "$tmp/static.txt" >"$tmp/diff.txt"; then
  echo "FAIL: the static archives differ from the shared libraries on these corpus files:"
  head -n 80 "$tmp/diff.txt"
  exit 1
fi
echo "$(wc -l <"$tmp/shared.txt") corpus files: the same pixels, errors and written files"

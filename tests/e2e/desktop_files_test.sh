#!/bin/sh
# The desktop entry and the AppStream metainfo, as `cmake --install` puts them, pass their
# validators; the entry offers the program for the five picture types and passes it the file.
# Skipped (77) when the validators are not installed.
set -eu
build="$1"
if ! command -v desktop-file-validate >/dev/null || ! command -v appstreamcli >/dev/null; then
  echo "desktop-file-validate or appstreamcli is not installed; skipping"
  exit 77
fi
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
entry="$prefix/share/applications/corvale.desktop"
desktop-file-validate "$entry"
grep -qx 'Exec=corvale %f' "$entry"
for type in image/bmp image/jpeg image/tiff image/gif image/png; do
  grep -q "^MimeType=\(.*;\)\?$type;" "$entry" || { echo "no $type in $entry"; exit 1; }
done
metainfo=$(ls "$prefix"/share/metainfo/*.metainfo.xml)
appstreamcli validate --no-net "$metainfo"
grep -q '<launchable type="desktop-id">corvale.desktop</launchable>' "$metainfo"
echo "ok - installed desktop entry and metainfo are valid"

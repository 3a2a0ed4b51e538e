#!/usr/bin/env bash
# Writes a small demo game into the folder given: a client stand-in, data
# files of several sizes in nested folders, and one resource archive.
set -euo pipefail
out=${1:?usage: make-demo-game.sh FOLDER [FILES]}
count=${2:-300}
rm -rf "$out"
mkdir -p "$out/data/maps" "$out/data/sound" "$out/data/Resource" "$out/Redist"

# Stand-ins for the game: the starter records how it was started (arguments
# one per line, then the working folder) and the client idles a moment.
cat >"$out/QuelmarCMD.exe" <<'STARTER'
#!/bin/sh
{ printf '%s\n' "$@"; printf 'folder=%s\n' "$PWD"; } >> "$(dirname "$0")/client-started.txt"
STARTER
cat >"$out/Kelvo.exe" <<'CLIENT'
#!/bin/sh
sleep 2
CLIENT
cp "$out/Kelvo.exe" "$out/Kelvo_ar.exe"
cat >"$out/QuelmarConfig.exe" <<'CONFIG'
#!/bin/sh
printf 'configuration tool started\n' >> "$(dirname "$0")/config-started.txt"
CONFIG
chmod +x "$out/QuelmarCMD.exe" "$out/Kelvo.exe" "$out/Kelvo_ar.exe" "$out/QuelmarConfig.exe"

for i in $(seq 1 "$count"); do
  case $((i % 3)) in
    0) dir=data/maps ;;
    1) dir=data/sound ;;
    *) dir=data ;;
  esac
  # Sizes from a few bytes to a few hundred KiB; a few files reach several MiB.
  size=$(( (i * 7919) % 300000 + 17 ))
  (( i % 97 == 0 )) && size=$(( 5 * 1024 * 1024 + i ))
  head -c "$size" /dev/urandom >"$out/$dir/file$(printf '%04d' "$i").bin"
done

tmp=$(mktemp -d)
mkdir -p "$tmp/ui/icons"
for i in 1 2 3 4 5; do head -c $((i * 40000)) /dev/urandom >"$tmp/ui/icons/icon$i.png"; done
printf '{"theme":"dark"}\n' >"$tmp/ui/theme.json"
(cd "$tmp" && python3 -c '
import zipfile, os
with zipfile.ZipFile("ui.zip", "w", zipfile.ZIP_DEFLATED) as z:
    for root, dirs, files in os.walk("ui"):
        z.write(root + "/")
        for f in files: z.write(os.path.join(root, f))
')
mv "$tmp/ui.zip" "$out/data/Resource/ui_resource.zip"
rm -rf "$tmp"

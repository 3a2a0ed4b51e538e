#!/usr/bin/python3
"""Writes a download-server folder for the benchmark: the game files, one
stored zip per file under game1/, filelist.dat and the version files."""
import hashlib, os, sys, zipfile

root, kind = sys.argv[1], sys.argv[2]
source = os.path.join(root, "source")
site = os.path.join(root, "site")
os.makedirs(os.path.join(site, "game1", "data"), exist_ok=True)
os.makedirs(os.path.join(site, "update"), exist_ok=True)
os.makedirs(os.path.join(source, "data"), exist_ok=True)

files = [("data/big.bin", 512 << 20)] if kind == "one" else [(f"data/part{i:03d}.bin", 1 << 20) for i in range(200)]
lines = []
for name, size in files:
    path = os.path.join(source, name)
    if not os.path.exists(path) or os.path.getsize(path) != size:
        with open(path, "wb") as out:
            remaining = size
            while remaining:
                chunk = min(remaining, 8 << 20)
                out.write(os.urandom(chunk))
                remaining -= chunk
    digest = hashlib.md5()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(8 << 20), b""):
            digest.update(block)
    archive = name + ".zip"
    with zipfile.ZipFile(os.path.join(site, "game1", archive), "w", zipfile.ZIP_STORED) as z:
        z.write(path, name)
    lines.append(f"{name.replace('/', chr(92))}|{digest.hexdigest()}|{size}[{archive}]\n")

with open(os.path.join(site, "filelist.dat"), "w") as out:
    out.writelines(lines)
for name, text in (("is_update.dat", "false"), ("game_version.dat", "bench"), ("launcher_version.dat", "1.4.7")):
    with open(os.path.join(site, "update", name), "w") as out:
        out.write(text)

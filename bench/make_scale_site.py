#!/usr/bin/python3
"""Writes a download-server folder of many small files for the scale
benchmark: COUNT files of 1 to 8 KiB in nested folders (data/dNN/dNN/), every
second one served as it is and the others as deflated single-file zips, with
filelist.dat and the version files. Usage: make_scale_site.py ROOT COUNT"""
import hashlib, os, random, sys, zipfile

root, count = sys.argv[1], int(sys.argv[2])
source = os.path.join(root, "source")
site = os.path.join(root, "site")
if os.path.exists(os.path.join(site, "filelist.dat")):
    sys.exit(0)  # made before
random.seed(count)
lines = []
for i in range(count):
    name = f"data/d{i % 97:02d}/d{(i // 97) % 89:02d}/f{i:06d}.bin"
    size = random.randint(1024, 8192)
    # Half of each file repeats, so deflating saves something, as in real games.
    half = os.urandom(size // 2)
    data = (half + half + os.urandom(1))[:size]
    path = os.path.join(source, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as out:
        out.write(data)
    md5 = hashlib.md5(data).hexdigest()
    listed = name.replace("/", "\\")
    served = os.path.join(site, "game1", name)
    os.makedirs(os.path.dirname(served), exist_ok=True)
    if i % 2 == 0:
        with open(served, "wb") as out:
            out.write(data)
        lines.append(f"{listed}|{md5}|{size}\r\n")
    else:
        archive = name + ".zip"
        with zipfile.ZipFile(os.path.join(site, "game1", archive), "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0)), data, zipfile.ZIP_DEFLATED)
        lines.append(f"{listed}|{md5}|{size}[{archive}]\r\n")
os.makedirs(os.path.join(site, "update"), exist_ok=True)
with open(os.path.join(site, "filelist.dat"), "w", newline="") as out:
    out.writelines(lines)
for name, text in (("is_update.dat", "false"), ("game_version.dat", "bench"), ("launcher_version.dat", "1.4.7")):
    with open(os.path.join(site, "update", name), "w") as out:
        out.write(text)

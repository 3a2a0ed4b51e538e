#!/usr/bin/python3
"""Writes a download-server folder of a game's mix of sizes: 20,000 files,
1.26 GB in all: two of 300 MiB, 100 spread evenly from 1 to 8 MiB, the rest
1 to 64 KiB with most of them near the low end. Every second file is served
as it is, the others as single-file zips (deflated below 1 MiB, where half
of each file repeats; stored above, where the bytes are random), with
filelist.dat and the version files, as make_scale_site.py does.
Usage: make_mixed_site.py ROOT. Does nothing when ROOT/site is whole."""
import hashlib, os, random, sys, zipfile

KIB, MIB = 1024, 1024 * 1024
FILES, TOTAL = 20000, 1_260_000_000

root = sys.argv[1]
site = os.path.join(root, "site")
if os.path.exists(os.path.join(site, "filelist.dat")):
    sys.exit(0)  # made before
rng = random.Random(20270101)

large = [300 * MIB, 300 * MIB] + [MIB + k * 7 * MIB // 99 for k in range(100)]
small_count = FILES - len(large)
small_total = TOTAL - sum(large)
# Sizes 1 KiB * 64^(u^p): p > 1 crowds them towards 1 KiB. p is found so that
# the sizes add up to the total.
draws = [rng.random() for _ in range(small_count)]


def small_sizes(p):
    return [round(KIB * 64 ** (u ** p)) for u in draws]


low, high = 1.0, 64.0
for _ in range(60):
    middle = (low + high) / 2
    if sum(small_sizes(middle)) > small_total:
        low = middle
    else:
        high = middle
sizes = small_sizes(high) + large
rng.shuffle(sizes)  # the large files sit anywhere in the list


def contents(size):
    """Yields the file's bytes in blocks."""
    if size >= MIB:
        while size:
            block = min(size, 8 * MIB)
            yield os.urandom(block)
            size -= block
    else:
        half = os.urandom(size // 2)
        yield (half + half + os.urandom(1))[:size]


game = os.path.join(site, "game1")
lines = []
for i, size in enumerate(sizes):
    name = f"data/d{i % 97:02d}/d{(i // 97) % 89:02d}/f{i:06d}.bin"
    listed = name.replace("/", "\\")
    os.makedirs(os.path.dirname(os.path.join(game, name)), exist_ok=True)
    md5 = hashlib.md5()
    if i % 2 == 0:
        with open(os.path.join(game, name), "wb") as out:
            for block in contents(size):
                md5.update(block)
                out.write(block)
        lines.append(f"{listed}|{md5.hexdigest()}|{size}\r\n")
        continue
    archive = name + ".zip"
    method = zipfile.ZIP_STORED if size >= MIB else zipfile.ZIP_DEFLATED
    entry = zipfile.ZipInfo(name, (2020, 1, 1, 0, 0, 0))
    entry.compress_type = method
    entry.file_size = size
    with zipfile.ZipFile(os.path.join(game, archive), "w", method) as z, z.open(entry, "w") as out:
        for block in contents(size):
            md5.update(block)
            out.write(block)
    lines.append(f"{listed}|{md5.hexdigest()}|{size}[{archive}]\r\n")

os.makedirs(os.path.join(site, "update"), exist_ok=True)
for name, text in (("is_update.dat", "false"), ("game_version.dat", "bench"), ("launcher_version.dat", "1.4.7")):
    with open(os.path.join(site, "update", name), "w") as out:
        out.write(text)
# Last, so that an interrupted run is made again.
with open(os.path.join(site, "filelist.dat.new"), "w", newline="") as out:
    out.writelines(lines)
os.replace(os.path.join(site, "filelist.dat.new"), os.path.join(site, "filelist.dat"))

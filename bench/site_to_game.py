#!/usr/bin/python3
"""Writes the game folder that a download-server folder made by
make_scale_site.py or make_mixed_site.py serves, for halvory-publish to
publish the same files: a file served as it is is hard-linked, a zipped one
is taken out of its archive. Usage: site_to_game.py SITE GAME. Does nothing
when GAME is whole (the marker GAME.whole beside it says so: the
publisher refuses names that begin with a dot inside the game)."""
import os, sys, zipfile

site, game = sys.argv[1], sys.argv[2]
done = game.rstrip("/") + ".whole"
if os.path.exists(done):
    sys.exit(0)
for line in open(os.path.join(site, "filelist.dat"), encoding="utf-8"):
    line = line.rstrip("\r\n")
    if not line:
        continue
    name, _, rest = line.split("|", 2)
    name = name.replace("\\", "/")
    target = os.path.join(game, name)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if os.path.exists(target):
        os.remove(target)
    if "[" in rest:
        archive = rest[rest.index("[") + 1:rest.rindex("]")]
        with zipfile.ZipFile(os.path.join(site, "game1", archive)) as z, z.open(name) as src, \
                open(target, "wb") as out:
            while block := src.read(8 << 20):
                out.write(block)
    else:
        os.link(os.path.join(site, "game1", name), target)
open(done, "w").close()

#!/usr/bin/python3
"""Turns a copy of a game folder made by make_publish_game.py into its next
release, in place: every hundredth file gets new bytes of the same size (of
its own kind: text-like stays text-like), RENAMES files move to another
folder unchanged, and one file is copied under a new name (the same content
twice). Prints the bytes of new content (the changed files' sizes); renamed
and copied files bring none. The same folder gives the same release.
Usage: make_game_release.py GAME [RENAMES]"""
import os, random, sys

game = sys.argv[1]
renames = int(sys.argv[2]) if len(sys.argv) > 2 else 10
rng = random.Random(20270101)
paths = sorted(os.path.relpath(os.path.join(d, f), game)
               for d, _, names in os.walk(game) for f in names)
changed = 0
for path in paths[::100]:
    full = os.path.join(game, path)
    size = os.path.getsize(full)
    old = open(full, "rb").read()
    if old and max(old) < 128:  # text-like: another stretch of the same words
        start = rng.randrange(len(old))
        new = (old[start:] + b"\n" + old[:start])[:size]
    else:
        new = os.urandom(size)
    with open(full + ".new", "wb") as out:
        out.write(new)
    os.replace(full + ".new", full)
    changed += size
untouched = [p for i, p in enumerate(paths) if i % 100]
os.makedirs(os.path.join(game, "data", "moved"), exist_ok=True)
for path in rng.sample(untouched, renames):
    os.rename(os.path.join(game, path), os.path.join(game, "data", "moved", os.path.basename(path)))
source = os.path.join(game, rng.choice([p for p in untouched if os.path.exists(os.path.join(game, p))]))
with open(source, "rb") as src, open(os.path.join(game, "data", "copy-of-" + os.path.basename(source)), "wb") as out:
    out.write(src.read())
print(changed)

#!/usr/bin/python3
"""Writes a game folder for the publishing benchmark: FILES files of BYTES
bytes in all, in nested folders, sizes spread evenly up to twice the mean.
Half the files compress like text and tables, half are already compressed
(textures, sounds), as in a game. The same arguments give the same folder."""
import os, random, sys

root, files, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(20261215)
words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz0123456789") for _ in range(rng.randint(2, 9)))
         for _ in range(3000)]
text = bytearray()
while len(text) < (4 << 20):
    text += b" ".join(rng.choice(words) for _ in range(16)) + b"\n"
text = bytes(text)

mean = total // files
for i in range(files):
    folder = os.path.join(root, "data", f"set{i % 40:02d}", f"part{i % 7}")
    os.makedirs(folder, exist_ok=True)
    size = rng.randint(1, 2 * mean - 1)
    # Drawn for a file that is kept too, so that the files after it get the
    # sizes a fresh folder gives them.
    start = rng.randrange(0, len(text) - min(size, len(text) - 1)) if i % 2 == 0 else 0
    path = os.path.join(folder, f"file{i:05d}.bin")
    if os.path.exists(path) and os.path.getsize(path) == size:
        continue
    with open(path, "wb") as out:
        if i % 2:
            out.write(os.urandom(size))
        else:
            chunk = text[start:start + size]
            while len(chunk) < size:
                chunk += text[:size - len(chunk)]
            out.write(chunk)

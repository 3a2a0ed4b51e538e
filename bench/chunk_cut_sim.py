#!/usr/bin/python3
"""What the content cutter's rule costs release (a) of bench/delta_bench.sh
(1 % of the file changed in 20 places): the cuts of published/
content_chunks.cpp (gear hash, normalised chunking) redone in numpy around
each edit of the old and the new version, and the bytes of the new chunks,
which are what a launcher holding the old version fetches (without the
release index). Other rules beside it: "normalised1" (one bit of
normalisation instead of two), "plain" (one mask, no normalisation); all
with the default sizes (16 KiB, 64 KiB, 256 KiB). The edits are placed from
delta_bench.sh's seed, so OLD and NEW are its v0.bin and a.bin.
Usage: chunk_cut_sim.py OLD NEW [RULE...] (default: all three)."""
import random, sys

import numpy as np

M = (1 << 64) - 1


def gear_table():
    """content_chunks.cpp's table: splitmix64 from its fixed seed."""
    words, state = [], 0x48616C766F727921
    for _ in range(256):
        state = (state + 0x9E3779B97F4A7C15) & M
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & M
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & M
        words.append(z ^ (z >> 31))
    return np.array(words, dtype=np.uint64)


GEAR = gear_table()


def hashes(data):
    """The gear hash after each byte: its bits come from the last 64 bytes."""
    g = GEAR[data]
    h = np.zeros(len(data), dtype=np.uint64)
    for j in range(64):
        h[j:] += g[:len(data) - j] << np.uint64(j)
    return h


def top_bits(bits):
    return np.uint64(0 if bits <= 0 else (M << (64 - bits)) & M)


def cuts(data, rule, smallest=16384, usual=65536, largest=262144):
    """The end of each chunk, cut from the start of data."""
    h = hashes(data)
    bits = usual.bit_length() - 1
    spread = {"normalised": 2, "normalised1": 1, "plain": 0}[rule]
    harder = np.flatnonzero((h & top_bits(bits + spread)) == 0)
    easier = np.flatnonzero((h & top_bits(bits - spread)) == 0)
    ends, start, n = [], 0, len(data)
    while start < n:
        if n - start <= smallest:
            ends.append(n)
            break
        end, middle = min(n, start + largest), min(n, start + usual)
        k = np.searchsorted(harder, start + smallest)
        if k < len(harder) and harder[k] < middle:
            cut = int(harder[k]) + 1
        else:
            k = np.searchsorted(easier, middle)
            cut = int(easier[k]) + 1 if k < len(easier) and easier[k] < end else end
        ends.append(cut)
        start = cut
    return ends


def edits(total):
    """delta_bench.sh's release (a): 20 runs of total / 2000 bytes."""
    rng, run = random.Random(20261216), total // 100 // 20
    places = []
    for place in range(20):
        start = place * (total // 20) + rng.randrange(total // 20 - run)
        places.append((start, start + run))
    return places


def main():
    old = np.memmap(sys.argv[1], dtype=np.uint8, mode="r")
    new = np.memmap(sys.argv[2], dtype=np.uint8, mode="r")
    changed = sum(e - s for s, e in edits(len(old)))
    for rule in sys.argv[3:] or ["normalised", "normalised1", "plain"]:
        fetched = before = after = 0
        for start, end in edits(len(old)):
            # Both versions cut from the same place well before the edit cut
            # alike up to it; 4 MiB after it they have long met again.
            low, high = start - (2 << 20), end + (4 << 20)
            old_ends = cuts(np.asarray(old[low:high]), rule)
            old_chunks = set(zip([0] + old_ends[:-1], old_ends))
            new_ends = cuts(np.asarray(new[low:high]), rule)
            fresh = [(a, b) for a, b in zip([0] + new_ends[:-1], new_ends)
                     if b < high - low - (1 << 20) and ((a, b) not in old_chunks or (a < end - low and b > start - low))]
            fetched += sum(b - a for a, b in fresh)
            before += start - low - fresh[0][0]
            after += fresh[-1][1] - (end - low)
        print(f"{rule}: new chunks {fetched} bytes = {fetched / changed:.3f} x the change; "
              f"past the edits, on average: {before / 20:.0f} bytes before, {after / 20:.0f} after")


main()

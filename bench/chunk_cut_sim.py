#!/usr/bin/python3
"""What the content cutter's rule costs release (a) of bench/delta_bench.sh
(1 % of the file changed in 20 places): the cuts of published/
content_chunks.cpp (gear hash) redone in numpy around each edit of the old
and the new version, and the bytes of the new chunks, which are what a
launcher holding the old version fetches (without the release index). The
rules: "normalised" (two bits harder before the usual size and easier
after it, the store's cut at 2454285), "normalised1" (one bit), "plain"
(one mask, the store's cut since 0f56f0c); all with the store's sizes
(16 KiB, 64 KiB, 256 KiB). The edits are placed from
delta_bench.sh's seed, so OLD and NEW are its v0.bin and a.bin.
With --placements N, N other placements of the same 20 edits (fresh bytes
over OLD alone) for each rule: one placement varies by several percent.
Usage: chunk_cut_sim.py [--placements N] OLD NEW [RULE...] (default: all
three). About 40 s of one core per rule and placement."""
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


def edits(total, seed=20261216):
    """delta_bench.sh's release (a) for its seed: 20 runs of total / 2000
    bytes, one in each twentieth of the file."""
    rng, run = random.Random(seed), total // 100 // 20
    places = []
    for place in range(20):
        start = place * (total // 20) + rng.randrange(total // 20 - run)
        places.append((start, start + run))
    return places


def new_chunk_bytes(old_window, new_window, start, end, rule):
    """The bytes of the new version's chunks the old one lacks, and how far
    they reach before and after the edit [start, end) of the windows."""
    old_ends = cuts(old_window, rule)
    old_chunks = set(zip([0] + old_ends[:-1], old_ends))
    new_ends = cuts(new_window, rule)
    # The last MiB of the window is left out: its cuts may still differ from
    # where a whole file's would fall.
    fresh = [(a, b) for a, b in zip([0] + new_ends[:-1], new_ends)
             if b < len(new_window) - (1 << 20) and ((a, b) not in old_chunks or (a < end and b > start))]
    return sum(b - a for a, b in fresh), start - fresh[0][0], fresh[-1][1] - end


def measure(old, new_window_of, places, rule):
    fetched = before = after = 0
    for start, end in places:
        # Both versions cut from the same place well before the edit cut
        # alike up to it; 4 MiB after it they have long met again.
        low, high = start - (2 << 20), end + (4 << 20)
        old_window = np.asarray(old[low:high])
        n, b, a = new_chunk_bytes(old_window, new_window_of(old_window, low, start, end), start - low, end - low, rule)
        fetched, before, after = fetched + n, before + b, after + a
    return fetched, before / len(places), after / len(places)


def main():
    args = sys.argv[1:]
    placements = 0
    if "--placements" in args:
        k = args.index("--placements")
        placements = int(args[k + 1])
        del args[k:k + 2]
    old = np.memmap(args[0], dtype=np.uint8, mode="r")
    new = np.memmap(args[1], dtype=np.uint8, mode="r")
    rules = args[2:] or ["normalised", "normalised1", "plain"]
    places = edits(len(old))
    changed = sum(e - s for s, e in places)
    for rule in rules:
        fetched, before, after = measure(old, lambda w, low, s, e: np.asarray(new[low:low + len(w)]), places, rule)
        print(f"{rule}: new chunks {fetched} bytes = {fetched / changed:.3f} x the change; "
              f"past the edits, on average: {before:.0f} bytes before, {after:.0f} after")
    # Other placements of the same edits, with fresh bytes, over OLD alone.
    for seed in range(placements):
        def replaced(window, low, start, end):
            out = window.copy()
            out[start - low:end - low] = np.frombuffer(random.Random(seed * 1000 + start).randbytes(end - start),
                                                       dtype=np.uint8)
            return out
        ratios = [measure(old, replaced, edits(len(old), seed), rule)[0] / changed for rule in rules]
        print(f"placement {seed}: " + ", ".join(f"{r} {x:.3f} x" for r, x in zip(rules, ratios)), flush=True)


main()

"""Generate float-free JSON documents for the compact-writer test.

Each output line: hex of an input text (ASCII-escaped, randomly indented),
a blank, hex of Python's compact sorted form of the same document.
Usage: oracle_docs.py COUNT SEED
"""
import json
import random
import sys


def rand_char(rng):
    pick = rng.random()
    if pick < 0.25:
        return chr(rng.randrange(0x00, 0x20))  # control characters
    if pick < 0.5:
        return rng.choice('"\\/\x7f abcXYZ_-09')
    if pick < 0.75:
        return chr(rng.choice([0xE9, 0xDF, 0x3B1, 0x20AC, 0x4E2D, 0xFEFF, 0x2028, 0x85, 0xA0]))
    # anything but surrogates, astral planes included
    while True:
        cp = rng.randrange(0x20, 0x110000)
        if not 0xD800 <= cp <= 0xDFFF:
            return chr(cp)


def rand_text(rng):
    return "".join(rand_char(rng) for _ in range(rng.randrange(0, 12)))


def rand_value(rng, depth):
    kind = rng.randrange(9 if depth < 5 else 7)
    if kind == 0:
        return None
    if kind == 1:
        return rng.random() < 0.5
    if kind == 2:
        return rng.randrange(0, 2**64)
    if kind == 3:
        return rng.randrange(-2**63, 0)
    if kind == 4:
        return rng.randrange(-1000, 1000)
    if kind in (5, 6):
        return rand_text(rng)
    if kind == 7:
        return [rand_value(rng, depth + 1) for _ in range(rng.randrange(0, 5))]
    return {rand_text(rng): rand_value(rng, depth + 1) for _ in range(rng.randrange(0, 5))}


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    for _ in range(count):
        doc = rand_value(rng, 0)
        indent = rng.choice([None, 0, 2, 4])
        given = json.dumps(doc, ensure_ascii=True, indent=indent)
        want = json.dumps(doc, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
        print(given.encode("utf-8").hex(), want.encode("utf-8").hex())


main()

#!/usr/bin/env python3
"""Writes zlib streams made by python's zlib module, with their contents, to
the file named by the argument, for the inflate tests. Each case is a line
"name raw-size compressed-size" followed by the raw bytes and the stream."""
import os
import random
import sys
import zlib

WORDS = ("frame unit line table section debug address symbol offset range "
         "inline function entry abbrev string value the of and to a in").split()


def text(size, seed):
    r = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += r.choice(WORDS).encode() + (b"\n" if r.random() < 0.1 else b" ")
    return bytes(out[:size])


def noise(size, seed):
    return random.Random(seed).randbytes(size)


def runs(size, seed):
    r = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += bytes([r.randrange(4)]) * r.randrange(1, 400)
    return bytes(out[:size])


def mixed(size, seed):
    r = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += r.choice((text, noise, runs))(r.randrange(1, 5000), r.random())
    return bytes(out[:size])


KINDS = {"text": text, "noise": noise, "runs": runs, "mixed": mixed}
STRATEGIES = {"default": zlib.Z_DEFAULT_STRATEGY, "fixed": zlib.Z_FIXED,
              "huffman": zlib.Z_HUFFMAN_ONLY, "rle": zlib.Z_RLE}


def compress(data, level=6, strategy="default", wbits=15):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, 8, STRATEGIES[strategy])
    return c.compress(data) + c.flush()


def cases():
    sample = mixed(300000, 1)
    for level in (0, 1, 6, 9):
        for strategy in STRATEGIES:
            yield f"{strategy}-level{level}", sample, compress(sample, level, strategy)
    for kind, make in KINDS.items():
        for size in (1, 2, 100, 4096, 65535, 65536, 70000, 1 << 20):
            data = make(size, size)
            yield f"{kind}-{size}", data, compress(data, 9 if size < 70000 else 6)
    big = mixed(4 << 20, 4)
    yield "mixed-4MiB", big, compress(big, 1)
    yield "empty", b"", compress(b"")
    yield "window-512", sample[:50000], compress(sample[:50000], 9, wbits=9)
    # Matches closer than a word, and just past it, repeated to the end of
    # the output: the copy must lay out short patterns byte by byte.
    for period in range(1, 18):
        unit = random.Random(period).randbytes(period)
        data = (unit * (20000 // period + 1))[:20000 - period]
        yield f"period-{period}", data, compress(data, 9)
    # Two streams one after the other, the second with its own Adler-32.
    first, second = text(5000, 7), runs(3000, 8)
    yield "two-streams", first + second, compress(first) + compress(second, 1)


def main():
    with open(sys.argv[1] + ".part", "wb") as out:
        for name, raw, stream in cases():
            out.write(f"{name} {len(raw)} {len(stream)}\n".encode())
            out.write(raw)
            out.write(stream)
    os.replace(sys.argv[1] + ".part", sys.argv[1])


if __name__ == "__main__":
    main()

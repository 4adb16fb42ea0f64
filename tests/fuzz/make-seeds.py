#!/usr/bin/env python3
"""Writes a small seed corpus for one fuzz target into a folder: streams made
by python's zlib or by the zstd and xz tools, over a few short contents; or
small object files compiled with debug information. Usage: make-seeds.py
inflate|zstd|xz|elf FOLDER"""
import os
import random
import subprocess
import sys
import zlib


def contents():
    r = random.Random(36)
    text = b"frame unit line table section debug address symbol " * 20
    yield text
    yield bytes(r.randrange(256) for _ in range(700))
    yield b"\0" * 3000 + b"abc" * 100
    yield bytes(r.choice(b"ab") for _ in range(2000)) + text
    yield b"x"


def sized(size, stream):
    # The fuzz targets read the output size from the first three bytes.
    return size.to_bytes(3, "little") + stream


def seeds(kind):
    for data in contents():
        if kind == "inflate":
            for level, strategy in ((0, 0), (1, 0), (9, 0), (6, zlib.Z_FIXED), (6, zlib.Z_RLE)):
                c = zlib.compressobj(level, zlib.DEFLATED, 15, 8, strategy)
                yield sized(len(data), c.compress(data) + c.flush())
        elif kind == "zstd":
            for options in (["-1"], ["-19", "--no-check"], ["-3", f"--stream-size={len(data)}"]):
                out = subprocess.run(["zstd", "-q", "-c"] + options, input=data,
                                     capture_output=True, check=True).stdout
                yield sized(len(data), out)
        else:
            for options in (["--check=crc32"], ["--check=none", "-9"],
                            ["--check=crc64", "--lzma2=preset=1,lc=0,lp=1,pb=0"]):
                yield subprocess.run(["xz", "-q", "-c", "-T1"] + options, input=data,
                                     capture_output=True, check=True).stdout


ELF_SOURCE = b"""
namespace n { template <class T> T twice(T v) { return v + v; } }
static inline int inner(int x) { return n::twice(x) * 3; }
int outer(int x) { return inner(x) + inner(x + 1); }
struct s { int m(int y); };
int s::m(int y) { return outer(y) - 1; }
"""


def elf_seeds(folder):
    source = os.path.join(folder, "seed.cc")
    with open(source, "wb") as f:
        f.write(ELF_SOURCE)
    for flags in (["-O0", "-gdwarf-4"], ["-O2", "-gdwarf-5"], ["-O2", "-gdwarf-2"],
                  ["-O1", "-gdwarf-5", "-gdwarf64"], ["-O2", "-gdwarf-4", "-gz=zlib"]):
        out = os.path.join(folder, "seed.o")
        subprocess.run(["clang++-14", "-c", "-fno-asynchronous-unwind-tables"] + flags +
                       [source, "-o", out], check=True)
        with open(out, "rb") as f:
            yield f.read()
    os.remove(source)
    os.remove(os.path.join(folder, "seed.o"))


def main():
    kind, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    for i, seed in enumerate(elf_seeds(folder) if kind == "elf" else seeds(kind)):
        with open(os.path.join(folder, f"seed-{i:02d}"), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()

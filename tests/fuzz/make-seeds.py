#!/usr/bin/env python3
"""Writes a small seed corpus for one fuzz target into a folder: streams made
by python's zlib or by the zstd and xz tools, over a few short contents;
small object files compiled with debug information; or small preprocessor
inputs behind the two bytes that choose the preprocessor target's options.
Usage: make-seeds.py inflate|zstd|xz|elf|pp FOLDER"""
import glob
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


# Inputs for the preprocessor target: directives, expansion, module lines,
# traditional mode, line cleaning; the headers named are the target's own.
PP_TEXTS = [
    b"#define f(x, ...) [x __VA_OPT__(: __VA_ARGS__)]\n#define s(x) #x\n#define c(a, b) a ## b\n"
    b"f(1) f(2, 3) s(f(4)) c(x, y) c(, )\n#undef f\nf(5)\n",
    b"#include \"a.h\"\n#include <n.h>\n#include \"g.h\"\n#include \"g.h\"\nG(A) N N2\n"
    b"#if __has_include(<s.h>) && defined(A)\n#include <s.h>\nS(1, 2)\n#endif\n",
    b"#if 1 + 2 * 3 == 7 && (1 ? 2 : 3) && !defined X\nyes\n#elif 0x10 >> 2\nno\n#else\n"
    b"#error no\n#endif\n#ifdef __FILE__\n__LINE__ __FILE__\n#endif\n#line 10 \"x.c\"\n__LINE__\n",
    b"__DATE__ __TIME__ __TIMESTAMP__ __COUNTER__ __COUNTER__ __INCLUDE_LEVEL__\n"
    b"#pragma once\n#pragma push_macro(\"A\")\n_Pragma(\"message(\\\"m\\\")\")\n"
    b"#warning w\n#ident \"i\"\n#assert cpu(a64)\n#if #cpu(a64)\nyes\n#endif\n",
    b"#embed \"e.bin\" limit(2) prefix(0,) suffix(,9) if_empty(-)\n"
    b"#if __has_embed(\"e.bin\")\n#endif\n#include \"r.h\"\n",
    b"export module m;\nimport a;\nimport <n.h>;\nexport import \"a.h\";\nmodule;\n",
    b"#define f(x) [x] f\n#define g(a, b) \"a b\" a ## b\nf\n(1) g(p, q) /* c */ f(f(2))\n"
    b"# comment in assembler\n#if 1\n#endif\n",
    b"a \\\nb ??= ??/\nc /* x\ny */ 'c' \"s\\n\" u8\"t\" R\"d(r)d\" 1.2e+3_x 0b1'0\n"
    b"caf\xc3\xa9 \\u00e9 \\N{LATIN SMALL LETTER E} \xe2\x80\xae \xff // end\r\n",
]

# The first byte chooses the output (low three bits: expanded, --tokens 3,
# --pass 4, --lines 5, -dM 6), traditional mode (8), the language (bits 4
# and 5: C, C23, C++20, assembler), module lines (0x40) and kept comments
# (0x80); the second byte more options (see pp_fuzz.cc).
PP_MODES = [(0x00, 0x00), (0x23, 0x00), (0x64, 0x00), (0x08, 0x00), (0x38, 0x00),
            (0x65, 0x80), (0x16, 0x20), (0xe0, 0x04), (0x10, 0x09), (0x01, 0x52)]


def pp_seeds():
    texts = list(PP_TEXTS)
    here = os.path.dirname(os.path.abspath(__file__))
    for name in sorted(glob.glob(os.path.join(here, "../libvqpp/differential/*.c"))):
        with open(name, "rb") as f:
            texts.append(f.read())
    for i, text in enumerate(texts):
        for j in range(3):
            mode, flags = PP_MODES[(i + 3 * j) % len(PP_MODES)]
            yield bytes([mode, flags]) + text


def main():
    kind, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    made = {"elf": lambda: elf_seeds(folder), "pp": pp_seeds}
    for i, seed in enumerate(made[kind]() if kind in made else seeds(kind)):
        with open(os.path.join(folder, f"seed-{i:02d}"), "wb") as f:
            f.write(seed)


if __name__ == "__main__":
    main()

#!/bin/sh
# Speed and peak memory of the preprocessor library, through its test
# client, against `clang -E` on the same inputs: a large generated C file
# (macros, comments, strings, conditionals), a file that includes many
# system headers, a macro-metaprogramming file over the headers of
# Boost.Preprocessor (when /usr/include/boost has them; Debian's
# libboost1.81-dev), and one long line of tokens with a long definition
# used on it. The client writes the macro-expanded text (also the
# directives-only pass and traditional mode on the large file); clang writes
# its -E -P output. Both write to /dev/null; best wall time of five runs (a
# shared machine's speed drifts by a third from run to run).
#
#   tests/bench/pp-speed.sh [build-dir]      (default: build)
#
# Not a test: it prints figures and judges nothing.
set -eu

build=${1:-build}
client=$(cd "$build/tests/tools" && pwd)/pp-client
[ -x "$client" ] || { echo "no $client; build the target pp-client first" >&2; exit 1; }
clang=$(command -v clang-14 || command -v clang || true)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/big.c" <<'PY'
import sys
unit = r'''/* unit %(n)d: a block comment
   over two lines */
#define SQR%(n)d(x) ((x) * (x))
#define MAX%(n)d(a, b) ((a) > (b) ? (a) : (b))
#define CAT%(n)d(a, b) a##b
#define STR%(n)d(x) #x
static int f%(n)d(int a, int b) // a line comment
{
  int v = SQR%(n)d(a) + MAX%(n)d(a, b) * 17 + CAT%(n)d(a, b);
  const char *s = "a string literal with \"escapes\" and some text " STR%(n)d(a + b);
#if defined(FEATURE_%(m)d) && FEATURE_%(m)d > 3
  v += 0x%(n)x + 1.5e3 + 'c';
#else
  v -= 42 + sizeof s;
#endif
  return v;
}
'''
with open(sys.argv[1], "w") as f:
    f.write("#define FEATURE_1 4\n#define FEATURE_2 2\nint ab;\n")
    for n in range(60000):
        f.write(unit % {"n": n, "m": n % 4})
PY

cat > "$work/headers.c" <<'EOF'
#include <assert.h>
#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <limits.h>
#include <locale.h>
#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <wchar.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
int main(void) { return EXIT_SUCCESS; }
EOF
# Only the system's own folders are searched: the headers that belong to a
# compiler (stddef.h, stdarg.h, limits.h) are small stand-ins written here, and the
# target's few predefined macros the C library's headers test come from a
# file of our own, so both preprocessors read exactly the same files.
mkdir "$work/std"
cat > "$work/std/stddef.h" <<'EOF'
#ifndef BENCH_STDDEF_H
#define BENCH_STDDEF_H
typedef unsigned long size_t;
typedef long ptrdiff_t;
typedef int wchar_t;
typedef unsigned int wint_t;
#define NULL ((void *)0)
#define offsetof(type, member) __builtin_offsetof(type, member)
#endif
EOF
cat > "$work/std/stdarg.h" <<'EOF'
#ifndef BENCH_STDARG_H
#define BENCH_STDARG_H
typedef __builtin_va_list __gnuc_va_list;
typedef __builtin_va_list va_list;
#define __GNUC_VA_LIST 1
#endif
EOF
cat > "$work/std/target.h" <<'EOF'
#define __x86_64__ 1
#define __LP64__ 1
#define __CHAR_BIT__ 8
#define __SIZEOF_LONG__ 8
#define __SIZEOF_POINTER__ 8
EOF
# The C library's limits.h continues into the compiler's when the compiler
# says it is one of a family; a stand-in after the system folders ends it.
mkdir "$work/after"
: > "$work/after/limits.h"
set -- -include "$work/std/target.h" -isystem "$work/std"
multiarch=/usr/include/$(uname -m)-linux-gnu
[ -d "$multiarch" ] && set -- "$@" -isystem "$multiarch"
set -- "$@" -isystem /usr/include -idirafter "$work/after"
search="$*"

# "seconds max-rss-KiB" of the best of five runs of a command.
best_of_five() {
  best=
  for _ in 1 2 3 4 5; do
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null 2> "$work/err" ||
      { cat "$work/err" >&2; echo "failed: $*" >&2; exit 1; }
    read -r t rss < "$work/time"
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then
      best=$t
      best_rss=$rss
    fi
  done
  echo "$best $best_rss"
}

report() {
  name=$1 bytes=$2
  shift 2
  set -- $(best_of_five "$@")
  mbs=$(echo "scale=1; $bytes / 1000000 / ($1 + 0.0005)" | bc -l)
  printf '%-34s %8s s %8s MB/s %8s MiB peak\n' "$name" "$1" "$mbs" "$(( $2 / 1024 ))"
}

big=$(wc -c < "$work/big.c")
echo "large generated file: $big bytes"
report "pp-client (expanded)" "$big" "$client" -std=c17 "$work/big.c"
report "pp-client -fdirectives-only --pass" "$big" "$client" -std=c17 -fdirectives-only --pass "$work/big.c"
report "pp-client -traditional" "$big" "$client" -traditional "$work/big.c"
[ -n "$clang" ] && report "clang -E -P" "$big" "$clang" -E -P -std=c17 "$work/big.c"

# The headers' bytes: every file clang reads for the second input.
hdr=0
if [ -n "$clang" ]; then
  for f in $("$clang" -M -std=c17 -nostdinc $search "$work/headers.c" | tr -d '\\' | tr ' ' '\n' | grep '\.[ch]$'); do
    hdr=$((hdr + $(wc -c < "$f")))
  done
fi
echo "system headers: $hdr bytes read by clang"
# shellcheck disable=SC2086
report "pp-client (expanded)" "$hdr" "$client" -std=c17 $search "$work/headers.c"
[ -n "$clang" ] && report "clang -E -P" "$hdr" "$clang" -E -P -std=c17 -nostdinc $search "$work/headers.c"

# Macro metaprogramming: every Boost.Preprocessor header, then repetition,
# arithmetic and enumeration built from them.
if [ -f /usr/include/boost/preprocessor.hpp ]; then
  cat > "$work/boostpp.cpp" <<'EOF'
#include <boost/preprocessor.hpp>
#define GEN(z, n, d) (BOOST_PP_MOD(BOOST_PP_MUL(n, 37), 101))
#define DM(r, d, i, e) BOOST_PP_ADD(i, e)
BOOST_PP_SEQ_FOR_EACH_I(DM, ~, BOOST_PP_REPEAT(8, GEN, ~))
#define ROW(z, n, d) int BOOST_PP_CAT(v, n) = BOOST_PP_MUL(BOOST_PP_MOD(n, 13), 7);
BOOST_PP_REPEAT(40, ROW, ~)
#define FN(z, n, d) template <BOOST_PP_ENUM_PARAMS(n, class T)> \
  void f(BOOST_PP_ENUM_BINARY_PARAMS(n, T, a));
BOOST_PP_REPEAT_FROM_TO(1, 60, FN, ~)
EOF
  bpp=0
  if [ -n "$clang" ]; then
    for f in $("$clang" -M -std=c++17 "$work/boostpp.cpp" | tr -d '\\' | tr ' ' '\n' | grep '\.[ch]pp$'); do
      bpp=$((bpp + $(wc -c < "$f")))
    done
  fi
  echo "Boost.Preprocessor program: $bpp bytes read by clang"
  report "pp-client (expanded)" "$bpp" "$client" -std=c++17 -isystem /usr/include "$work/boostpp.cpp"
  [ -n "$clang" ] && report "clang -E -P" "$bpp" "$clang" -E -P -std=c++17 "$work/boostpp.cpp"
else
  echo "Boost.Preprocessor program: skipped, no /usr/include/boost/preprocessor.hpp"
fi

# One 20 MB line of tokens, half of it the body of a definition used once.
python3 - "$work/long.c" <<'PY'
import sys
chunk = "a1 + b2 * (c3 - 0x4f) / d5, \"s\" 'c' 1.5e3 && e6 "
n = 10 * 1000 * 1000 // len(chunk)
with open(sys.argv[1], "w") as f:
    f.write("#define LONG " + chunk * n + "\n")
    f.write(chunk * n + " LONG\n")
PY
long=$(wc -c < "$work/long.c")
echo "long line: $long bytes"
report "pp-client (expanded)" "$long" "$client" -std=c17 "$work/long.c"
[ -n "$clang" ] && report "clang -E -P" "$long" "$clang" -E -P -std=c17 "$work/long.c"

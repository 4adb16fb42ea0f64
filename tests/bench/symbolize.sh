#!/bin/sh
# Speed of the backtrace reader's pc lookup against llvm-symbolizer: both
# describe the same 2,000 function addresses (a fixed sample, every frame of
# inlined calls included) of a large program built with debug information,
# in one run each; the best of three wall-clock times is printed.
#
#   tests/bench/symbolize.sh [build-dir [program]]   (default: build, its vorqxx)
#
# Not a test: it prints figures and judges nothing.
set -eu

build=${1:-build}
program=${2:-$build/vorqxx}
symbolize=$(cd "$build/tests/tools" && pwd)/symbolize
[ -x "$symbolize" ] || { echo "no $symbolize; build the target symbolize first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

nm --defined-only "$program" | awk '$2 ~ /^[Tt]$/ { print $1 }' |
  python3 -c '
import random, sys
pcs = sorted(set(line.strip() for line in sys.stdin))
r = random.Random(38)
sample = [r.choice(pcs) for _ in range(2000)]
open(sys.argv[1], "w").write("".join(p + "\n" for p in sample))
open(sys.argv[2], "w").write("".join("0x" + p + "\n" for p in sample))
' "$work/pcs" "$work/pcs-0x"

best() {
  python3 - "$@" <<'PY'
import subprocess, sys, time
command, stdin = sys.argv[2:], sys.argv[1]
times = []
for _ in range(3):
    with open(stdin, "rb") as f:
        start = time.perf_counter()
        subprocess.run(command, stdin=f, stdout=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - start)
print(f"{min(times):8.3f} s")
PY
}

echo "program: $program ($(du -h "$program" | cut -f1)), 2000 addresses"
printf "symbolize       "; best "$work/pcs" "$symbolize" "$program"
printf "llvm-symbolizer "; best "$work/pcs-0x" llvm-symbolizer --no-demangle --obj="$program"

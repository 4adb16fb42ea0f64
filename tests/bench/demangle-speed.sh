#!/bin/sh
# Names demangled per second by the demangler's filter tool and by
# llvm-cxxfilt, over the exported C++ symbols of this machine's LLVM and
# Clang libraries, each fed the whole list several times over.
#
#   tests/bench/demangle-speed.sh [build-dir] [rounds]   (default: build 5)
#
# Not a test: it prints figures and judges nothing.
set -eu

build=${1:-build}
rounds=${2:-5}
filter=$build/tests/tools/demangle-filter
[ -x "$filter" ] || { echo "no $filter; build first" >&2; exit 1; }
oracle=$(command -v llvm-cxxfilt-14 || command -v llvm-cxxfilt || true)
[ -n "$oracle" ] || { echo "llvm-cxxfilt is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for lib in /usr/lib/llvm-14/lib/libLLVM-14.so.1 /usr/lib/llvm-14/lib/libclang-cpp.so.14; do
  nm -D --defined-only --without-symbol-versions "$lib"
done | awk '{print $NF}' | grep '^_Z' | LC_ALL=C sort -u > "$work/names"
i=0
while [ "$i" -lt "$rounds" ]; do
  cat "$work/names"
  i=$((i + 1))
done > "$work/input"
count=$(wc -l < "$work/input")

# Best wall time of three runs of "$@" over the input, in seconds.
best_seconds() {
  best=
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" < "$work/input" > /dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then
      best=$t
    fi
  done
  echo "$best"
}

ours=$(best_seconds "$filter")
theirs=$(best_seconds "$oracle")
printf '%d names\n' "$count"
printf 'demangle-filter: %.3f s, %.0f names/s\n' "$ours" "$(echo "$count / $ours" | bc -l)"
printf 'llvm-cxxfilt:    %.3f s, %.0f names/s\n' "$theirs" "$(echo "$count / $theirs" | bc -l)"
printf 'ratio: %.2f\n' "$(echo "$theirs / $ours" | bc -l)"

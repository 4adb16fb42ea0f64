#!/bin/sh
# Instructions per name spent by the demangler's filter tool and by
# llvm-cxxfilt on one stream: the _Z names (exported and local) of every
# shared library installed on this machine other than libLLVM and
# libclang-cpp, each name once, counted by callgrind. Also the peak memory of
# each tool on that stream, and the wall time of a plain run.
#
#   tests/bench/demangle-speed.sh [build-dir]   (default: build)
#
# Not a test: it prints figures and judges nothing.
set -eu

build=${1:-build}
filter=$build/tests/tools/demangle-filter
[ -x "$filter" ] || { echo "no $filter; build first" >&2; exit 1; }
oracle=$(command -v llvm-cxxfilt-14 || command -v llvm-cxxfilt || true)
[ -n "$oracle" ] || { echo "llvm-cxxfilt is needed" >&2; exit 1; }
command -v valgrind > /dev/null || { echo "valgrind is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
find /usr/lib /lib /usr/local/lib /opt -name '*.so*' -type f 2>/dev/null |
  grep -v -e /libLLVM -e /libclang-cpp | LC_ALL=C sort -u > "$work/libs"
{
  xargs -d '\n' nm --without-symbol-versions < "$work/libs"
  xargs -d '\n' nm -D --without-symbol-versions < "$work/libs"
} 2>/dev/null | awk 'NF >= 2 {print $NF}' | grep '^_Z' | LC_ALL=C sort -u > "$work/input" || true
count=$(wc -l < "$work/input")
[ "$count" -gt 0 ] || { echo "no installed library has C++ names" >&2; exit 1; }

# Instructions of "$@" over the input, as callgrind counts them.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file="$work/cg.out" "$@" \
    < "$work/input" > /dev/null 2> "$work/cg.log"
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$work/cg.log"
}

# Peak resident set of "$@" over the input, in KiB.
peak_kib() {
  /usr/bin/time -f '%M' -o "$work/time" "$@" < "$work/input" > /dev/null
  cat "$work/time"
}

# Wall time of one plain run, in seconds.
seconds() {
  start=$(date +%s.%N)
  "$@" < "$work/input" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

ours=$(instructions "$filter")
theirs=$(instructions "$oracle")
printf '%d names from %d files\n' "$count" "$(wc -l < "$work/libs")"
printf 'demangle-filter: %d instructions, %.0f per name, peak %d KiB, %.3f s\n' \
  "$ours" "$(echo "$ours / $count" | bc -l)" "$(peak_kib "$filter")" "$(seconds "$filter")"
printf 'llvm-cxxfilt:    %d instructions, %.0f per name, peak %d KiB, %.3f s\n' \
  "$theirs" "$(echo "$theirs / $count" | bc -l)" "$(peak_kib "$oracle")" "$(seconds "$oracle")"
printf 'ours / reference instructions: %.3f\n' "$(echo "$ours / $theirs" | bc -l)"

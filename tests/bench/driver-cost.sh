#!/bin/sh
# Whole-process cost of the staged vorqxx on a small C++ file: instructions
# (callgrind, summed over the driver and every child it starts), wall time
# and peak resident memory (/usr/bin/time -v), for an echo-only run (-###)
# and for a compile through the stand-in siblings.
#
#   tests/bench/driver-cost.sh [build-dir]      (default: build)
#
# Needs valgrind and a time program that takes -v. Not a test: it prints figures and judges
# nothing.
set -eu

build=${1:-build}
driver=$(cd "$build/stage/bin" && pwd)/vorqxx
[ -x "$driver" ] || { echo "no staged driver at $driver; build first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time with -v is needed" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp"
printf '#include <cstdio>\nint main() { std::puts("hi"); }\n' > "$work/foo.cc"

# Runs "$@" in the work folder with a clean temporary folder.
in_work() {
  (cd "$work" && env TMPDIR="$work/tmp" "$@")
}

# Instructions of the driver and its children, summed.
instructions() {
  rm -f "$work"/callgrind.out.*
  in_work valgrind --tool=callgrind --trace-children=yes \
    --callgrind-out-file="$work/callgrind.out.%p" "$@" >/dev/null 2>&1 || true
  total=0
  for f in "$work"/callgrind.out.*; do
    n=$(sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$f")
    total=$((total + ${n:-0}))
  done
  echo "$total"
}

# Wall seconds and peak resident KiB of one run.
time_and_memory() {
  in_work /usr/bin/time -v "$@" 2>"$work/time.txt" >/dev/null || true
  wall=$(sed -n 's/.*Elapsed (wall clock) time.*: *//p' "$work/time.txt")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): *//p' "$work/time.txt")
  echo "$wall $rss"
}

report() {
  label=$1
  shift
  ir=$(instructions "$@")
  set -- $(time_and_memory "$@")
  printf '%-34s %14s instructions  %10s wall  %8s KiB peak\n' "$label" "$ir" "$1" "$2"
}

report "vorqxx -### -c foo.cc -o foo.o" "$driver" -### -c foo.cc -o foo.o
report "vorqxx -c foo.cc -o foo.o" "$driver" -c foo.cc -o foo.o

#!/bin/sh
# What a driver run costs on its own, in instructions counted by callgrind
# (whole process, dynamic loader included), and how the cost grows with the
# command line:
#   - the echo-only compile and link lines of one small file, beside the
#     same lines given to `clang++ -###` when that is installed, with the
#     peak resident memory of the driver;
#   - each kind of argument at 1,000 and at 10,000 copies, and the ratio;
#   - what one unknown option costs (the "did you mean" hint included);
#   - how many write calls the echo of 10,000 inputs makes (with strace).
#
#   tests/bench/driver-scaling.sh [build-dir] [driver]
#       (default: build, and the staged vorqxx of that build)
#
# Not a test: it prints figures and judges nothing. The large lines take a
# few minutes under callgrind.
set -eu

build=${1:-build}
driver=${2:-$(cd "$build/stage/bin" && pwd)/vorqxx}
[ -x "$driver" ] || { echo "no driver at $driver; build first" >&2; exit 1; }
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
peer=$(command -v clang++ || true)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tmp" "$work/in"
printf '#include <cstdio>\nint main() { std::puts("hi"); }\n' > "$work/hello.cc"
i=0
while [ "$i" -lt 10000 ]; do
  : > "$work/in/f$i.cc"
  i=$((i + 1))
done

# Runs "$@" in the work folder with a clean environment for the driver.
in_work() {
  (cd "$work" && env -u COMPILER_PATH -u LIBRARY_PATH -u LPATH -u VORQ_EXEC_PREFIX \
    -u MAKEFLAGS TMPDIR="$work/tmp" "$@")
}

# Instructions of one process (the driver under -### starts nothing).
instructions() {
  rm -f "$work"/callgrind.out
  in_work valgrind --tool=callgrind --callgrind-out-file="$work/callgrind.out" \
    "$@" >/dev/null 2>&1 || true
  sed -n 's/^summary: *\([0-9]*\).*/\1/p' "$work/callgrind.out"
}

peak_kib() {
  if [ -x /usr/bin/time ]; then
    in_work /usr/bin/time -v "$@" 2>"$work/time.txt" >/dev/null || true
    sed -n 's/.*Maximum resident set size (kbytes): *//p' "$work/time.txt"
  else
    echo "?"
  fi
}

millions() {
  echo "$1" | awk '{ printf "%.2f M", $1 / 1e6 }'
}

# `count` copies of a pattern, one a line, K replaced by the copy's number.
copies() {
  awk -v n="$2" -v p="$1" 'BEGIN { for (i = 0; i < n; i++) { s = p; gsub(/K/, i, s); print s } }'
}

echo "== one small file"
for line in "-### -c hello.cc" "-### hello.cc -o hello"; do
  # shellcheck disable=SC2086
  ours=$(instructions "$driver" $line)
  rss=$(peak_kib "$driver" $line)
  if [ -n "$peer" ]; then
    # shellcheck disable=SC2086
    theirs=$(instructions "$peer" $line)
    ratio=$(echo "$theirs $ours" | awk '{ printf "%.1f", $1 / $2 }')
    printf '%-24s vorqxx %12s   clang++ %12s   %6sx fewer   peak %s KiB\n' "$line" \
      "$(millions "$ours")" "$(millions "$theirs")" "$ratio" "$rss"
  else
    printf '%-24s vorqxx %12s   (no clang++)   peak %s KiB\n' "$line" "$(millions "$ours")" "$rss"
  fi
done

# One kind of argument: its fixed words, and the pattern of the repeated one.
grow() {
  label=$1
  fixed=$2
  pattern=$3
  copies "$pattern" 1000 > "$work/args.1000"
  copies "$pattern" 10000 > "$work/args.10000"
  if [ "$label" = "response-file words" ]; then
    a=$(instructions "$driver" $fixed "@$work/args.1000")
    b=$(instructions "$driver" $fixed "@$work/args.10000")
  else
    # shellcheck disable=SC2046,SC2086
    a=$(instructions "$driver" $fixed $(cat "$work/args.1000"))
    # shellcheck disable=SC2046,SC2086
    b=$(instructions "$driver" $fixed $(cat "$work/args.10000"))
  fi
  printf '%-22s %14s -> %14s   %5.1fx\n' "$label" "$(millions "$a")" "$(millions "$b")" \
    "$(echo "$b $a" | awk '{ print $1 / $2 }')"
}

echo "== growth from 1,000 to 10,000 of one kind of argument"
grow "inputs with a link" "-### -o prog" "in/fK.cc"
grow "-B" "-### -c hello.cc" "-B/nx/bK/"
grow "-D" "-### -c hello.cc" "-DMK=K"
grow "-I" "-### -c hello.cc" "-I/nx/iK"
grow "-Wl," "-### hello.cc -o hello" "-Wl,--optK"
grow "unknown options" "-### -c hello.cc" "-fno-such-thingK"
grow "response-file words" "-### -c hello.cc" "-DRK"

echo "== one unknown option (difference of 110 and 10 of them, per option)"
# shellcheck disable=SC2046
few=$(instructions "$driver" -### -c hello.cc $(copies -fno-such-thingK 10))
# shellcheck disable=SC2046
many=$(instructions "$driver" -### -c hello.cc $(copies -fno-such-thingK 110))
echo "$many $few" | awk '{ printf "%.0f instructions each\n", ($1 - $2) / 100 }'

if command -v strace >/dev/null; then
  echo "== write calls of the echo of 10,000 inputs with a link"
  # shellcheck disable=SC2046
  in_work strace -f -c -e trace=write -o "$work/strace.txt" "$driver" -### -o prog \
    $(cd "$work" && ls in/*.cc) >/dev/null 2>&1 || true
  awk '$NF == "write" { print $4 " write calls" }' "$work/strace.txt"
fi

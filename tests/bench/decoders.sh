#!/bin/sh
# Speed of the backtrace reader's zlib, Zstandard and xz decoders against
# the command-line tools on the same data, in MB of output per second: the
# tools' whole run (gzip -dc, zstd -dc, xz -dc to /dev/null, best of three)
# beside bt-decode-bench's decoding loop.
#
#   tests/bench/decoders.sh [build-dir]      (default: build)
#
# Not a test: it prints figures and judges nothing.
set -eu

build=${1:-build}
bench=$(cd "$build/tests/tools" && pwd)/bt-decode-bench
[ -x "$bench" ] || { echo "no $bench; build the target bt-decode-bench first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Contents: prose-like text, an executable of this machine, and noise with runs.
python3 - "$work" <<'PY'
import os, random, sys
work = sys.argv[1]
r = random.Random(36)
words = b"frame unit line table section debug address symbol offset range inline".split()
text = b" ".join(r.choice(words) for _ in range(4_000_000))[:24_000_000]
open(os.path.join(work, "text"), "wb").write(text)
exe = open("/usr/bin/python3", "rb").read()
open(os.path.join(work, "binary"), "wb").write((exe * (24_000_000 // len(exe) + 1))[:24_000_000])
mixed = b"".join(r.randbytes(r.randrange(1, 3000)) + bytes([r.randrange(4)]) * r.randrange(1, 3000)
                 for _ in range(8000))
open(os.path.join(work, "mixed"), "wb").write(mixed[:24_000_000])
PY

# Best wall time of three runs of a command, in seconds.
best_of_three() {
  best=
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" > /dev/null
    end=$(date +%s.%N)
    t=$(echo "$end - $start" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}

printf '%-8s %-5s %10s %10s %7s\n' content codec "tool MB/s" "ours MB/s" ratio
for content in text binary mixed; do
  raw=$work/$content
  size=$(stat -c %s "$raw")
  python3 -c "import sys, zlib; sys.stdout.buffer.write(zlib.compress(open(sys.argv[1], 'rb').read(), 6))" "$raw" > "$raw.zlib"
  gzip -6 -c "$raw" > "$raw.gz"
  zstd -q -3 -c "$raw" > "$raw.zst"
  xz -q -6 -T1 -c "$raw" > "$raw.xz"
  for codec in zlib zstd xz; do
    case $codec in
      zlib) file=$raw.zlib; tool="gzip -dc $raw.gz" ;;
      zstd) file=$raw.zst; tool="zstd -q -dc $raw.zst" ;;
      xz) file=$raw.xz; tool="xz -q -dc $raw.xz" ;;
    esac
    # shellcheck disable=SC2086
    t=$(best_of_three $tool)
    theirs=$(echo "$size / $t / 1000000" | bc -l)
    ours=$("$bench" "$codec" "$file" "$size" 2)
    printf '%-8s %-5s %10.1f %10.1f %7.2f\n' "$content" "$codec" "$theirs" "$ours" \
      "$(echo "$ours / $theirs" | bc -l)"
  done
done

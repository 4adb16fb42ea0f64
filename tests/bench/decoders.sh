#!/bin/sh
# Speed of the backtrace reader's zlib, Zstandard and xz decoders against
# the system's decoders on the same data, in MB of output per second of
# processor time (best of three), so that a busy machine slows both sides
# alike: zlib beside python3's zlib module (the system zlib, timed in its
# process around one decompress call), Zstandard and xz beside the whole
# run of zstd -dc and xz -dc to /dev/null, and bt-decode-bench's decoding
# loop on our side. The contents: prose-like text, an executable of this
# machine, noise with runs, and the three largest debug sections of the
# build's vorqxx when it has them.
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

# Best processor time of three runs of a command, in seconds.
best_of_three() {
  python3 - "$@" <<'PY'
import resource, subprocess, sys
best = None
for _ in range(3):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    best = t if best is None else min(best, t)
print(best)
PY
}

# MB/s of python3's zlib decompressing FILE to SIZE bytes, best of three.
python_zlib() {
  python3 - "$1" "$2" <<'PY'
import sys, time, zlib
data = open(sys.argv[1], "rb").read()
size = int(sys.argv[2])
best = None
for _ in range(3):
    start = time.process_time()
    zlib.decompress(data, 15, size)
    t = time.process_time() - start
    best = t if best is None else min(best, t)
print(size / best / 1e6)
PY
}

contents="text binary mixed"
for section in .debug_info .debug_line .debug_str; do
  if [ -f "$build/vorqxx" ] &&
     objcopy --dump-section "$section=$work/vorqxx$section" "$build/vorqxx" "$work/scratch" 2>/dev/null &&
     [ -s "$work/vorqxx$section" ]; then
    contents="$contents vorqxx$section"
  fi
done

printf '%-18s %-5s %10s %10s %7s\n' content codec "tool MB/s" "ours MB/s" ratio
for content in $contents; do
  raw=$work/$content
  size=$(stat -c %s "$raw")
  python3 -c "import sys, zlib; sys.stdout.buffer.write(zlib.compress(open(sys.argv[1], 'rb').read(), 6))" "$raw" > "$raw.zlib"
  zstd -q -3 -c "$raw" > "$raw.zst"
  xz -q -6 -T1 -c "$raw" > "$raw.xz"
  for codec in zlib zstd xz; do
    case $codec in
      zlib) file=$raw.zlib ;;
      zstd) file=$raw.zst; tool="zstd -q -dc $raw.zst" ;;
      xz) file=$raw.xz; tool="xz -q -dc $raw.xz" ;;
    esac
    if [ "$codec" = zlib ]; then
      theirs=$(python_zlib "$file" "$size")
    else
      # shellcheck disable=SC2086
      t=$(best_of_three $tool)
      theirs=$(echo "$size / $t / 1000000" | bc -l)
    fi
    ours=$("$bench" "$codec" "$file" "$size" 2)
    printf '%-18s %-5s %10.1f %10.1f %7.2f\n' "$content" "$codec" "$theirs" "$ours" \
      "$(echo "$ours / $theirs" | bc -l)"
  done
done

#!/bin/sh
# Runs one fuzz target for a fixed number of inputs from a fixed
# seed, starting from a fresh seed corpus; fails when the target finds a
# crash, a leak or undefined behaviour. Options after RUNS go to the fuzzer
# and override the ones given here.
#   run-fuzz.sh TARGET-BINARY inflate|zstd|xz|elf|pp RUNS [OPTION...]
set -eu
binary=$1
kind=$2
runs=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$(dirname "$0")/make-seeds.py" "$kind" "$work/corpus"
cd "$work"
"$binary" -seed=1 -runs="$runs" -max_len=8192 -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 "$@" corpus

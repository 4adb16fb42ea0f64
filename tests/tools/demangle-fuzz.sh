#!/bin/sh
# Runs the demangler's fuzz target for a fixed number of inputs from a fixed
# seed, starting from the seed names (one per line in the seed file).
#
#   demangle-fuzz.sh FUZZER SEEDS RUNS
set -eu
fuzzer=$1
seeds=$2
runs=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
n=0
while IFS= read -r line; do
  n=$((n + 1))
  # The first byte picks the options.
  printf '%s%s' "$(printf "\\$(printf '%03o' $((n % 8 + 48)))")" "$line" > "$work/corpus/seed$n"
done < "$seeds"
status=0
"$fuzzer" -seed=1 -runs="$runs" -max_len=1100 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 "$work/corpus" > "$work/log" 2>&1 || status=$?
tail -n 30 "$work/log"
exit "$status"

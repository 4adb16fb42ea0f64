#!/bin/sh
# Runs every SARIF log the diagnostics tests kept through the two outside
# checkers: the 2.1.0 JSON schema with format checking (ajv, ajv-formats)
# and the SARIF multitool's validate. Any error from either fails; a warning
# or a note of the multitool does not. Exits 77 (skipped) when the checkers
# are not installed (.ci/run installs them and names their folder in
# VORQ_SARIF_TOOLS, which takes the place of TOOLS_DIR).
# Usage: sarif-oracles.sh TOOLS_DIR SCHEMA LOG_DIR
set -u
tools=${VORQ_SARIF_TOOLS:-$1} schema=$2 logs=$3
here=$(dirname "$0")
multitool=$tools/node_modules/.bin/sarif-multitool-linux
if ! command -v node >/dev/null 2>&1 || [ ! -d "$tools/node_modules/ajv-formats" ] ||
   [ ! -x "$multitool" ]; then
  echo "skipped: the SARIF checkers are not installed in $tools"
  exit 77
fi
set -- "$logs"/*.sarif
if [ ! -e "$1" ]; then
  echo "no SARIF logs in $logs"
  exit 1
fi
status=0
node "$here/sarif-schema-check.js" "$tools" "$schema" "$@" || status=1

out=$(mktemp -d) || exit 1
trap 'rm -rf "$out"' EXIT
# The multitool's report lists every finding as "FILE(LINE,COL): LEVEL RULE: ...".
# The tool needs no locale data for this; without the invariant mode it would
# need the ICU libraries installed.
DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_SYSTEM_GLOBALIZATION_INVARIANT=1 "$multitool" validate "$@" -o "$out/report.sarif" \
  >"$out/report.txt" 2>&1
errors=$(grep -E '^[^ ].*: error [A-Z]+[0-9]+: ' "$out/report.txt")
if [ -n "$errors" ] || ! grep -q 'Analysis completed successfully' "$out/report.txt"; then
  echo "multitool validate:"
  cat "$out/report.txt"
  status=1
fi
echo "$# logs checked by the multitool"
exit $status

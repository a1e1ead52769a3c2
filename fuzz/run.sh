#!/usr/bin/env bash
# Runs fuzz targets, each for SECONDS (default 15), from its seed corpus in fuzz/corpus/.
# New inputs go to a scratch folder that is thrown away; a finding (crash, sanitizer
# report, failed property, time-out, leak) is kept in build/fuzz/findings/ and makes the
# script fail. Build first: cmake --preset fuzz && cmake --build --preset fuzz.
#   fuzz/run.sh [SECONDS [TARGET...]]   targets by corpus name, e.g. sbep_requests
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-15}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  for corpus in fuzz/corpus/*/; do
    targets+=("$(basename "$corpus")")
  done
fi
bin=build/fuzz/fuzz
findings=build/fuzz/findings
mkdir -p "$findings"

status=0
for name in "${targets[@]}"; do
  scratch=$(mktemp -d)
  log="$findings/$name.log"
  if "$bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/$name-" "$scratch" \
      "fuzz/corpus/$name" >"$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$')
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)
    echo "fuzz_$name: ${seconds} s, $runs executions, $coverage, no finding"
  else
    echo "fuzz_$name: FINDING (log $log)"
    grep -E 'property failed|runtime error|ERROR|SUMMARY|Test unit written' "$log" | head -n 10
    status=1
  fi
  rm -rf "$scratch"
done
exit $status

#!/usr/bin/env bash
# Builds the fuzz targets and runs each for SECONDS (default 30) on a seed
# corpus made by the project's code. Exits non-zero on any finding; the
# failing input is left in build-fuzz/findings/.
#
#   fuzz/run.sh [SECONDS] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
jobs=${2:-1}

cmake --workflow --preset fuzz
build=build-fuzz
rm -rf "$build/corpus" "$build/findings"
"$build/fuzz/make_fuzz_corpus" "$build/corpus"
mkdir -p "$build/findings"

for target in slot_image range_walk disk_check; do
  echo "== fuzzing ${target} for ${seconds}s with ${jobs} job(s)"
  mkdir -p "$build/logs/$target"
  (cd "$build/logs/$target" &&
    "../../fuzz/${target}_fuzz" -max_total_time="$seconds" \
      -jobs="$jobs" -workers="$jobs" -print_final_stats=1 \
      -artifact_prefix="../../findings/" "../../corpus/$target" \
      > run.log 2>&1) || {
    cat "$build/logs/$target"/*.log | tail -n 60
    echo "fuzzing ${target} found a failure; see $build/findings/" >&2
    exit 1
  }
  runs=$(cat "$build/logs/$target"/*.log |
         sed -n 's/^stat::number_of_executed_units: *//p' |
         awk '{s += $1} END {print s + 0}')
  echo "== ${target}: ${runs} executions, no finding"
done

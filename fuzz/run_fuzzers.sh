#!/usr/bin/env bash
# Runs every fuzz target for a bounded time: its seed corpus from corpus/<target>/ is read, new
# inputs go to a scratch corpus in the build folder, a crash leaves its input there and fails.
# Usage: run_fuzzers.sh <build folder> <seconds per target>
set -euo pipefail
build=$1
seconds=$2
seeds="$(cd "$(dirname "$0")" && pwd)/corpus"
failed=0
for fuzzer in "$build"/fuzz/fuzz_*; do
  [[ -x $fuzzer && -f $fuzzer ]] || continue
  target=$(basename "$fuzzer")
  target=${target#fuzz_}
  work="$build/fuzz/runs/$target"
  mkdir -p "$work/corpus"
  if "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
       -artifact_prefix="$work/" "$work/corpus" "$seeds/$target" >"$work/log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$work/log" | grep -o '[0-9]*$')
    echo "fuzz $target: clean, $runs inputs in ${seconds}s"
  else
    echo "fuzz $target: FAILED, input and log in $work"
    tail -n 40 "$work/log"
    failed=1
  fi
done
exit $failed

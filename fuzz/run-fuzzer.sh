#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time.
# Usage: run-fuzzer.sh FUZZER SECONDS WORKDIR SEED_DIR...
# WORKDIR keeps the growing corpus (WORKDIR/corpus), the inputs that failed
# (WORKDIR/failures) and the log of the last run (WORKDIR/last-run.log).
# Exits 1 after printing the command that reproduces a failure.
set -uo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 FUZZER SECONDS WORKDIR [SEED_DIR...]" >&2
  exit 2
fi
fuzzer=$1 seconds=$2 work=$3
shift 3
name=$(basename "$fuzzer")
seeds=()
for dir in "$@"; do [ -d "$dir" ] && seeds+=("$dir"); done
mkdir -p "$work/corpus" "$work/failures"
log=$work/last-run.log

# Inputs that once failed run first, as a regression check.
for old in "$work"/failures/*; do
  [ -f "$old" ] || continue
  if ! "$fuzzer" -timeout=10 -rss_limit_mb=2048 "$old" >"$log" 2>&1; then
    tail -40 "$log"
    echo "$name: an earlier failure still fails; reproduce with: $fuzzer $old" >&2
    exit 1
  fi
done

"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/failures/" "$work/corpus" "${seeds[@]}" >"$log" 2>&1
status=$?
if [ $status -ne 0 ]; then
  tail -40 "$log"
  reproducer=$(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log" | tail -1)
  if [ -n "$reproducer" ]; then
    echo "$name: found a failure; reproduce with: $fuzzer $reproducer" >&2
  else
    echo "$name: exited with status $status and wrote no reproducer; see $log" >&2
  fi
  exit 1
fi
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "$name: ${runs:-?} inputs in ${seconds} s, corpus of $(ls "$work/corpus" | wc -l), no failure"

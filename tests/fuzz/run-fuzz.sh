#!/usr/bin/env bash
# Builds the fuzz preset and runs the text routines' fuzz target for a bounded
# time. Usage: tests/fuzz/run-fuzz.sh [seconds, default 30]
# Environment: TAVREL_FUZZ_BUILD (build directory, default build/fuzz),
# TAVREL_FUZZ_JOBS (parallel fuzzing processes, default 1).
set -euo pipefail
seconds=${1:-30}
case "$seconds" in ''|*[!0-9]*) echo "usage: $0 [seconds]" >&2; exit 2 ;; esac
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TAVREL_FUZZ_BUILD:-$root/build/fuzz}
jobs=${TAVREL_FUZZ_JOBS:-1}
cmake --preset fuzz -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target text_routines_fuzz -j8
build=$(cd "$build" && pwd)
# The corpus grows in the build tree between runs; the seeds start it off.
corpus="$build/fuzz-corpus"
mkdir -p "$corpus"
seeds="$root/tests/fuzz/seeds"
args=(-max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
      -artifact_prefix="$build/fuzz-")
if [ "$jobs" -gt 1 ]; then args+=(-jobs="$jobs" -workers="$jobs"); fi
# A bounded run: 'timeout' backs up libFuzzer's own time limit. Parallel
# jobs write their logs (fuzz-N.log) into the working directory: the build tree.
cd "$build"
timeout --kill-after=10 $((seconds + 60)) "$build/tests/fuzz/text_routines_fuzz" "${args[@]}" "$corpus" "$seeds"

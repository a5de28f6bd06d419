#!/usr/bin/env bash
# Runs the captcha round-trip benchmark on the local site with the build that
# this machine can execute (see scripts/common.sh). Usage: run-captcha-bench.sh [rounds]
set -uo pipefail
source "$(dirname "$0")/../../scripts/common.sh"
cd "$ROOT"
preset=$(tavrel_test_preset)
cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" --target tavrel tavrel_marked captcha_round_trip_bench >/dev/null || exit 1
build="$ROOT/build/$preset"
booking=$(sed -n 's/^TAVREL_BOOKING_HOST:[A-Z]*=//p' "$build/CMakeCache.txt")
landing=$(sed -n 's/^TAVREL_LANDING_HOST:[A-Z]*=//p' "$build/CMakeCache.txt")
winpath() { echo "Z:$1" | tr / '\\'; }
# The bench has a Wine prefix of its own whose URL cache is emptied before each
# run: every captcha request leaves a cache entry and its file (the request
# asks for one), and the internet library's work on each request grows with
# the cache, so runs on caches of different sizes would not compare.
export WINEPREFIX="$build/wineprefix-bench"
wineserver -k 2>/dev/null
rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Local/Microsoft/Windows/INetCache
trap 'bash tests/site/site-ctl stop "$build/bench-site" >/dev/null; wineserver -k 2>/dev/null; tavrel_stop_xvfb' EXIT
bash tests/site/site-ctl start "$booking" "$landing" "$build/bench-site" || exit 1
tavrel_start_xvfb
TAVREL_WINE_TIMEOUT=600 "$ROOT/cmake/wine-run" "$build/tests/captcha_round_trip_bench.exe" \
  "$(winpath "$build/app/tavrel.exe")" "$(winpath "$build/tests/tavrel_marked.exe")" "$booking" "${1:-15}"

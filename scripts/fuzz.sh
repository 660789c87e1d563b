#!/usr/bin/env bash
# Fuzzes the saved-state loader for a while (default 60 s) from freshly written
# seed songs. Builds the fuzzer in the asan-ubsan tree (clang). A crash, a
# sanitizer report, a hang or a sample that is not finite fails the run and
# leaves the input that caused it in build/asan-ubsan/fuzz-run/.
#
# Usage: scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
QVT_PRESET=asan-ubsan scripts/build.sh --target QuorviToneStateFuzzer QuorviToneStateSeeds

bin=build/asan-ubsan/fuzz
run=build/asan-ubsan/fuzz-run
rm -rf "$run"
mkdir -p "$run/corpus"
"$bin/QuorviToneStateSeeds" "$run/seeds"

# One input may take a few hundred milliseconds; ten seconds is a hang.
if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$bin/QuorviToneStateFuzzer" -max_total_time="$seconds" -timeout=10 -max_len=8192 \
        -detect_leaks=0 -artifact_prefix="$run/" "$run/corpus" "$run/seeds" >"$run/fuzz.log" 2>&1; then
    grep -v "JUCE Assertion" "$run/fuzz.log" | tail -n 80 >&2
    echo "fuzz: FAILED; the input is in $run/ (replay: $bin/QuorviToneStateFuzzer <file>)" >&2
    exit 1
fi
grep -E "^Done|DONE" "$run/fuzz.log" | tail -n 1

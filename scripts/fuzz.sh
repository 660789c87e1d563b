#!/usr/bin/env bash
# Fuzzes the saved-state loader, the chord-chart reader and the MIDI-file
# input one after another, each from freshly written seeds for the given
# number of seconds: the time is per target, and the default of 20 keeps the
# three to about a minute on a CI machine of two cores. Builds the fuzzers in
# the fuzz tree (clang, address and undefined-behaviour checking, coverage on
# our own code only). A crash, a sanitizer report, a hang, a broken plan or a
# sample that is not finite fails the run and leaves the input that caused it
# in build/fuzz/fuzz-run/<state|chart|midi>/.
#
# With more than one worker each target runs in libFuzzer's fork mode on that
# many processes, for the same wall time; ten minutes a target on four cores:
#   scripts/fuzz.sh 600 4
#
# Usage: scripts/fuzz.sh [seconds per target] [workers]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-20}
workers=${2:-1}
QVT_PRESET=fuzz scripts/build.sh --target QuorviToneStateFuzzer QuorviToneStateSeeds \
    QuorviToneChartFuzzer QuorviToneMidiFuzzer QuorviToneRenderSeeds

bin=build/fuzz/fuzz
run=build/fuzz/fuzz-run
rm -rf "$run"
mkdir -p "$run/state/corpus" "$run/chart/corpus" "$run/midi/corpus"
"$bin/QuorviToneStateSeeds" "$run/state/seeds"
"$bin/QuorviToneRenderSeeds" "$run/chart/seeds" "$run/midi/seeds"

# Fork mode lets hangs and running out of memory pass unless told otherwise.
parallel=()
if ((workers > 1)); then
    parallel=(-fork="$workers" -ignore_timeouts=0 -ignore_ooms=0)
fi

# Usage: fuzz <target> <fuzzer> [libFuzzer options]
fuzz()
{
    local target=$1 fuzzer=$2
    shift 2
    local dir=$run/$target
    if ! UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$bin/$fuzzer" -max_total_time="$seconds" "${parallel[@]}" "$@" \
            -artifact_prefix="$dir/" "$dir/corpus" "$dir/seeds" >"$dir/fuzz.log" 2>&1; then
        grep -v "JUCE Assertion" "$dir/fuzz.log" | tail -n 80 >&2
        echo "fuzz: $target FAILED; the input is in $dir/ (replay: $bin/$fuzzer <file>)" >&2
        exit 1
    fi
    # libFuzzer's total: "Done N runs", or in fork mode its last "#N:" line.
    echo "fuzz: $target: $(grep -E '^Done|^#[0-9]+: ' "$dir/fuzz.log" | tail -n 1)"
}

# One state may take a few hundred milliseconds; ten seconds is a hang. The
# framework's singletons outlive a run, so leaks are not looked for where the
# processor is.
fuzz state QuorviToneStateFuzzer -timeout=10 -max_len=8192 -detect_leaks=0

# A chart takes microseconds. Longer ones only slow the search: the bar limit
# itself lies beyond this size and is left to the tests.
fuzz chart QuorviToneChartFuzzer -timeout=5 -max_len=8192

# A file's first blocks take milliseconds, whatever its length.
fuzz midi QuorviToneMidiFuzzer -timeout=10 -max_len=8192 -detect_leaks=0

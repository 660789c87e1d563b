#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=${QVT_JOBS:-$(nproc)}
# Every tree below fails on a warning in our own code.
export QVT_WARNINGS_AS_ERRORS=ON

scripts/build.sh
ctest --preset release -j "$jobs"

# The same suite again with address and undefined-behaviour checking.
QVT_PRESET=asan-ubsan scripts/build.sh --target QuorviToneTests QuorviToneCoreTests QuorviToneThreadTests
ctest --preset asan-ubsan -j "$jobs"

# A minute of fuzzing, in a tree of its own that reuses the framework objects
# just compiled: twenty seconds each for the saved state, the chord charts and
# the MIDI files.
scripts/fuzz.sh 20

# The message and audio threads at once under ThreadSanitizer: only the thread
# test and the framework are built in that tree.
QVT_PRESET=tsan scripts/build.sh --target QuorviToneThreadTests
ctest --preset tsan -R '^QuorviToneThreadTests$'

#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=${QVT_JOBS:-$(nproc)}

scripts/build.sh
ctest --preset release -j "$jobs"

# The same suite again with address and undefined-behaviour checking.
QVT_PRESET=asan-ubsan scripts/build.sh --target QuorviToneTests
ctest --preset asan-ubsan -j "$jobs"

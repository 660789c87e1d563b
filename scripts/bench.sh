#!/usr/bin/env bash
# Builds the benchmarks in the release tree and runs them; arguments go to the benchmark binary.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh --target QuorviToneBench
exec build/release/bench/QuorviToneBench "$@"

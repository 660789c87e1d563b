#!/usr/bin/env bash
# Configures and builds one preset (default: release). Extra arguments go to the build.
set -euo pipefail
cd "$(dirname "$0")/.."

# Let clones in other folders share ccache's entries for the framework modules.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

preset=${QVT_PRESET:-release}
jobs=${QVT_JOBS:-$(nproc)}

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$jobs" "$@"

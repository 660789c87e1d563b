#!/usr/bin/env bash
# Configures and builds one preset (default: release). Extra arguments go to the build.
set -euo pipefail
cd "$(dirname "$0")/.."

# Let clones in other folders share ccache's entries for the framework modules.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$PWD}
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-true}

preset=${QVT_PRESET:-release}
jobs=${QVT_JOBS:-$(nproc)}

# QVT_WARNINGS_AS_ERRORS=ON fails the build on a warning in our own code, as
# scripts/test.sh does; unset, the tree builds with warnings left as warnings.
cmake --preset "$preset" -DQVT_WARNINGS_AS_ERRORS="${QVT_WARNINGS_AS_ERRORS:-OFF}" >/dev/null
cmake --build --preset "$preset" -j "$jobs" "$@"

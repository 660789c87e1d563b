#!/usr/bin/env bash
# Installs what is missing, builds the standalone instrument and starts it.
# Without a display it starts a virtual one, so the window still opens.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
scripts/build.sh --target QuorviTone_Standalone

app="build/release/QuorviTone_artefacts/RelWithDebInfo/Standalone/Quorvi-Tone"

if [[ -z "${DISPLAY:-}" ]]; then
    echo "run: no display, starting the instrument under Xvfb"
    exec xvfb-run -a -s "-screen 0 1600x1000x24" "$app" "$@"
fi
exec "$app" "$@"

#!/usr/bin/env bash
# Starts the standalone instrument on a virtual display and waits for its window.
set -euo pipefail

app=$1
title=${2:-Quorvi-Tone}
export HOME=$(mktemp -d)   # keeps the test's settings file away from the user's
trap 'rm -rf "$HOME"' EXIT

xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    app=$1; title=$2
    "$app" >"$HOME/app.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do
        if xwininfo -root -tree 2>/dev/null | grep -Fq "\"$title\""; then
            kill "$pid"; wait "$pid" 2>/dev/null || true
            echo "window \"$title\" is open"
            exit 0
        fi
        kill -0 "$pid" 2>/dev/null || { echo "FAIL: the app exited early" >&2; cat "$HOME/app.log" >&2; exit 1; }
        sleep 0.2
    done
    kill "$pid" 2>/dev/null || true
    echo "FAIL: no window \"$title\" after 20 s" >&2
    exit 1
' _ "$app" "$title"

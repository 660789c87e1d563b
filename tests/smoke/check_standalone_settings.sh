#!/usr/bin/env bash
# Starts the standalone instrument on a virtual display, ends it with a
# signal (INT, as a terminal's Ctrl-C sends, unless told otherwise; TERM as a
# session's end or `kill` sends) and checks the settings file it leaves
# behind: its place and name, its XML form and the keys the holder keeps. A
# second start reads the file back and must keep every key and the song; a
# third changes the song on the panel before the signal, and the file must
# hold the change.
#
#   check_standalone_settings.sh APP [NAME] [INT|TERM]
set -euo pipefail

app=$1
name=${2:-Quorvi-Tone}
signal=${3:-INT}
export HOME=$(mktemp -d)   # keeps the test's settings file away from the user's
export XDG_CONFIG_HOME=$HOME/.config
trap 'rm -rf "$HOME"' EXIT
settings="$HOME/.config/$name.settings"

# run_once [--change]: one start, ended by the signal. With --change the
# speaker switch on the panel is clicked first (the window draws its own
# title bar, 26 pixels, and a one-pixel border around the panel).
run_once() {
    xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
        app=$1; title=$2; signal=$3; change=$4
        source "$5"
        "$app" >>"$HOME/app.log" 2>&1 &
        pid=$!
        for _ in $(seq 1 100); do
            if xwininfo -root -tree 2>/dev/null | grep -Fq "\"$title\""; then
                if [[ $change == --change ]]; then
                    window=$(window_of "$title") || { echo "FAIL: no window \"$title\"" >&2; kill -9 "$pid"; exit 1; }
                    # The window is listed before its panel is laid out, and the
                    # click and the signal reach the app by two ways that race:
                    # a pause on each side lets the click land and be handled.
                    sleep 0.5
                    xdotool mousemove --window "$window" 742 82 click 1
                    sleep 0.5
                fi
                kill -"$signal" "$pid"
                for _ in $(seq 1 100); do
                    kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; exit 0; }
                    sleep 0.1
                done
                echo "FAIL: still running 10 s after SIG$signal" >&2
                kill -9 "$pid"; exit 1
            fi
            kill -0 "$pid" 2>/dev/null || { echo "FAIL: the app exited early" >&2; cat "$HOME/app.log" >&2; exit 1; }
            sleep 0.2
        done
        kill -9 "$pid" 2>/dev/null || true
        echo "FAIL: no window \"$title\" after 20 s" >&2
        exit 1
    ' _ "$app" "$name" "$signal" "${1:-}" "$(cd "$(dirname "$0")" && pwd)/x_windows.sh"
}

check_file() {
    [[ -f "$settings" ]] || { echo "FAIL: no settings file at $settings after SIG$signal" >&2; find "$HOME" -name "*.settings" >&2; exit 1; }
    head -c 200 "$settings" | grep -q "<PROPERTIES" || { echo "FAIL: the settings file is not XML" >&2; head -c 200 "$settings" >&2; exit 1; }
    for key in audioSetup shouldMuteInput filterState windowX windowY; do
        grep -q "name=\"$key\"" "$settings" || { echo "FAIL: no \"$key\" in the settings file ($1)" >&2; cat "$settings" >&2; exit 1; }
    done
    # The saved song is the processor's state, base64-encoded, never empty.
    grep -Eq 'name="filterState" val="[^"]{100,}"' "$settings" || { echo "FAIL: empty \"filterState\" ($1)" >&2; exit 1; }
}

song() { grep -o 'name="filterState" val="[^"]*"' "$1"; }

run_once
check_file "first run"
cp "$settings" "$HOME/first.settings"

run_once
check_file "second run"
grep -Fq "$(song "$HOME/first.settings")" "$settings" || { echo "FAIL: the second run did not keep the song it started with" >&2; exit 1; }

run_once --change
check_file "third run"
[[ $(song "$settings") != "$(song "$HOME/first.settings")" ]] \
    || { echo "FAIL: the song changed on the panel was not kept through SIG$signal" >&2; exit 1; }
echo "settings file $settings keeps its keys and the song through SIG$signal"

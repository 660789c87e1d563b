#!/usr/bin/env bash
# Drives the standalone's Options menu on a virtual display, through the
# framework's own file choosers (no desktop chooser is installed there), and
# checks the song files it writes and reads:
#   - a first save offers Song.qvtsong in the documents folder;
#   - a reset asks first: Cancel keeps the song, Reset erases it;
#   - saving over a file asks first;
#   - a song file without the extension, as the application saved them at
#     first, loads, and saving it again offers its name with the extension.
# A changed song is told from another by its bytes: a file holds exactly the
# saved state, which depends on nothing but the song.
#
#   check_standalone_song_files.sh APP [NAME]
set -euo pipefail

# The whole test runs on one virtual display, which outlives the two starts of the app.
if [[ -z ${QVT_SONG_FILES_DISPLAY:-} ]]; then
    exec env QVT_SONG_FILES_DISPLAY=1 xvfb-run -a -s "-screen 0 1280x900x24" "$0" "$@"
fi

app=$1
title=${2:-Quorvi-Tone}
export HOME=$(mktemp -d)   # keeps the test's settings and songs away from the user's
export XDG_CONFIG_HOME=$HOME/.config
mkdir -p "$XDG_CONFIG_HOME" "$HOME/Documents"
songs=$HOME/Documents
started=()
cleanup() {
    local i
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do kill "${started[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$HOME"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    ls -l "$songs" >&2
    tail -n 20 "$HOME/app.log" >&2 2>/dev/null || true
    exit 1
}

source "$(dirname "$0")/x_windows.sh"

start_app() {
    "$app" >>"$HOME/app.log" 2>&1 &
    app_pid=$!
    started+=("$app_pid")
    window=$(window_of "$title") || fail "no window \"$title\""
    xdotool windowfocus --sync "$window"
}

stop_app() {
    kill "$app_pid"
    for _ in $(seq 1 100); do
        kill -0 "$app_pid" 2>/dev/null || return 0
        sleep 0.1
    done
    fail "the app did not end"
}

# The speaker switch on the panel: the window draws its own title bar, 26
# pixels, and a one-pixel border around the panel.
change_song() { xdotool mousemove --window "$window" 742 82 click 1; }

# choose ENTRY: opens the Options menu and clicks its entry 1 to 4 (audio
# settings; save, load; reset), 22 pixels each, a separator of 10 after the
# first and the third. A menu takes no click in its first quarter of a
# second (it would be the press that opened it), and judges it a little later.
choose() {
    local tops=(0 13 45 67 99)
    xdotool mousemove --window "$window" 30 14 click 1
    local menu
    menu=$(window_of menu) || fail "the Options menu did not open"
    xdotool mousemove --window "$menu" 60 "${tops[$1]}" sleep 0.5 click 1
    wait_until_closed menu
}

# answer TITLE KEY: the dialog of that title (a pattern) must open; KEY answers it.
answer() {
    local dialog
    dialog=$(window_of "$1") || fail "no dialog \"$1\""
    xdotool windowfocus --sync "$dialog" key "$2"
    wait_until_closed "$1"
}

same() { cmp -s "$1" "$2"; }

start_app
change_song
choose 2
answer "Save current state" Return
[[ -f $songs/Song.qvtsong ]] || fail "the first save did not write Documents/Song.qvtsong"
cp "$songs/Song.qvtsong" "$HOME/changed"

choose 4
answer "Reset to default state" Escape
choose 2
answer "Save current state" Return
answer "Replace the file[?]" Return
same "$songs/Song.qvtsong" "$HOME/changed" || fail "Cancel on the reset question did not keep the song"

choose 4
answer "Reset to default state" Return
choose 2
answer "Save current state" Return
answer "Replace the file[?]" Escape
same "$songs/Song.qvtsong" "$HOME/changed" || fail "Cancel on the replace question wrote the file"
choose 2
answer "Save current state" Return
answer "Replace the file[?]" Return
same "$songs/Song.qvtsong" "$HOME/changed" && fail "Reset on the reset question did not erase the song"
stop_app

# A song saved under a bare name, remembered as the last one used.
cp "$HOME/changed" "$songs/Old song"
cat >"$XDG_CONFIG_HOME/$title.settings" <<END
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="lastStateFile" val="$songs/Old song"/>
</PROPERTIES>
END
start_app
choose 3
answer "Load a saved state" Return
choose 2
answer "Save current state" Return
[[ -f "$songs/Old song.qvtsong" ]] || fail "saving after loading \"Old song\" did not offer \"Old song.qvtsong\""
same "$songs/Old song.qvtsong" "$HOME/changed" || fail "\"Old song\", without the extension, did not load"
stop_app
echo "song files: Song.qvtsong offered, reset and replace asked, a file without the extension loaded"

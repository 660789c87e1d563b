#!/usr/bin/env bash
# Starts the standalone on a virtual display and reads its window's icon as
# a task bar does (the _NET_WM_ICON property): it must be there, square, of a
# task bar's size, and pixel for pixel the instrument's drawing, not a
# framework default. The window's class must be the one the desktop entry's
# StartupWMClass names, so that the task bar shows the window under the
# entry.
#
#   check_window_icon.sh APP ICON_WRITER DESKTOP_ENTRY
set -euo pipefail
source "$(dirname "$0")/lib.sh"

app=$1
icon_writer=$2
desktop_entry=$3
export HOME=$(mktemp -d)   # keeps the test's settings file away from the user's
trap 'rm -rf "$HOME"' EXIT

wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_entry")
[[ -n $wm_class ]] || fail "$desktop_entry names no StartupWMClass"

# On the virtual display: wait for the window and its icon, then copy out
# the icon's numbers and the window's class.
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
    app=$1; out=$2
    "$app" >"$out/app.log" 2>&1 &
    pid=$!
    trap "kill $pid 2>/dev/null; wait $pid 2>/dev/null || true" EXIT
    seen=0
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || { echo "FAIL: the app exited early" >&2; cat "$out/app.log" >&2; exit 1; }
        for window in $(xwininfo -root -tree 2>/dev/null | awk "/\"Quorvi-Tone\"/ { print \$1 }"); do
            seen=1
            if xprop -id "$window" -notype -f _NET_WM_ICON 32c " \$0+\n" _NET_WM_ICON 2>/dev/null \
                | sed -n "s/^_NET_WM_ICON //p" >"$out/icon.txt" && [[ -s $out/icon.txt ]]; then
                xprop -id "$window" -notype WM_CLASS >"$out/class.txt"
                exit 0
            fi
        done
        sleep 0.2
    done
    if ((seen)); then
        echo "FAIL: the window has no icon after 20 s" >&2
    else
        echo "FAIL: no window after 20 s" >&2
    fi
    exit 1
' _ "$app" "$HOME"

read -r width height < <(head -c 100 "$HOME/icon.txt" | tr -d ',' | awk '{ print $1, $2 }')
[[ $width == "$height" ]] || problem "the window's icon is ${width}x$height, not square"
((width >= 48)) || problem "the window's icon is only ${width}x$height"

"$icon_writer" --net-wm-icon "$width" >"$HOME/drawn.txt" || fail "$icon_writer cannot draw the icon"
cmp -s "$HOME/icon.txt" "$HOME/drawn.txt" || problem "the window's ${width}x$height icon is not the instrument's drawing"

# WM_CLASS = "instance", "class"
class=$(sed -n 's/^WM_CLASS = "[^"]*", "\([^"]*\)"$/\1/p' "$HOME/class.txt")
[[ $class == "$wm_class" ]] || problem "the window's class is '$class', the desktop entry's StartupWMClass '$wm_class'"

finish "window icon OK: ${width}x$height, the instrument's own; class $class"

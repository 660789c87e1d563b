#!/usr/bin/env bash
# Starts the standalone instrument on a virtual display with a settings file
# that points its audio at a private JACK server (dummy back end), and checks
# that it joins the server with its two outputs, connects them to the server's
# playback ports and keeps running in the graph, delivering clean audio. At
# the end it sends the app SIGTERM, as a session's end does: the settings file
# must then hold the song and still the device setup.
#
# With --play-key it also holds the computer key Q (middle C, the lowest key
# of the solo zone) on the window, as a player would, and checks that the note
# comes out. The framework gives a JACK device no MIDI, and the MIDI inputs
# stay closed until the player picks one, so the panel's computer keyboard is
# the only way in without a person.
#
# With --play-key-after-options it first opens the Options menu and dismisses
# it with Escape, opens the audio settings and closes them, and saves the song,
# and only then holds Q: the keys must play whatever was opened last.
#
#   check_standalone_in_jack.sh APP CHECK_TOOL [--play-key | --play-key-after-options]
set -euo pipefail

app=$1
check_recording=$2
play_key=${3:-}
client=Quorvi-Tone
record_seconds=3
middle_c_hz=261.63

source "$(dirname "$0")/jack_session.sh"

# The holder reads its device setup from ~/.config/<name>.settings; a home of
# the test's own keeps the user's settings out of it and it out of theirs.
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config
mkdir -p "$XDG_CONFIG_HOME"
settings=$XDG_CONFIG_HOME/$client.settings
cat >"$settings" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="$jack_rate" audioDeviceBufferSize="$jack_period"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="1"/>
</PROPERTIES>
EOF

start_jack

# The app's own id is remembered after the virtual display's, so the cleanup
# ends the app first and xvfb-run then takes its display down by itself.
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '"$1" & echo $! >"$2"; echo "$DISPLAY $XAUTHORITY" >"$3"; wait' \
    _ "$app" "$work/app.pid" "$work/display" >"$work/app.log" 2>&1 &
remember_wrapper $!
for _ in $(seq 1 50); do [[ -s $work/app.pid ]] && break; sleep 0.1; done
[[ -s $work/app.pid ]] || fail "the virtual display did not start the app"
remember "$(cat "$work/app.pid")"
wait_for_port "$client:out_2" 20

# jack_lsp -c lists every port with its connections indented below it.
connected_to() {
    jack_lsp -c | awk -v port="$1" '/^[^ ]/ { here = ($0 == port) } /^   / && here { sub(/^   /, ""); print }'
}
for channel in 1 2; do
    # The holder connects its outputs right after the ports appear.
    for _ in $(seq 1 50); do
        connected_to "$client:out_$channel" | grep -Fxq "system:playback_$channel" && break
        sleep 0.1
    done
    connected_to "$client:out_$channel" | grep -Fxq "system:playback_$channel" \
        || fail "$client:out_$channel is not connected to system:playback_$channel"
done

if [[ $play_key == --play-key* ]]; then
    read -r DISPLAY XAUTHORITY <"$work/display"
    export DISPLAY XAUTHORITY
    source "$(dirname "$0")/x_windows.sh"
    window=$(window_of "$client") || fail "no window \"$client\""
    # Without a window manager nobody hands out the focus: take it, and put
    # the pointer over the window as well.
    focus_window() {
        xdotool windowfocus --sync "$window" && xdotool mousemove --window "$window" 200 200 \
            || fail "could not give the window the keyboard focus"
    }
    focus_window
    if [[ $play_key == --play-key-after-options ]]; then
        # The Options button sits at the left of the title bar the window
        # draws itself, and opens its menu on the press.
        open_options() {
            xdotool mousemove --window "$window" 30 14 click 1
            menu=$(window_of menu) || fail "the Options menu did not open"
        }
        open_options
        xdotool key Escape
        wait_until_closed menu
        # use_entry TOP TITLE KEY: clicks the menu's entry at that height, and
        # KEY answers the dialog of that title it opens. A menu takes no click
        # in its first quarter of a second (it would be the press that opened
        # it), and it is judged a little later still. The first entry opens
        # the audio settings, the second saves the song (Return takes the file
        # offered).
        use_entry() {
            open_options
            xdotool mousemove --window "$menu" 60 "$1" sleep 0.5 click 1
            dialog=$(window_of "$2") || fail "\"$2\" did not open"
            xdotool windowfocus --sync "$dialog" key "$3"
            wait_until_closed "$2"
        }
        use_entry 14 "Audio/MIDI Settings" Escape
        use_entry 45 "Save current state" Return
        # A window manager hands the focus back to the main window.
        focus_window
    fi
    xdotool keydown q
fi

timeout $((record_seconds + 10)) jack_rec -f "$work/out.wav" -d "$record_seconds" -b 32 \
    "$client:out_1" "$client:out_2" >"$work/rec.log" 2>&1 \
    || fail "jack_rec did not record"

jack_lsp | grep -Fxq "$client:out_1" || fail "the standalone left the JACK graph while playing"

if [[ $play_key == --play-key* ]]; then
    xdotool keyup q
    "$check_recording" "$work/out.wav" "$middle_c_hz" || fail "the held key did not sound"
    echo "standalone in JACK OK: the key Q played middle C through $client:out_1 and _2"
else
    "$check_recording" --allow-silence "$work/out.wav" || fail "the recording is wrong"
    echo "standalone in JACK OK: $client plays into system:playback_1 and _2"
fi

# Ended as a session's end ends it, the app rewrites its settings file: the
# song, which the file did not hold, and the device setup it runs on.
app_pid=$(cat "$work/app.pid")
kill -TERM "$app_pid"
for _ in $(seq 1 100); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "still running 10 s after SIGTERM"
grep -Eq 'name="filterState" val="[^"]{100,}"' "$settings" || fail "SIGTERM ended the app without saving the song"
grep -q 'deviceType="JACK"' "$settings" || fail "SIGTERM ended the app without keeping the JACK device setup"
echo "the song and the JACK device setup kept through SIGTERM"

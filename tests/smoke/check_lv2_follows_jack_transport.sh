#!/usr/bin/env bash
# The built LV2 bundle in jalv under a private JACK server, with nothing
# played into it: JACK's transport, driven by jack_transport (its own
# timebase at 120 beats a minute in 4/4), must start and stop the band, and
# every onset must fall on the transport's grid of sixteenths. jalv hands the
# transport to the plug-in as LV2 time positions, only when it changes; the
# recorder keeps the transport's frame of every cycle to judge the onsets by.
#
#   check_lv2_follows_jack_transport.sh BUNDLE_PARENT_DIR PLUGIN_URI RECORDER
set -euo pipefail

bundle_dir=$1
uri=$2
recorder=$3

source "$(dirname "$0")/jack_session.sh"
export LV2_PATH=$bundle_dir

# A sixteenth at 120 beats a minute, and the output limiter's look-ahead,
# both at the session's 48 kHz.
step_frames=6000
latency=72
record_seconds=7

start_jack

# jalv's and jack_transport's consoles quit when their input ends: fifos held
# open keep them running.
mkfifo "$work/jalv.in" "$work/transport.in"
jalv -n qvt-lv2 -x "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
remember $!
exec 3>"$work/jalv.in"
wait_for_port qvt-lv2:audio_out_1 10

jack_transport <"$work/transport.in" >"$work/transport.log" 2>&1 &
remember $!
exec 4>"$work/transport.in"
# In the middle of bar 2: the band must begin at the step due there.
echo "master" >&4
echo "tempo 120" >&4
echo "locate 100000" >&4

"$recorder" "$record_seconds" "$step_frames" "$latency" qvt-lv2:audio_out_1 >"$work/recorder.log" 2>&1 &
recording=$!
remember $recording
wait_for_port qvt-transport-rec:in 5

sleep 1
echo "play" >&4
sleep 3
echo "stop" >&4

if ! wait "$recording"; then
    cat "$work/recorder.log" >&2
    fail "the band did not follow JACK's transport"
fi
kill -0 "${started[1]}" 2>/dev/null || fail "jalv exited while playing"
cat "$work/recorder.log"
echo "LV2 in JACK follows the transport"

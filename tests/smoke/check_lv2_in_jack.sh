#!/usr/bin/env bash
# Plays the built LV2 bundle in a real host: jalv under a private JACK server on
# the dummy back end, MIDI from jack_midiseq, the output recorded by jack_rec,
# and the recording checked for sound, headroom and the played pitches.
#
#   check_lv2_in_jack.sh BUNDLE_PARENT_DIR PLUGIN_URI MAKE_STATE_TOOL CHECK_TOOL
set -euo pipefail

bundle_dir=$1
uri=$2
make_state=$3
check_recording=$4
record_seconds=3

source "$(dirname "$0")/jack_session.sh"
export LV2_PATH=$bundle_dir

# A host has no way to start the rhythm, and keys below the split only play
# chords while it runs; with the chord mode "Off" every key plays the solo voice.
# A sustained tone without vibrato keeps each pitch in one place, and without
# the speaker's low cut the chord's fundamentals are measured at full strength.
"$make_state" "$work/state" "$uri" chordMode=0 soloTone=10 speaker=0 \
    || fail "could not write the plug-in state"

start_jack

# jalv's console quits when its input ends: a fifo held open keeps it running.
mkfifo "$work/jalv.in"
jalv -n qvt-lv2 -x -l "$work/state" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
remember $!
exec 3>"$work/jalv.in"
wait_for_port qvt-lv2:audio_out_2 10

# shellcheck disable=SC2046 # the sequence is a list of numbers
jack_midiseq qvt-seq $(midiseq_arguments) >"$work/midiseq.log" 2>&1 &
remember $!
wait_for_port qvt-seq:out 5
jack_connect qvt-seq:out qvt-lv2:in || fail "could not connect the MIDI source"

timeout $((record_seconds + 10)) jack_rec -f "$work/out.wav" -d "$record_seconds" -b 32 \
    qvt-lv2:audio_out_1 qvt-lv2:audio_out_2 >"$work/rec.log" 2>&1 \
    || fail "jack_rec did not record"

kill -0 "${started[1]}" 2>/dev/null || fail "jalv exited while playing"

# Set QVT_KEEP_RECORDING to a file name to listen to what the host recorded.
[[ -z ${QVT_KEEP_RECORDING:-} ]] || cp "$work/out.wav" "$QVT_KEEP_RECORDING"
"$check_recording" "$work/out.wav" "${expected_hz[@]}" || fail "the recording is wrong"
echo "LV2 in JACK OK: $uri played ${played_notes[*]} through jalv"

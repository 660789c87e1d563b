#!/usr/bin/env bash
# A program change and a controller from a JACK MIDI client into the LV2
# bundle in jalv, under a private JACK server: the program chooses a rhythm,
# the controller starts it, and the recording must be that rhythm.
#
#   check_lv2_program_in_jack.sh BUNDLE_PARENT_DIR PLUGIN_URI SEND_TOOL CHECK_TOOL
set -euo pipefail

bundle_dir=$1
uri=$2
send_midi=$3
check_rhythm=$4
record_seconds=4
# "Waltz": another kit, another tempo and three beats to the bar.
rhythm=14

source "$(dirname "$0")/jack_session.sh"
export LV2_PATH=$bundle_dir

start_jack

mkfifo "$work/jalv.in"
jalv -n qvt-lv2 -x "$uri" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
remember $!
exec 3>"$work/jalv.in"
wait_for_port qvt-lv2:audio_out_2 10

jack_rec -f "$work/out.wav" -d "$record_seconds" -b 32 \
    qvt-lv2:audio_out_1 qvt-lv2:audio_out_2 >"$work/rec.log" 2>&1 &
recorder=$!
remember $recorder

# The program change on channel 1, then, half a second later, the start.
"$send_midi" qvt-control 100 "$(printf 'c0%02x' $rhythm)" 600 b0667f >"$work/send.log" 2>&1 &
remember $!
wait_for_port qvt-control:out 5
jack_connect qvt-control:out qvt-lv2:in || fail "could not connect the MIDI source"

wait "$recorder" || fail "jack_rec did not record"
kill -0 "${started[1]}" 2>/dev/null || fail "jalv exited while playing"

[[ -z ${QVT_KEEP_RECORDING:-} ]] || cp "$work/out.wav" "$QVT_KEEP_RECORDING"
"$check_rhythm" "$work/out.wav" "$rhythm" || fail "the recording is wrong"
echo "LV2 in JACK OK: a program change chose rhythm $rhythm"

#!/usr/bin/env bash
# The built LV2 bundle's MIDI output in a real host: jalv under a private JACK
# server on the dummy back end, keys from jack_midiseq, the plug-in's MIDI out
# port recorded by jack_midi_dump.
#
# A host cannot start the rhythm, so what the band sends here is the solo
# voice harmonised from the held chord: C2 E2 G2 held below the split give
# C major, and A4 above it, with the harmony at three notes, must go out on
# the solo voice's channel (3) with G4 and E4 under it, struck together, each
# ended by a note-off. The keys themselves must not come back out.
#
#   check_lv2_midi_out_in_jack.sh BUNDLE_PARENT_DIR PLUGIN_URI MAKE_STATE_TOOL
set -euo pipefail

bundle_dir=$1
uri=$2
make_state=$3
listen_seconds=3

source "$(dirname "$0")/jack_session.sh"
export LV2_PATH=$bundle_dir

command -v jack_midi_dump >/dev/null || fail "jack_midi_dump is missing (Debian's jackd2)"

"$make_state" "$work/state" "$uri" harmony=2 || fail "could not write the plug-in state"

start_jack

mkfifo "$work/jalv.in"
jalv -n qvt-lv2 -x -l "$work/state" <"$work/jalv.in" >"$work/jalv.log" 2>&1 &
remember $!
exec 3>"$work/jalv.in"
wait_for_port qvt-lv2:out 10

jack_midi_dump qvt-dump >"$work/dump.txt" 2>"$work/dump.log" &
remember $!
wait_for_port qvt-dump:input 5
jack_connect qvt-lv2:out qvt-dump:input || fail "could not connect the MIDI recorder"

# Each second: the chord for most of it, the melody note in its second half,
# so that from the second round on the chord is in force when A4 comes.
jack_midiseq qvt-seq "$loop_samples" 0 36 "$held_samples" 0 40 "$held_samples" 0 43 "$held_samples" \
    $((loop_samples / 2)) 69 $((loop_samples / 4)) >"$work/midiseq.log" 2>&1 &
remember $!
wait_for_port qvt-seq:out 5
jack_connect qvt-seq:out qvt-lv2:in || fail "could not connect the MIDI source"

sleep "$listen_seconds"
kill -0 "${started[1]}" 2>/dev/null || fail "jalv exited while playing"

# Lines as "  264: 92 43 33 note on  (channel  2): ...": the frame in the
# period, then the bytes in hexadecimal. Notes struck together are on
# consecutive lines at one frame.
awk '
    function hex(text,   i, value) {
        value = 0
        text = tolower(text)
        for (i = 1; i <= length(text); ++i)
            value = value * 16 + index("0123456789abcdef", substr(text, i, 1)) - 1
        return value
    }
    $2 ~ /^[0-9a-fA-F][0-9a-fA-F]$/ {
        status = tolower($2); note = hex($3); velocity = hex($4)
        if (status == "92" && velocity > 0) {
            ++on[note]
            chord = ($1 == lastFrame && lastWasOn ? chord : "") " " note " "
            if (chord ~ / 69 / && chord ~ / 67 / && chord ~ / 64 /)
                harmonised = 1
            lastWasOn = 1
        } else if (status == "82" || (status == "92" && velocity == 0)) {
            ++off[note]
            lastWasOn = 0
        } else {
            print "not a note of the solo voice: " $0
            bad = 1
        }
        lastFrame = $1
    }
    END {
        if (! harmonised) { print "A4 never went out with G4 and E4 under it"; bad = 1 }
        for (note in on)
            if (off[note] + 0 < on[note] - 1) { print "note " note ": " on[note] " note-ons, " off[note] + 0 " note-offs"; bad = 1 }
        for (note in off)
            if (off[note] > on[note] + 0) { print "note " note ": a note-off without its note-on"; bad = 1 }
        exit bad
    }
' "$work/dump.txt" >"$work/verdict.txt" || { cat "$work/verdict.txt" "$work/dump.txt" >&2; fail "the MIDI out is wrong"; }

echo "LV2 MIDI out in JACK OK: $(grep -c 'note on' "$work/dump.txt") note-ons, the melody harmonised from the held chord"

#!/usr/bin/env bash
# The built LV2 bundle's MIDI output in a real host: jalv under a private JACK
# server on the dummy back end, keys from jack_midiseq, the plug-in's MIDI out
# port recorded by jack_midi_dump.
#
# C2 E2 G2 held below the split give C major, and A4 above it, with the
# harmony at three notes, must go out on the solo voice's channel (3) with G4
# and E4 under it, struck together. A start controller from a client of the
# tests' own sets the band going on the held chord: the bass (channel 1) must
# play C major's notes, C among them, and the drums come on channel 10. Every
# note is ended by a note-off, and the keys themselves must not come back out.
#
#   check_lv2_midi_out_in_jack.sh BUNDLE_PARENT_DIR PLUGIN_URI MAKE_STATE_TOOL SEND_TOOL
set -euo pipefail

bundle_dir=$1
uri=$2
make_state=$3
send_midi=$4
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

# The start a second in, once the chord has been read.
"$send_midi" qvt-control 1000 b0667f >"$work/send.log" 2>&1 &
remember $!
wait_for_port qvt-control:out 5
jack_connect qvt-control:out qvt-lv2:in || fail "could not connect the start controller"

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
        channel = substr(status, 2, 1)
        kind = substr(status, 1, 1)
        if (channel == "0" || channel == "1" || channel == "9") {
            # the band: bass, chords and drums
            if (kind == "9" && velocity > 0) {
                ++bandOn[status " " note]
                if (channel == "0") {
                    ++bass
                    if (note % 12 != 0 && note % 12 != 4 && note % 12 != 7) { print "a bass note outside C major: " $0; bad = 1 }
                    if (note % 12 == 0) root = 1
                }
                if (channel == "9") ++drums
            } else if (kind == "8" || kind == "9") {
                ++bandOff[substr(status, 2, 1) " " note]
            } else {
                print "not a note: " $0
                bad = 1
            }
        } else if (status == "92" && velocity > 0) {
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
        if (! bass || ! root) { print "no bass, or no C in the bass, after the start"; bad = 1 }
        if (! drums) { print "no drums on channel 10 after the start"; bad = 1 }
        for (key in bandOn) {
            split(key, parts, " ")
            ended = bandOff[substr(parts[1], 2, 1) " " parts[2]] + 0
            if (ended < bandOn[key] - 1) { print "band note " key ": " bandOn[key] " note-ons, " ended " note-offs"; bad = 1 }
        }
        for (note in on)
            if (off[note] + 0 < on[note] - 1) { print "note " note ": " on[note] " note-ons, " off[note] + 0 " note-offs"; bad = 1 }
        for (note in off)
            if (off[note] > on[note] + 0) { print "note " note ": a note-off without its note-on"; bad = 1 }
        exit bad
    }
' "$work/dump.txt" >"$work/verdict.txt" || { cat "$work/verdict.txt" "$work/dump.txt" >&2; fail "the MIDI out is wrong"; }

echo "LV2 MIDI out in JACK OK: $(grep -c 'note on' "$work/dump.txt") note-ons, the melody harmonised and the bass on the held chord"

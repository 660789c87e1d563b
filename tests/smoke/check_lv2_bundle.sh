#!/usr/bin/env bash
# Loads the built LV2 bundle through a real LV2 host library (lilv) and checks
# what a host will see: the plug-in by its URI, two audio outputs, no audio
# inputs and one event input that takes MIDI.
set -euo pipefail

bundle_dir=$1
uri=$2
export LV2_PATH=$bundle_dir

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

lv2ls | grep -Fxq "$uri" || fail "lv2ls does not list $uri in $bundle_dir"

lv2info "$uri" > "$work/info.txt" || fail "lv2info could not read $uri"
lv2info -p "$work/plugin.ttl" "$uri" || fail "lv2info could not describe $uri"

# lv2info prints each port as a "Port N:" section with one type per line.
read -r audio_out audio_in <<<"$(awk '
    /^\tPort [0-9]+:/ { if (n) tally(); n = 1; audio = out = inp = 0; next }
    /AudioPort/ { audio = 1 }
    /#OutputPort/ { out = 1 }
    /#InputPort/ { inp = 1 }
    function tally() { if (audio && out) ao++; if (audio && inp) ai++ }
    END { if (n) tally(); print ao + 0, ai + 0 }' "$work/info.txt")"

[[ $audio_out -eq 2 ]] || fail "expected 2 audio outputs, found $audio_out"
[[ $audio_in -eq 0 ]] || fail "expected no audio inputs, found $audio_in"

# The description lilv wrote back holds each port between "[" and "]";
# count the input ports that accept MIDI events.
midi_in=$(awk 'BEGIN { RS = "\\] , \\[|\\] ;" }
    /InputPort/ && /MidiEvent/ { n++ }
    END { print n + 0 }' "$work/plugin.ttl")
[[ $midi_in -eq 1 ]] || fail "expected 1 MIDI input, found $midi_in"

echo "LV2 bundle OK: $uri, $audio_out audio outputs, $midi_in MIDI input"

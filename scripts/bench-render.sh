#!/usr/bin/env bash
# Measures the offline renderer on two 64-bar songs: its real-time factor, the
# processBlock time at 64-sample blocks against the block's period, and the
# CPU time of rendering the same notes with a general-purpose SoundFont
# synthesiser (the fluidsynth and fluid-soundfont-gm packages, installed here
# if missing). Only that synthesiser half of a chart-to-audio pipeline is
# compared: the chart-to-MIDI half would need an accompaniment generator,
# which this project does not run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh fluidsynth fluid-soundfont-gm
scripts/build.sh --target quorvi-tone-render >/dev/null

renderer=build/release/quorvi-tone-render
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 64 bars of C Am F G with a melody note on every beat; the solo voice is
# harmonised in three notes and sent through the echo.
write_chart() { # rhythm tempo beats-per-bar file
    local beats=$3
    {
        echo "rhythm: $1"
        echo "tempo: $2"
        for _ in $(seq 16); do echo "| C | Am | F | G |"; done
        for _ in $(seq 16); do
            if [[ $beats -eq 4 ]]; then
                echo "melody: | E5 G5 C6 G5 | E5 A5 C6 A5 | F5 A5 C6 A5 | D5 G5 B5 G5 |"
            else
                echo "melody: | E5 G5 C6 | E5 A5 C6 | F5 A5 C6 | D5 G5 B5 |"
            fi
        done
    } >"$4"
}

cpu_seconds() { # command...: user + system CPU seconds of the command and its children
    /usr/bin/time -f "%U %S" -o "$work/time" "$@" >/dev/null 2>&1
    awk '{ printf "%.3f", $1 + $2 }' "$work/time"
}

settings=(--set harmony=2 --set echo=1 --quiet)

for song in "8 Beat:112:4" "Waltz:150:3"; do
    IFS=: read -r rhythm tempo beats <<<"$song"
    chart="$work/song.chart"
    write_chart "$rhythm" "$tempo" "$beats" "$chart"

    echo "== \"$rhythm\" at $tempo bpm, 64 bars, 48 kHz, harmony 3 notes, echo on"
    "$renderer" "$chart" "$work/ours.wav" --rate 48000 --block 512 "${settings[@]}" | sed 's/^/   512-sample blocks: /'
    "$renderer" "$chart" "$work/ours64.wav" --rate 48000 --block 64 --block-stats "${settings[@]}" | tail -n 1 | sed 's/^/   64-sample blocks: /'

    # The notes our instrument played, for the SoundFont synthesiser.
    "$renderer" "$chart" "$work/capture.wav" --export-midi "$work/notes.mid" "${settings[@]}" >/dev/null

    ours=$(cpu_seconds "$renderer" "$chart" "$work/ours.wav" --rate 48000 --block 512 "${settings[@]}")
    peer=$(cpu_seconds fluidsynth -ni -q -F "$work/peer.wav" -r 48000 -T wav "$soundfont" "$work/notes.mid")
    awk -v ours="$ours" -v peer="$peer" 'BEGIN {
        printf "   whole-process CPU: ours %.3f s, SoundFont synthesiser %.3f s on the same notes, peer / ours = %.2f\n", ours, peer, peer / ours }'
done
echo "(the chart-to-MIDI half of the peer pipeline is not measured: it is an accompaniment generator)"

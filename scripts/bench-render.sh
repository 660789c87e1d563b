#!/usr/bin/env bash
# Measures the whole instrument through the offline renderer on two 64-bar
# songs, against a general-purpose SoundFont synthesiser playing the same
# notes (the fluidsynth and fluid-soundfont-gm packages, installed here if
# missing). Only that synthesiser half of a chart-to-audio pipeline is
# compared: the chart-to-MIDI half would need an accompaniment generator,
# which this project does not run.
#
# Every timed process is pinned to one core (QVT_BENCH_CPU, default: the last
# core this shell may use), and the CPU figures are whole-process user +
# system time. Ours and the peer's runs alternate, so that a slow spell of the
# machine falls on both; each figure is the median of the rounds.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${QVT_BENCH_ROUNDS:-5}
(( rounds >= 5 )) || { echo "bench-render: QVT_BENCH_ROUNDS must be at least 5" >&2; exit 1; }

scripts/install-deps.sh fluidsynth fluid-soundfont-gm
scripts/build.sh --target quorvi-tone-render --target QuorviToneFirstBlock >/dev/null

renderer=build/release/quorvi-tone-render
first_block=build/release/bench/QuorviToneFirstBlock
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

default_cpu() { # the last core in this shell's affinity list
    taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' | tail -n 1 | sed 's/.*-//'
}
cpu=${QVT_BENCH_CPU:-$(default_cpu)}
pin=(taskset -c "$cpu")

# 64 bars of C Am F G with a melody note on every beat; the solo voice is
# harmonised in three notes and sent through the echo.
write_chart() { # rhythm tempo beats-per-bar bars file
    local beats=$3 bars=$4
    {
        echo "rhythm: $1"
        echo "tempo: $2"
        if [[ $bars -eq 1 ]]; then
            echo "| C |"
            [[ $beats -eq 4 ]] && echo "melody: | E5 G5 C6 G5 |" || echo "melody: | E5 G5 C6 |"
            return
        fi
        for _ in $(seq $((bars / 4))); do echo "| C | Am | F | G |"; done
        for _ in $(seq $((bars / 4))); do
            if [[ $beats -eq 4 ]]; then
                echo "melody: | E5 G5 C6 G5 | E5 A5 C6 A5 | F5 A5 C6 A5 | D5 G5 B5 G5 |"
            else
                echo "melody: | E5 G5 C6 | E5 A5 C6 | F5 A5 C6 | D5 G5 B5 |"
            fi
        done
    } >"$5"
}

cpu_seconds() { # command...: runs it pinned, output to $work/stdout; prints its user + system CPU seconds
    # bash's times reports the subshell's children, here only the command
    # (taskset execs it), to the millisecond: /usr/bin/time rounds to 10 ms.
    ( "${pin[@]}" "$@" >"$work/stdout" 2>/dev/null; times ) | awk 'NR == 2 {
        split ($0, t, /[ms ]+/); printf "%.4f\n", t[1] * 60 + t[2] + t[3] * 60 + t[4] }'
}

median() { # numbers on stdin, one a line
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

settings=(--set harmony=2 --set echo=1)
summary=()

echo "cores: every timed process on core $cpu; medians of $rounds rounds"
for song in "8 Beat:112:4" "Waltz:150:3"; do
    IFS=: read -r rhythm tempo beats <<<"$song"
    chart="$work/song.chart" bar="$work/bar.chart"
    write_chart "$rhythm" "$tempo" "$beats" 64 "$chart"
    write_chart "$rhythm" "$tempo" "$beats" 1 "$bar"
    echo "== \"$rhythm\" at $tempo bpm, 64 bars, 48 kHz, harmony 3 notes, echo on"

    # The notes our instrument played, for the SoundFont synthesiser.
    "$renderer" "$chart" "$work/capture.wav" --export-midi "$work/notes.mid" "${settings[@]}" --quiet >/dev/null

    ours_runs=() peer_runs=() rtf_runs=()
    for _ in $(seq "$rounds"); do
        ours_runs+=("$(cpu_seconds "$renderer" "$chart" "$work/ours.wav" --rate 48000 --block 512 "${settings[@]}" --quiet)")
        rtf_runs+=("$(sed -n 's/.*, \([0-9.]*\)x real time.*/\1/p' "$work/stdout")")
        peer_runs+=("$(cpu_seconds fluidsynth -ni -q -R 1 -C 1 -F "$work/peer.wav" -r 48000 -T wav "$soundfont" "$work/notes.mid")")
    done
    rtf=$(printf '%s\n' "${rtf_runs[@]}" | median)
    ours=$(printf '%s\n' "${ours_runs[@]}" | median)
    peer=$(printf '%s\n' "${peer_runs[@]}" | median)

    /usr/bin/time -f %M -o "$work/memory" "${pin[@]}" "$renderer" "$chart" "$work/ours.wav" "${settings[@]}" --quiet >/dev/null
    memory=$(tail -n 1 "$work/memory")

    # Of that, the rendering thread's own CPU for the bar, as the renderer reports it.
    startup_runs=() bar_runs=()
    for _ in $(seq "$rounds"); do
        startup_runs+=("$(cpu_seconds "$renderer" "$bar" "$work/bar.wav" --tail 0 "${settings[@]}" --quiet)")
        bar_runs+=("$(sed -n 's/.*x real time (\([0-9.]*\) s CPU).*/\1/p' "$work/stdout")")
    done
    startup=$(printf '%s\n' "${startup_runs[@]}" | median)
    bar_cpu=$(printf '%s\n' "${bar_runs[@]}" | median)

    # The renderer renders the song three times at 64-sample blocks: the
    # first pass's worst block, and the worst of each block's fastest time.
    "${pin[@]}" "$renderer" "$chart" "$work/ours64.wav" --block 64 --block-stats "${settings[@]}" --quiet >"$work/stats"
    best=$(sed -n 's/.*: worst \([0-9.]*\) % of the block.*/\1/p' "$work/stats")
    single=$(sed -n 's/.*the first render alone: worst \([0-9.]*\) %.*/\1/p' "$work/stats")

    : >"$work/cold"
    for _ in $(seq "$rounds"); do
        "${pin[@]}" "$first_block" "$bar" --block 64 "${settings[@]}" | sed -n 's/^first block: \([0-9.]*\) %.*/\1/p' >>"$work/cold"
    done
    cold=$(median <"$work/cold")

    awk -v rtf="$rtf" -v ours="$ours" -v peer="$peer" -v startup="$startup" -v bar_cpu="$bar_cpu" -v memory="$memory" \
        -v single="$single" -v best="$best" -v cold="$cold" 'BEGIN {
        printf "   real-time factor (512-sample blocks, rendering thread): %.1fx\n", rtf
        printf "   whole-process CPU: ours %.3f s, fluidsynth %.3f s on the same notes, peer / ours = %.2f\n", ours, peer, peer / ours
        printf "   start-up (whole-process CPU of a one-bar render): %.1f ms, of which rendering the bar %.1f ms\n", startup * 1000, bar_cpu * 1000
        printf "   peak memory of a render: %.1f MB\n", memory / 1024
        printf "   worst 64-sample block: %.2f %% of its period in one pass, %.2f %% as the fastest of three\n", single, best
        printf "   cold first block after prepareToPlay: %.2f %% of its period\n", cold }'

    summary+=("$(awk -v name="$rhythm" -v ratio="$(awk -v o="$ours" -v p="$peer" 'BEGIN { print p / o }')" \
        -v startup="$startup" -v memory="$memory" -v single="$single" -v best="$best" 'BEGIN {
        printf "%-8s ratio %5.2f %s   start-up %5.1f ms %s   worst block %5.2f %% %s / %5.2f %% %s   peak memory %5.1f MB %s",
            name, ratio, (ratio >= 4 ? "ok" : "MISS"), startup * 1000, (startup < 0.030 ? "ok" : "MISS"),
            single, (single < 10 ? "ok" : "MISS"), best, (best < 5 ? "ok" : "MISS"), memory / 1024, (memory < 32 * 1024 ? "ok" : "MISS") }')")
done

echo "== against the targets: ratio >= 4, start-up < 30 ms, worst block < 10 % single / < 5 % best of three, peak memory < 32 MB"
printf '   %s\n' "${summary[@]}"
echo "(the chart-to-MIDI half of the peer pipeline is not measured: it is an accompaniment generator)"

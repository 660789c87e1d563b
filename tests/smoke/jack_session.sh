# Sourced by the smoke tests that play the instrument through a JACK server of
# their own: a private server on the dummy back end (no sound card, no
# real-time rights needed), helpers to wait for ports, and a cleanup that ends
# exactly the processes the test started, newest first, and removes its files.
#
# After sourcing: $work is a fresh directory, start_jack starts the server,
# remember PID adds a process to the cleanup, and remember_wrapper PID adds
# one that ends by itself, tidying up after itself, once the processes
# remembered after it are gone (xvfb-run, which then takes its display down).

work=$(mktemp -d)
started=()
wrappers=" "

remember() { started+=("$1"); }
remember_wrapper() { started+=("$1"); wrappers+="$1 "; }

# stop_process PID: asks it to end, and ends it for good after three seconds.
# A wrapper is first given those three seconds to end on its own: a signal in
# the middle of its tidying up would leave its children behind.
stop_process() {
    local pid=$1
    if [[ $wrappers != *" $pid "* ]]; then
        kill "$pid" 2>/dev/null || return 0
    fi
    for _ in $(seq 1 30); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill "$pid" 2>/dev/null || true
    sleep 0.5
    kill -KILL "$pid" 2>/dev/null || true
}

cleanup() {
    local i
    for ((i = ${#started[@]} - 1; i >= 0; i--)); do
        stop_process "${started[i]}"
    done
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    echo "--- JACK ports" >&2
    jack_lsp -c >&2 2>/dev/null || true
    local log
    for log in "$work"/*.log; do
        [[ -s $log ]] || continue
        echo "--- $(basename "$log")" >&2
        tail -n 20 "$log" >&2
    done
    exit 1
}

# One server per test run, so parallel tests and a user's own server never meet,
# and no client may start a server of its own behind the test's back.
export JACK_DEFAULT_SERVER="qvt-test-$$"
export JACK_NO_START_SERVER=1
jack_rate=48000
jack_period=512

# A busy machine (a parallel test run) can keep a client from answering the
# server's notifications within the default half second, and the server then
# refuses every client that follows; ten seconds is plenty.
jack_client_timeout_ms=10000

start_jack() {
    jackd --no-realtime -t "$jack_client_timeout_ms" -d dummy -r "$jack_rate" -p "$jack_period" >"$work/jackd.log" 2>&1 &
    remember $!
    jack_wait -w -t 5 >>"$work/jackd.log" 2>&1 || fail "the JACK server did not start"
}

# wait_for_port PORT SECONDS
wait_for_port() {
    local port=$1 tenths=$(($2 * 10))
    for _ in $(seq 1 "$tenths"); do
        jack_lsp 2>/dev/null | grep -Fxq "$port" && return 0
        sleep 0.1
    done
    fail "no JACK port $port after $2 s"
}

# The note pattern every recording plays, as jack_midiseq arguments: a loop of
# one second holding C2 E2 G2 and A4 for most of it. With the chord mode at
# "Off" all four sound on the solo voice; A4 is clear of the chord's harmonics.
loop_samples=$jack_rate
held_samples=$((jack_rate - jack_period / 2))
played_notes=(36 40 43 69)
expected_hz=(65.41 82.41 98.00 440.00)

midiseq_arguments() {
    local note
    echo -n "$loop_samples"
    for note in "${played_notes[@]}"; do
        echo -n " 0 $note $held_samples"
    done
}

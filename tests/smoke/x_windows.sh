# Sourced by the smoke tests that drive the standalone's windows with xdotool;
# the sourcing script defines fail.

# window_of NAME prints the id of the window of that title once it is open.
window_of() { timeout 10 xdotool search --sync --name "^$1\$" | head -n 1; }

# wait_until_closed NAME: fails when the window of that title stays open 10 s.
wait_until_closed() {
    for _ in $(seq 1 100); do
        xdotool search --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "\"$1\" did not close"
}

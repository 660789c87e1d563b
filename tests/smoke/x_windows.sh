# Sourced by the smoke tests that drive the standalone's windows with xdotool;
# the sourcing script defines fail.

# window_of NAME prints the id of the window of that title once it is open,
# waiting up to 10 s. A search walks every window, and one that closes during
# the walk (the app makes and drops windows while it starts) fails the whole
# search with an X error: each failed search is simply tried again.
window_of() {
    local found
    for _ in $(seq 1 100); do
        found=$(xdotool search --name "^$1\$" 2>/dev/null | head -n 1) || true
        if [[ -n $found ]]; then
            echo "$found"
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# wait_until_closed NAME: fails when the window of that title stays open 10 s.
# A search that fails on an X error (a window closing mid-walk) says nothing
# of this window: only one that ends cleanly and finds none counts.
wait_until_closed() {
    local said
    for _ in $(seq 1 100); do
        # A window found prints its id, an X error its report: silence is closed.
        said=$(xdotool search --name "^$1\$" 2>&1) || true
        [[ -z $said ]] && return 0
        sleep 0.1
    done
    fail "\"$1\" did not close"
}

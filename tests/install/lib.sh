# Shared by the install and package checks; sourced, not run.

fail() { echo "FAIL: $*" >&2; exit 1; }

# Problems are collected so that one run names all of them.
problems=0
problem() { echo "FAIL: $*" >&2; problems=$((problems + 1)); }
finish() {
    ((problems == 0)) || { echo "$problems problem(s)" >&2; exit 1; }
    echo "$*"
}

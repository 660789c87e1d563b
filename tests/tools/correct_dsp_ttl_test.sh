#!/usr/bin/env bash
# Runs the LV2 description's correction (tools/lv2/correct-dsp-ttl.sh) on small
# descriptions written the way the framework's helper writes them: each menu
# point must land on its own value, a second run must change nothing, the
# program key must be described once, and a point in neither place must be
# refused with the file left as it was.
#
#   correct_dsp_ttl_test.sh CORRECTION_SCRIPT
set -euo pipefail

correct=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
complain() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# A menu parameter as the helper writes one: menu MINIMUM MAXIMUM POINT...
menu() {
    local minimum=$1 maximum=$2 i=0
    shift 2
    printf 'plug:menu\n\ta lv2:Parameter ;\n\trdfs:label "Menu" ;\n\trdfs:range atom:Float ;\n'
    printf '\tlv2:default %s ;\n\tlv2:minimum %s ;\n\tlv2:maximum %s\t ;\n' "$minimum" "$minimum" "$maximum"
    printf '\tlv2:portProperty lv2:enumeration ;\n\tlv2:scalePoint '
    for point; do
        ((i == 0)) || printf ', '
        printf '[\n\t\trdfs:label "Entry %d" ;\n\t\trdf:value %s ;\n\t]' "$i" "$point"
        i=$((i + 1))
    done
    printf ' .\n'
}

# A parameter without points, which must come through untouched.
readonly knob=$'plug:knob\n\ta lv2:Parameter ;\n\trdfs:label "Knob" ;\n\trdfs:range atom:Float ;\n\tlv2:default 0.5 ;\n\tlv2:minimum 0 ;\n\tlv2:maximum 1 .'

description() {
    printf '@prefix plug:  <https://example.invalid/plugin:> .\n@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n\n'
    menu "$@"
    printf '\n%s\n' "$knob"
}

pointsOf() { grep -o 'rdf:value [^ ;]*' "$1" | cut -d' ' -f2 | paste -sd' '; }

# name | minimum | maximum | points as written | points expected
cases=(
    "four entries|0|3|0 0.333333 0.666667 1|0 1 2 3"
    "seven entries|0|6|0 0.166667 0.333333 0.5 0.666667 0.833333 1|0 1 2 3 4 5 6"
    "a range above zero|36|40|0 0.25 0.5 0.75 1|36 37 38 39 40"
    "a range below zero|-2|2|0 0.25 0.5 0.75 1|-2 -1 0 1 2"
    "half steps|0|2|0 0.25 0.5 0.75 1|0 0.5 1 1.5 2"
    "a switch|0|1|0 1|0 1"
    "already corrected|0|3|0 1 2 3|0 1 2 3"
)

for row in "${cases[@]}"; do
    IFS='|' read -r name minimum maximum written expected <<<"$row"
    file="$work/dsp.ttl"
    # shellcheck disable=SC2086 # the points are a list
    description "$minimum" "$maximum" $written >"$file"

    "$correct" "$file" || { complain "$name: the correction failed"; continue; }
    [[ $(pointsOf "$file") == "$expected" ]] || complain "$name: points $(pointsOf "$file"), expected $expected"
    [[ $(awk 'BEGIN { RS = "" } index($0, "plug:knob\n") == 1' "$file") == "$knob" ]] \
        || complain "$name: the parameter without points changed"
    [[ $(grep -c '^plug:Program$' "$file") -eq 1 ]] || complain "$name: the program key is not described once"

    cp "$file" "$work/once.ttl"
    "$correct" "$file" || complain "$name: a second run failed"
    cmp -s "$file" "$work/once.ttl" || complain "$name: a second run changed the file"
done

# Points in neither place: the helper has changed, and nothing is guessed.
for written in "0 0.5 2 3" "0 1 2 7"; do
    file="$work/dsp.ttl"
    # shellcheck disable=SC2086
    description 0 3 $written >"$file"
    cp "$file" "$work/before.ttl"
    if "$correct" "$file" 2>/dev/null; then
        complain "points $written were corrected, not refused"
    fi
    cmp -s "$file" "$work/before.ttl" || complain "points $written: the refused file changed"
    [[ -z $(find "$work" -name 'dsp.ttl.*') ]] || complain "points $written: a temporary file was left behind"
done

if ((failures > 0)); then
    echo "correct_dsp_ttl_test: $failures failure(s)" >&2
    exit 1
fi
echo "correct_dsp_ttl_test: every case as expected"

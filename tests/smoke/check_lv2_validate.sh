#!/usr/bin/env bash
# Validates the built LV2 bundle's description with lv2_validate and fails on
# any error that is not in the list of known ones, and on any known one that
# is no longer reported (its line then goes from the list).
#
#   check_lv2_validate.sh BUNDLE PLUGIN_URI KNOWN_ERRORS
#
# Each line of KNOWN_ERRORS is one error as
#   message | subject | predicate | object | why it stays
# with the plug-in's URI written as <plugin> and a blank node as _.
set -euo pipefail
export LC_ALL=C

bundle=$1
uri=$2
known_file=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

command -v lv2_validate >/dev/null || fail "lv2_validate is missing (Debian's lv2-dev and sordi)"
[[ -d $bundle ]] || fail "no bundle at $bundle"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# It exits non-zero whenever it finds an error, known or not: the lists decide.
lv2_validate "$bundle"/*.ttl >"$work/out.txt" 2>"$work/err.txt" || true

# The validator prints each error as its message and then the subject, the
# predicate and the object, one a line (sometimes after an empty line). Blank
# nodes are numbered afresh on every run.
awk -v uri="$uri" '
    function flush() {
        if (message != "")
            print message " | " part[1] " | " part[2] " | " part[3]
        message = ""
    }
    function plain(text) {
        gsub(/^[ \t]+|[ \t]+$/, "", text)
        if (text ~ /^b[0-9]+$/)
            return "_"
        if (index(text, uri) == 1)
            text = "<plugin>" substr(text, length(uri) + 1)
        return text
    }
    /^error: / { flush(); message = substr($0, 8); parts = 0; next }
    message != "" && /^[ \t]*$/ { next }
    message != "" && /^[ \t]/ && parts < 3 { part[++parts] = plain($0); if (parts == 3) flush(); next }
    { flush() }
    END { flush() }
' "$work/err.txt" | sort >"$work/found.txt"

# Its own count guards the reading above against a change of its layout.
count=$(sed -n 's/^Found \([0-9][0-9]*\) errors\{0,1\} .*/\1/p' "$work/out.txt")
[[ -n $count ]] || { cat "$work/err.txt" "$work/out.txt" >&2; fail "lv2_validate gave no count of errors"; }
[[ $count -eq $(wc -l <"$work/found.txt") ]] \
    || { cat "$work/err.txt" >&2; fail "lv2_validate counted $count errors, $(wc -l <"$work/found.txt") were read"; }

grep -v '^[[:space:]]*\(#\|$\)' "$known_file" >"$work/known-lines.txt" || true
while IFS= read -r line; do
    reason=${line##*| }
    fields=$(grep -o ' | ' <<<"$line" | wc -l)
    [[ $fields -eq 4 && -n ${reason// /} ]] || fail "a known error needs four fields and a reason: $line"
done <"$work/known-lines.txt"
sed 's/ | [^|]*$//' "$work/known-lines.txt" | sort >"$work/known.txt"

new=$(comm -23 "$work/found.txt" "$work/known.txt")
gone=$(comm -13 "$work/found.txt" "$work/known.txt")
[[ -z $new ]] || { echo "new errors:"; echo "$new"; } >&2
[[ -z $gone ]] || { echo "known errors no longer reported (remove their lines):"; echo "$gone"; } >&2
[[ -z $new && -z $gone ]] || fail "lv2_validate's errors differ from $known_file"

echo "lv2_validate OK: $count errors, each known"

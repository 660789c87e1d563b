#!/usr/bin/env bash
# The renderer's manual page lists the options its --help lists, each with
# the same value name, and no others (but -h and --help themselves, which the
# help text does not list); and groff reads it, and each other page given,
# without a warning.
#
#   check_man_page.sh RENDERER MAN_PAGE [OTHER_PAGE...]
set -euo pipefail
source "$(dirname "$0")/lib.sh"

renderer=$1
page=$2
shift 2

help=$("$renderer" --help) || fail "$renderer --help failed"
"$renderer" -h >/dev/null || fail "$renderer -h failed"

# "  --set <id>=<value>   set a parameter" -> "--set id=value"
from_help=$(awk '/^  --/ { v = ($2 ~ /^</) ? $2 : ""; gsub(/[<>]/, "", v); print $1, v }' <<<"$help" | sed 's/ $//' | sort)

# Each option of the page's OPTIONS section is the line after a .TP:
# ".BI \-\-set " id" = value" -> "--set id=value"
from_page=$(awk '
    /^\.SH / { inOptions = ($2 == "OPTIONS") }
    inOptions && afterTp {
        line = $0
        sub(/^\.B[IR]? /, "", line)
        gsub(/\\-/, "-", line)
        gsub(/"/, "", line)
        n = split(line, word, " ")
        value = ""
        for (i = 2; i <= n; ++i) value = value word[i]
        print word[1], value
    }
    { afterTp = inOptions && /^\.TP/ }' "$page" | sed 's/ $//' | awk '$1 != "-h"' | sort)

[[ -n $from_help ]] || fail "no options found in the help text"
[[ -n $from_page ]] || fail "no options found in $page"

while IFS= read -r option; do
    [[ -n $option ]] && problem "the help lists '$option', the manual page does not"
done < <(comm -23 <(echo "$from_help") <(echo "$from_page"))
while IFS= read -r option; do
    [[ -n $option ]] && problem "the manual page lists '$option', the help does not"
done < <(comm -13 <(echo "$from_help") <(echo "$from_page"))

grep -q '^\.BR \\-h ", " \\-\\-help$' "$page" || problem "the manual page does not list -h, --help"

for each in "$page" "$@"; do
    warnings=$(groff -man -ww -z -Tutf8 "$each" 2>&1) || true
    [[ -z $warnings ]] || problem "groff on $each: $warnings"
done

finish "manual page OK: $(wc -l <<<"$from_help") options, as in --help"

#!/usr/bin/env bash
# Corrects, in place, the plug-in description (dsp.ttl) that the framework's
# LV2 helper writes at every link of the plug-in. The build runs it right
# after the helper; nobody edits the generated file by hand.
#
# Menus: the helper gives a menu parameter its own range (0..3, 0..6) and a
# host sets and shows it on that range, but it writes the menu's points at
# i/(n-1), on a 0..1 scale, so a host building a menu from them would set the
# wrong entry. Each point moves to its own value over its parameter's range,
# minimum + i * (maximum - minimum) / (n - 1); the names stay as the helper
# wrote them, each the parameter's own text for that entry. The helper cannot
# be told otherwise: it writes i/(n-1) for every discrete parameter.
#
# Programs: the helper's presets hold the program's number under a key in the
# plug-in's own namespace that it describes nowhere, which a validator reports
# as an undefined property without a label; the key's description is added.
#
# Running it again changes nothing. A point that sits neither where the helper
# puts it nor where this puts it means the helper changed: the file is left
# as it was and the step fails, rather than guess.
#
#   correct-dsp-ttl.sh DSP_TTL
set -euo pipefail

if [[ $# -ne 1 || ! -f $1 ]]; then
    echo "usage: correct-dsp-ttl.sh DSP_TTL" >&2
    exit 2
fi

file=$1
corrected=$(mktemp "$file.XXXXXX")
trap 'rm -f "$corrected"' EXIT

# One record per block of the description: the helper separates its
# statements by blank lines.
awk '
function fail(message) {
    print "correct-dsp-ttl: " subject ": " message > "/dev/stderr"
    failed = 1
    exit 1
}
function number(line,   text) {
    text = line
    sub(/^[ \t]*[a-zA-Z0-9]+:[a-zA-Z]+[ \t]+/, "", text)
    sub(/[ \t;.]*$/, "", text)
    if (text !~ /^-?[0-9]+(\.[0-9]+)?([eE][-+]?[0-9]+)?$/)
        fail("not a number: " line)
    return text + 0
}
function near(a, b,   scale) {
    scale = (a < 0 ? -a : a) > 1 ? (a < 0 ? -a : a) : 1
    return (a - b < 0 ? b - a : a - b) <= 1e-5 * scale
}
function plain(x) {
    return x == int(x) ? sprintf("%d", x) : sprintf("%.9g", x)
}
BEGIN { RS = ""; FS = "\n"; OFS = "\n"; blocks = 0 }
{
    subject = $1
    if (subject == "plug:Program")
        described = 1

    if (index($0, "lv2:scalePoint") > 0) {
        hasMinimum = hasMaximum = 0
        points = 0
        for (i = 1; i <= NF; ++i) {
            if ($i ~ /^[ \t]*lv2:minimum[ \t]/) { minimum = number($i); hasMinimum = 1 }
            else if ($i ~ /^[ \t]*lv2:maximum[ \t]/) { maximum = number($i); hasMaximum = 1 }
            else if ($i ~ /^[ \t]*rdf:value[ \t]/) ++points
        }
        if (! hasMinimum || ! hasMaximum || points < 2)
            fail("a menu without a minimum, a maximum and two points")

        point = 0
        for (i = 1; i <= NF; ++i) {
            if ($i !~ /^[ \t]*rdf:value[ \t]/)
                continue
            written = number($i)
            own = minimum + point * (maximum - minimum) / (points - 1)
            if (! near(written, point / (points - 1)) && ! near(written, own))
                fail("point " point " at " written ", neither the helper'"'"'s place nor its own")
            indent = $i
            sub(/rdf:value.*/, "", indent)
            $i = indent "rdf:value " plain(own) " ;"
            ++point
        }
    }
    block[++blocks] = $0
}
END {
    if (failed)
        exit 1
    if (! described)
        block[++blocks] = "plug:Program\n" \
            "\ta rdf:Property ;\n" \
            "\trdfs:label \"Program\" ;\n" \
            "\trdfs:comment \"The number of the program a preset selects.\" ;\n" \
            "\trdfs:range xsd:int ."
    for (i = 1; i <= blocks; ++i)
        printf "%s%s", block[i], (i < blocks ? "\n\n" : "\n")
}' "$file" >"$corrected"

chmod --reference="$file" "$corrected"
mv "$corrected" "$file"
trap - EXIT

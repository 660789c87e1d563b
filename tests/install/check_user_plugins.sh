#!/usr/bin/env bash
# The per-user install (the component "user-plugins"): the two bundles of the
# table in ~/.vst3 and ~/.lv2, nothing else in the home folder and nothing
# under the prefix; an older bundle in the way is replaced whole; and lilv
# finds the plug-in there.
#
#   check_user_plugins.sh BUILD_DIR TABLE LV2_URI
set -euo pipefail
source "$(dirname "$0")/lib.sh"

build=$1
table=$2
uri=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

export HOME=$work/home
mkdir -p "$HOME/.lv2/Quorvi-Tone.lv2" "$work/prefix"
touch "$HOME/.lv2/Quorvi-Tone.lv2/left-by-an-older-version.ttl"

install_tree "$build" "$work/prefix" --component user-plugins

# The plug-in rows of the table, where a user's hosts look.
expected=$(table_rows "$table" | awk '$2 ~ /^lib\/(vst3|lv2)\// { sub(/^lib\//, ".", $2); print $2 }')
[[ -n $expected ]] || fail "the table has no plug-in rows"
compare_files "$HOME" "$expected"
while read -r kind path; do
    [[ $path == lib/vst3/* || $path == lib/lv2/* ]] || continue
    file=$HOME/.${path#lib/}
    [[ -e $file ]] && check_kind "$kind" "$file"
done < <(table_rows "$table")

[[ -z $(ls -A "$work/prefix") ]] || problem "the per-user install wrote under the prefix: $(ls -A "$work/prefix")"

found=$(LV2_PATH=$HOME/.lv2 lv2ls)
[[ $found == "$uri" ]] || problem "lv2ls in ~/.lv2 lists '${found//$'\n'/ }', not $uri alone"

finish "per-user plug-ins OK: $(wc -l <<<"$expected") files in ~/.vst3 and ~/.lv2"

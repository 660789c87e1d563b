#!/usr/bin/env bash
# Installs the build tree, stripped as the package is, under a temporary
# prefix, and points hosts at the installed plug-in folders alone: lilv must
# find the LV2 plug-in there, with its ports, and the framework's VST3 host
# must load the installed VST3 bundle and play it.
#
#   check_installed_plugins.sh BUILD_DIR LV2_URI VST3_CHECKER LV2_BUNDLE_CHECKER
set -euo pipefail
source "$(dirname "$0")/lib.sh"

build=$1
uri=$2
vst3_checker=$3
lv2_bundle_checker=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

install_tree "$build" "$work/prefix" --strip
lv2_dir=$work/prefix/lib/lv2
vst3_bundle=$work/prefix/lib/vst3/Quorvi-Tone.vst3

found=$(LV2_PATH=$lv2_dir lv2ls)
[[ $found == "$uri" ]] || problem "lv2ls with LV2_PATH=$lv2_dir lists '${found//$'\n'/ }', not $uri alone"

# lilv must take the plug-in and its panel from the installed bundle, not
# from a copy elsewhere.
info=$(LV2_PATH=$lv2_dir lv2info "$uri") || fail "lv2info cannot read $uri"
binaries=0
while read -r binary; do
    binaries=$((binaries + 1))
    [[ $binary == "$lv2_dir/Quorvi-Tone.lv2/"* && -f $binary ]] \
        || problem "lv2info names the binary '$binary', not a file in the installed bundle"
done < <(sed -n 's|^[[:space:]]*Binary:[[:space:]]*file://||p' <<<"$info")
((binaries == 2)) || problem "lv2info names $binaries binaries, not the plug-in's and its panel's"

"$lv2_bundle_checker" "$lv2_dir" "$uri" >"$work/lv2.log" 2>&1 \
    || { cat "$work/lv2.log" >&2; problem "the installed LV2 bundle is not what a host expects"; }

"$vst3_checker" "$vst3_bundle" >"$work/vst3.log" 2>&1 \
    || { cat "$work/vst3.log" >&2; problem "the installed VST3 bundle does not load and play"; }

finish "installed plug-ins OK: $uri in $lv2_dir, VST3 loaded from $vst3_bundle"

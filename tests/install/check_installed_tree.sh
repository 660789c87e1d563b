#!/usr/bin/env bash
# Installs the build tree under a temporary prefix and holds what lands there
# against the table: every file, no other, each of its kind.
#
#   check_installed_tree.sh BUILD_DIR TABLE
set -euo pipefail
source "$(dirname "$0")/lib.sh"

build=$1
table=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A plain install must leave the user's folders alone.
export HOME=$work/home
mkdir -p "$HOME"

install_tree "$build" "$work/prefix"
compare_files "$work/prefix" "$(table_rows "$table" | cut -d' ' -f2)"

while read -r kind path; do
    [[ -e $work/prefix/$path ]] && check_kind "$kind" "$work/prefix/$path"
done < <(table_rows "$table")

"$work/prefix/bin/quorvi-tone-render" --help | grep -q '^usage: quorvi-tone-render' \
    || problem "the installed renderer does not run"

[[ -z $(ls -A "$HOME") ]] || problem "the install wrote into the home folder: $(ls -A "$HOME")"

finish "installed tree OK: $(table_rows "$table" | wc -l) files"

#!/usr/bin/env bash
# The installed menu entry: valid to desktop-file-validate without a warning,
# launching the installed program and showing the installed icon. (That the
# running window carries the class it names is checked with the window.)
#
#   check_installed_desktop_entry.sh BUILD_DIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

install_tree "$build" "$work/prefix"
entry=$work/prefix/share/applications/quorvi-tone.desktop
[[ -f $entry ]] || fail "no desktop entry installed"

# desktop-file-validate exits 0 on warnings and hints; any of them counts here.
report=$(desktop-file-validate "$entry" 2>&1) || true
[[ -z $report ]] || problem "desktop-file-validate: $report"

value() { sed -n "s/^$1=//p" "$entry"; }

exec_program=$(value Exec | awk '{ print $1 }')
[[ $exec_program != */* ]] || problem "Exec names a path ($exec_program), not a program on PATH"
[[ -x $work/prefix/bin/$exec_program ]] || problem "Exec=$exec_program is not an installed program"

icon=$(value Icon)
for file in "scalable/apps/$icon.svg" "48x48/apps/$icon.png"; do
    [[ -f $work/prefix/share/icons/hicolor/$file ]] || problem "Icon=$icon: no $file in the installed hicolor theme"
done

[[ -n $(value StartupWMClass) ]] || problem "no StartupWMClass: a task bar could not match the window to the entry"

# The menu sections it must appear in: the main category the others need,
# and the three of its own.
categories=";$(value Categories)"
for category in AudioVideo Audio Music Midi; do
    [[ $categories == *";$category;"* ]] || problem "Categories lacks $category"
done

finish "desktop entry OK: Exec=$exec_program Icon=$icon"

#!/usr/bin/env bash
# Builds the Debian package from the build tree (as scripts/package.sh does,
# into a temporary folder) and checks it: its control fields, that it holds
# exactly the table's files under /usr, each of its kind, owned by root, with
# the programs and plug-ins stripped; that it depends on exactly the listed
# packages; and that it installs and purges cleanly in a scratch root, never
# the machine's own.
#
#   check_package.sh BUILD_DIR TABLE DEPENDS_TABLE VERSION
set -euo pipefail
source "$(dirname "$0")/lib.sh"

build=$(cd "$1" && pwd)
table=$2
depends_table=$3
version=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$build" && cpack --config CPackConfig.cmake -B "$work/out") >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "cpack made ${#debs[@]} packages, not one"
deb=${debs[0]}
arch=$(dpkg --print-architecture)
[[ $(basename "$deb") == "quorvi-tone_${version}_$arch.deb" ]] || problem "the package's file is $(basename "$deb")"

# field, then what it must be (an empty value: only that it is there)
while read -r field want; do
    got=$(dpkg-deb --field "$deb" "$field")
    if [[ -z $want ]]; then
        [[ -n $got ]] || problem "no $field field"
    else
        [[ $got == "$want" ]] || problem "$field is '$got', not '$want'"
    fi
done <<EOT
Package quorvi-tone
Version $version
Architecture $arch
Section sound
Priority optional
Maintainer
Description
EOT
[[ $(dpkg-deb --field "$deb" Description | wc -l) -gt 1 ]] || problem "the description is a summary alone"

# Contents: regular files and links, not folders; "./usr/bin/x" -> "bin/x".
contents=$(dpkg-deb --contents "$deb")
listed=$(awk '$1 !~ /^d/ { print $6 }' <<<"$contents" | sed -n 's|^\./usr/||p' | sort)
outside=$(awk '{ print $6 }' <<<"$contents" | grep -v -e '^\./$' -e '^\./usr/' || true)
[[ -z $outside ]] || problem "files outside /usr: $outside"
expected=$(table_rows "$table" | cut -d' ' -f2 | sort)
while IFS= read -r path; do [[ -n $path ]] && problem "missing from the package: $path"; done < <(comm -23 <(echo "$expected") <(echo "$listed"))
while IFS= read -r path; do [[ -n $path ]] && problem "not expected in the package: $path"; done < <(comm -13 <(echo "$expected") <(echo "$listed"))
not_root=$(awk '$2 != "root/root" { print $6 }' <<<"$contents")
[[ -z $not_root ]] || problem "not owned by root: $not_root"

dpkg-deb -x "$deb" "$work/unpacked"
while read -r kind path; do
    file=$work/unpacked/usr/$path
    [[ -e $file ]] || continue
    check_kind "$kind" "$file"
    if [[ $kind == program || $kind == plugin ]]; then
        sections=$(readelf -S "$file")
        grep -q -e '\.symtab' -e '\.debug_' <<<"$sections" && problem "$path is not stripped"
    fi
done < <(table_rows "$table")

# Depends: the names alone, without versions; each alternative counts.
depends=$(dpkg-deb --field "$deb" Depends | tr ',|' '\n\n' | sed -e 's/(.*)//' -e 's/[[:space:]]//g' | awk 'NF' | sort -u)
wanted=$(sed 's/#.*//' "$depends_table" | awk 'NF { print $1 }' | sort -u)
while IFS= read -r name; do [[ -n $name ]] && problem "does not depend on $name"; done < <(comm -23 <(echo "$wanted") <(echo "$depends"))
while IFS= read -r name; do [[ -n $name ]] && problem "depends on $name, which the table does not list"; done < <(comm -13 <(echo "$wanted") <(echo "$depends"))

# Install and purge in a scratch root with its own package database and log.
# Its database knows none of the dependencies, so they are not asked for here.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
scratch_dpkg() { dpkg --root="$root" --log="$work/dpkg.log" --force-not-root --force-depends "$@"; }

scratch_dpkg -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "dpkg -i failed in the scratch root"; }
[[ $(dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' quorvi-tone) == "install ok installed" ]] \
    || problem "not installed in the scratch root after dpkg -i"
while read -r _ path; do
    [[ -f $root/usr/$path ]] || problem "dpkg -i left out /usr/$path"
done < <(table_rows "$table")

scratch_dpkg --purge quorvi-tone >"$work/purge.log" 2>&1 || { cat "$work/purge.log" >&2; fail "dpkg --purge failed in the scratch root"; }
left=$(cd "$root" && find . -mindepth 1 -not -path './var' -not -path './var/lib' -not -path './var/lib/dpkg' -not -path './var/lib/dpkg/*')
[[ -z $left ]] || problem "dpkg --purge left: $left"
if dpkg-query --admindir="$root/var/lib/dpkg" -W quorvi-tone >/dev/null 2>&1; then
    problem "the scratch database still knows quorvi-tone after the purge"
fi

finish "package OK: $(basename "$deb"), $(wc -l <<<"$listed") files, depends on $(wc -l <<<"$depends") packages"

#!/usr/bin/env bash
# Builds the release tree and makes the Debian package of everything
# `cmake --install` puts under /usr: build/release/package/quorvi-tone_<version>_<arch>.deb.
# Installs what is missing first, as scripts/build.sh's callers do.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
QVT_PRESET=release scripts/build.sh

cd build/release
# A package of an older version left here would be taken for this one.
rm -f package/quorvi-tone_*.deb
cpack -G DEB --config CPackConfig.cmake
deb=$(ls package/quorvi-tone_*.deb)
echo "package: build/release/$deb"
dpkg-deb --field "$deb" Package Version Architecture Depends

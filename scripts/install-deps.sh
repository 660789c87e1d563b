#!/usr/bin/env bash
# Installs the Debian packages the instrument builds, runs and tests with.
# Idempotent: asks apt only for what is missing. Works as root (CI) or through sudo.
# Packages named as arguments are installed too (the renderer benchmark's).
set -euo pipefail

packages=(
    cmake g++ clang llvm libclang-rt-14-dev pkg-config ccache
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev
    libgtest-dev libbenchmark-dev
    xvfb xauth x11-utils xdotool
    lilv-utils jackd2 jalv
    dpkg-dev file desktop-file-utils groff-base
    lv2-dev sordi liblilv-dev
    "$@"
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if [[ ${#missing[@]} -eq 0 ]]; then
    exit 0
fi

sudo=()
if [[ $(id -u) -ne 0 ]]; then
    command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=(sudo)
fi

echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
packages=(cmake ninja-build g++ lld make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev
          libfreetype-dev libpng-dev fonts-dejavu-core espeak-ng libespeak-ng-dev libavcodec-dev
          libegl-dev libgl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri xvfb xdotool socat)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi

#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the scripts need, when any is missing
# (x11-apps brings xwd and python3 turns its window dumps into PNGs for screen-frames.sh).
#
#   bash scripts/install-deps.sh
#   bash scripts/install-deps.sh --help      (or -h: this text)
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"
for argument in "$@"; do
    case $argument in
    -h | --help) ps_usage; exit 0 ;;
    *) ps_bad_usage "unknown argument '$argument'" ;;
    esac
done
packages=(cmake ninja-build g++ lld make pkg-config libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev
          libfreetype-dev libpng-dev fonts-dejavu-core espeak-ng libespeak-ng-dev libavcodec-dev
          libegl-dev libgl-dev libgles-dev libegl-mesa0 libgl1-mesa-dri xvfb xdotool socat x11-apps
          python3)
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

#!/usr/bin/env bash
# Draws the structure of the game as docs/structure.svg: the folders in the order of
# docs/layers.txt (top layer first) and an arrow for each folder that includes another's header
# (tests left out). Run it again after a change of the folders or their includes.
#
#   bash scripts/structure-picture.sh
#   bash scripts/structure-picture.sh --help      (or -h: this text)
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"
for argument in "$@"; do
    case $argument in
    -h | --help) ps_usage; exit 0 ;;
    *) ps_bad_usage "unknown argument '$argument'" ;;
    esac
done
python3 "$PS_ROOT/scripts/structure_picture.py" "$PS_ROOT" "$PS_ROOT/docs/layers.txt" \
    "$PS_ROOT/docs/structure.svg"
echo "wrote docs/structure.svg"

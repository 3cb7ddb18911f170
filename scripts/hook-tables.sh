#!/usr/bin/env bash
# Counts the function pointers in the hook tables of lower folders and prints them per folder
# and table. A hook table is a struct or class in a header (tests left out) with members that are
# function pointers ("R (*name)(...)") or std::function objects; it counts for its folder when a
# folder above it in docs/layers.txt names its type (the folder that fills and installs it). Its
# pointers are those members, counted at the table's own depth.
#
#   bash scripts/hook-tables.sh
#   bash scripts/hook-tables.sh --help      (or -h: this text)
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"
for argument in "$@"; do
    case $argument in
    -h | --help) ps_usage; exit 0 ;;
    *) ps_bad_usage "unknown argument '$argument'" ;;
    esac
done
exec python3 "$PS_ROOT/scripts/hook_tables.py" "$PS_ROOT" "$PS_ROOT/docs/layers.txt"

#!/usr/bin/env bash
# The layering check the tests run: from nm over the objects of a build, fails when an object of
# a lower folder references a symbol that only a higher folder defines. The folder order is
# docs/layers.txt (top layer first); it names each upward reference found.
#
#   bash scripts/layering.sh [BUILD-FOLDER]      (default: build-test/)
#   bash scripts/layering.sh --help              (or -h: this text)
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"
build=
for argument in "$@"; do
    case $argument in
    -h | --help) ps_usage; exit 0 ;;
    -*) ps_bad_usage "unknown argument '$argument'" ;;
    *) [ -z "$build" ] || ps_bad_usage "one build folder only, not '$argument'"; build=$argument ;;
    esac
done
build=${build:-$PS_ROOT/build-test}
[ -d "$build" ] || ps_bad_usage "no build folder '$build'"
exec python3 "$PS_ROOT/scripts/layering.py" "$PS_ROOT/docs/layers.txt" "$build"

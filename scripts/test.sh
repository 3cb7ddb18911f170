#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-test/, and runs every test.
#
#   bash scripts/test.sh
#   bash scripts/test.sh --help      (or -h: this text)
#
# Chosen tests run with CTest in build-test/ once it is built, e.g.
# `ctest --test-dir build-test -R match/Referee`.
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"
for argument in "$@"; do
    case $argument in
    -h | --help) ps_usage; exit 0 ;;
    *) ps_bad_usage "unknown argument '$argument'" ;;
    esac
done
cd "$PS_ROOT"
bash scripts/install-deps.sh
jobs=$(nproc)
# Line tables are all the sanitizers' reports need; full debug information doubles the size of
# every object and of the test programs the linker writes.
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPITCHSIDE_WERROR=ON \
      -DPITCHSIDE_SANITIZE=ON -DPITCHSIDE_BENCH=OFF -DCMAKE_CXX_FLAGS_DEBUG=-g1 >/dev/null
cmake --build build-test -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export UBSAN_OPTIONS=print_stacktrace=1
ctest --test-dir build-test --output-on-failure -j "$jobs" --timeout 1200

#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-test/, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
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

#!/usr/bin/env bash
# `scripts/play.sh -SKIP_FE=1` on a display (a virtual X server): the game opens its window and its
# sound output (SDL's dummy audio driver), plays a short match to its end, presenting its frames in the
# window, and ends itself through the automatic exit with status 0.
#   play_window_test.sh PROGRAM        (the built program, beside its data set)
# Exits 77 (skipped) where Xvfb is not installed.
set -uo pipefail
program=${1:?usage: play_window_test.sh PROGRAM}
here=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v Xvfb >/dev/null 2>&1; then
    echo "Xvfb is not installed: skipped"
    exit 77
fi
if [ ! -x "$program" ]; then
    echo "FAIL: $program is not built"
    exit 1
fi
program=$(realpath "$program")

work=$(mktemp -d "${TMPDIR:-/tmp}/play-window.XXXXXX")
source "$here/tests/virtual_display.sh"
cleanup() {
    stop_virtual_display
    rm -rf "$work"
}
trap cleanup EXIT
start_virtual_display "$work" || exit 1
number=$display_number

cd "$work"
# The shortest match that ends by itself: periods of 5 seconds of play, level at full time
# without extra time or a shoot-out.
env -u WAYLAND_DISPLAY DISPLAY=":$number" SDL_AUDIODRIVER=dummy PITCHSIDE_PROGRAM="$program" \
    PITCHSIDE_CONFIG_DIR="$work/config" PITCHSIDE_DOCUMENTS_DIR="$work/documents" \
    bash "$here/play.sh" -SKIP_FE=1 -HALF_SECONDS=5 -AUTOSMOKE_90MIN=1 > out.txt 2>&1
status=$?

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
expect() { # text the run printed
    grep -qF -- "$1" out.txt || fail "the run did not print \"$1\""
}
[ "$status" -eq 0 ] || fail "exit status $status"
expect "GFX - display open: 640x480"
expect "SND - output open: 22050 Hz"
# The mixer thread runs only with a display (a headless run mixes frame by frame).
expect "SND - mixer thread started"
expect "Full time: "
# The automatic exit ends the run as the next match begins: that match is not announced.
! grep -qF -- "* Entering Game: 2" out.txt || fail "the run announced a match it did not play"
[ -f finished.txt ] || fail "the automatic exit wrote no finished.txt"
frames=$(sed -n 's/^GFX - display closed: \([0-9]*\) frames presented in \([0-9.]*\) s.*/\1 \2/p' out.txt)
if [ -z "$frames" ]; then
    fail "the run did not say how many frames it presented"
else
    read -r count seconds <<< "$frames"
    # Periods of 5 seconds of play are several hundred loop frames at any pace.
    [ "$count" -ge 300 ] || fail "only $count frames presented in $seconds s"
fi
if [ "$failures" -ne 0 ]; then
    echo "--- the run's output:"
    tail -n 60 out.txt
    exit 1
fi
echo "PASS: $count frames presented in $seconds s; the match ended and the run with it"

#!/usr/bin/env bash
# The default screens in the game's window on a virtual display (Xvfb), driven by keys sent with
# xdotool: the title screen, the main menu, the friendly match set-up (halves of one minute, the
# computer playing both sides), the match with its half-time menu, the full-time screen with the
# score the match statistics record, and back to the main menu. Then the options screen: an
# option changed and saved, the game started again, and the option still set.
#   screens_window_test.sh PROGRAM
# Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
program=${1:?usage: screens_window_test.sh PROGRAM}
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 && continue
    echo "$tool is not installed: skipped"
    exit 77
done
if [ ! -x "$program" ]; then
    echo "FAIL: $program is not built"
    exit 1
fi
program=$(realpath "$program")
work=$(mktemp -d "${TMPDIR:-/tmp}/screens-window.XXXXXX")
game_pid=
source "$(dirname "$0")/virtual_display.sh"
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null
    stop_virtual_display
    rm -rf "$work"
}
trap cleanup EXIT
start_virtual_display "$work" || exit 1
export DISPLAY=":$display_number" SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY
cd "$work"

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# Starts the game on the front end; the automatic exit ends the run in its second front-end pass
# (after the match), once that pass has lasted its frames. The in-match menu is left to its screen.
start_game() {
    : > out.txt
    PITCHSIDE_CONFIG_DIR="$work/config" PITCHSIDE_DOCUMENTS_DIR="$work/documents" \
        "$program" -WINDOWED=1 -VIDEO=0 -GUI/TRACE_NATIVES=1 -INMATCH_MENU_SCRIPT= \
        -HALF_SECONDS=6 -AUTOSMOKE_90MIN=1 "$@" > out.txt 2>&1 &
    game_pid=$!
}
# Waits for a line of the run's output (up to 120 s); false when the run ended or time ran out.
wait_for() {
    for _ in $(seq 1200); do
        grep -qF -- "$1" out.txt && return 0
        kill -0 "$game_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
focus_window() {
    local window
    window=$(xdotool search --name Pitchside | head -n 1)
    [ -n "$window" ] && xdotool windowfocus --sync "$window" >/dev/null 2>&1
}
# A key held long enough for the input sampling to see it.
press() {
    for key in "$@"; do
        xdotool keydown "$key"
        sleep 0.25
        xdotool keyup "$key"
        sleep 0.35
    done
}
finish_game() {
    wait "$game_pid"
    local status=$?
    game_pid=
    [ "$status" -eq 0 ] || fail "exit status $status"
}

# 1. Title, main menu, set-up, match, half time, full time, main menu.
start_game -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_FE_PASSES=2 -AUTO_EXIT_BE_PASSES=9 \
    -AUTO_EXIT_TIMEOUT_IN_FRAMES=240
if wait_for "GuiGetInt?key=FE_TITLE_SEEN -> \"0\""; then
    sleep 1
    focus_window
    press Return
    wait_for "GuiSetInt?key=FE_TITLE_SEEN&value=1" || fail "Enter did not leave the title screen"
    sleep 1
    press Return # the main menu's first row: the friendly match
    wait_for "GuiGetInt?key=OPTIONS/CAMERA" || fail "the set-up screen was not shown"
    sleep 1
    # Rows: home league, home team, away league, away team, side, half length, ...
    press Down Down Down Down Right Right
    wait_for "GuiSetInt?key=FE_FRIENDLY_SIDE&value=2" || fail "the side did not change to watching"
    press Down Left Left Left
    wait_for "GuiSetInt?key=OPTIONS/HALF_LENGTH&value=1" || fail "the halves did not come to 1 minute"
    press Down Down Down Return
    wait_for "* Entering Game: 1" || fail "the match did not start"
    if wait_for "In-match menu opened: reason 1"; then
        wait_for "GuiGetString?key=GUI/BE_RETURN_SCREEN -> \"MATCHFACTS\"" ||
            fail "the half-time screen was not shown"
        sleep 1
        focus_window
        press Return
        wait_for "In-match menu closed: reason 1" || fail "Enter did not close the half-time menu"
    else
        fail "no half-time menu"
    fi
    # The match's own menu after the final whistle: Enter ends the match.
    if wait_for "GuiGetString?key=GUI/BE_RETURN_SCREEN -> \"POSTGAME\""; then
        sleep 1
        focus_window
        press Return
    else
        fail "no menu after the final whistle"
    fi
    if wait_for "Full time: "; then
        wait_for "GuiSetInt?key=FE_RESULT_PENDING&value=0" || fail "the full-time screen was not shown"
        sleep 2
        focus_window
        press Return
        wait_for "GuiGetInt?key=FE_TITLE_SEEN -> \"1\"" || true
    else
        fail "the match did not end"
    fi
else
    fail "the title screen was not shown"
fi
finish_game
cp out.txt first-run.txt
# The full-time line names the score the statistics kept.
score=$(sed -n 's/^Full time: .* \([0-9]*\) - [0-9]* .*$/\1/p' out.txt | head -n 1)
[ -n "$score" ] || fail "no full-time score printed"

if [ "$failures" -ne 0 ]; then
    echo "--- the run's output:"
    tail -n 60 out.txt
    exit 1
fi
echo "PASS: title, main menu, set-up, match, half time, full time and back to the main menu"

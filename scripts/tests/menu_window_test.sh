#!/usr/bin/env bash
# A menu screen in the game's window on a virtual display (Xvfb), driven by keys sent with
# xdotool: the screen, written here and packed by the movie tool, has two buttons on a grid and
# reports through the game's natives (printed with -GUI/TRACE_NATIVES=1). A held Down key moves
# the focus from the first button to the second, and Enter reaches the second button's native.
# The front end then ends itself through the automatic exit.
#   menu_window_test.sh PROGRAM VEXMOVIE
# Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
program=${1:?usage: menu_window_test.sh PROGRAM VEXMOVIE}
vexmovie=${2:?usage: menu_window_test.sh PROGRAM VEXMOVIE}
source "$(dirname "$0")/virtual_display.sh"
check_display_run "$program" "$vexmovie" || exit $?
program=$(realpath "$program")

work=$(mktemp -d "${TMPDIR:-/tmp}/menu-window.XXXXXX")
game_pid=
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null
    stop_virtual_display
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/screens"
cat > "$work/screens/main.txt" <<'SCREEN'
; Two buttons on a grid (a0_0 above b0_1): each says through a native when it takes the focus,
; the second answers Enter; the first frame says the screen is up.
movie period 33 width 640 height 480
shape 1 bounds 0 0 200 40
button 2 bounds 0 0 200 40
  record up+over+down+hit 1
  hit 0 0 200 0 200 40 0 40
  triangles 0 1 2 0 2 3
  on 1
    Push "extern"
    GetVariable
    Push "GuiSetString?key=MENUTEST_FOCUS&value=first"
    GetMember
    Pop
    End
  .end
end
button 3 bounds 0 0 200 40
  record up+over+down+hit 1
  hit 0 0 200 0 200 40 0 40
  triangles 0 1 2 0 2 3
  on 1
    Push "extern"
    GetVariable
    Push "GuiSetString?key=MENUTEST_FOCUS&value=second"
    GetMember
    Pop
    End
  .end
  on 6656                               ; key 13 (Enter) in bits 9-15
    Push "extern"
    GetVariable
    Push "GuiSetString?key=MENUTEST_PRESSED&value=second"
    GetMember
    Pop
    End
  .end
end
frame
  label "start"
  background 0xFF204020
  place 1 char 2 name "a0_0" matrix 1 0 0 1 220 150
  place 2 char 3 name "b0_1" matrix 1 0 0 1 220 250
  actions
    Push "extern"
    GetVariable
    Push "GuiSetString?key=MENUTEST_SHOWN&value=1"
    GetMember
    Pop
    Stop
    End
  .end
SCREEN
if ! "$vexmovie" "$work/screens/main.txt" "$work/screens" > "$work/vexmovie.txt" 2>&1; then
    echo "FAIL: the screen was not written:"
    cat "$work/vexmovie.txt"
    exit 1
fi

start_virtual_display "$work" || exit 1
export DISPLAY=":$display_number" SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY

cd "$work"
# The front end's pass ends 150 frames after it began (30 a second at most).
PITCHSIDE_CONFIG_DIR="$work/config" PITCHSIDE_DOCUMENTS_DIR="$work/documents" \
    "$program" -WINDOWED=1 -VIDEO=0 -FE_DIR="$work/screens/" -GUI/TRACE_NATIVES=1 \
    -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_FE_PASSES=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=150 \
    > out.txt 2>&1 &
game_pid=$!

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
if wait_for "GuiSetString?key=MENUTEST_SHOWN&value=1"; then
    window=$(xdotool search --name Pitchside | head -n 1)
    [ -n "$window" ] && xdotool windowfocus --sync "$window" >/dev/null 2>&1
    press Down
    wait_for "MENUTEST_FOCUS&value=second" || fail "the focus did not move to the second button"
    press Return
    wait_for "MENUTEST_PRESSED&value=second" || fail "Enter did not reach the second button's native"
else
    fail "the screen was not shown"
fi
wait "$game_pid"
status=$?
game_pid=
[ "$status" -eq 0 ] || fail "exit status $status"
grep -qF "GFX - display open" out.txt || fail "no display was opened"
# The first button had the focus first: the move went from it to the second.
first=$(grep -n "MENUTEST_FOCUS&value=first" out.txt | head -n 1 | cut -d: -f1)
second=$(grep -n "MENUTEST_FOCUS&value=second" out.txt | head -n 1 | cut -d: -f1)
[ -n "$first" ] && [ -n "$second" ] && [ "$first" -lt "$second" ] ||
    fail "the focus did not go from the first button to the second"
if [ "$failures" -ne 0 ]; then
    echo "--- the run's output:"
    tail -n 40 out.txt
    exit 1
fi
echo "PASS: the screen was shown, Down moved the focus to the second button and Enter reached its native"

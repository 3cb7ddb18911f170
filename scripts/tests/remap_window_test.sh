#!/usr/bin/env bash
# A keyboard remapped on a controller screen, saved, and in force after the game starts again,
# in the game's window on a virtual display (Xvfb) with keys sent by xdotool.
#   First run: a screen (written here, packed by the movie tool) asks again and again to remap
#   the pass action (action 1, "S" by default) of the keyboard (device 0) and saves the
#   controller settings; "K" is held until the remap is made. The mappings file is then the
#   whole 4595-byte mapping block, under the user's folder.
#   Second run: a match with the keyboard on the home side, which kicks off. Tapping "S" makes no
#   pass any more; tapping "K" takes the kick-off with a pass.
#   remap_window_test.sh PROGRAM VEXMOVIE
# Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
program=${1:?usage: remap_window_test.sh PROGRAM VEXMOVIE}
vexmovie=${2:?usage: remap_window_test.sh PROGRAM VEXMOVIE}
source "$(dirname "$0")/virtual_display.sh"
check_display_run "$program" "$vexmovie" || exit $?
program=$(realpath "$program")

work=$(mktemp -d "${TMPDIR:-/tmp}/remap-window.XXXXXX")
game_pid=
stop_game() {
    [ -n "$game_pid" ] || return 0
    kill "$game_pid" 2>/dev/null
    for _ in $(seq 50); do
        kill -0 "$game_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -9 "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
    game_pid=
}
cleanup() {
    stop_game
    stop_virtual_display
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "--- the run's output:"
        tail -n 30 "$work/$1"
        exit 1
    fi
}
# Waits (up to the seconds given) for a line of a file; false when the run ended or time ran out.
wait_for() {
    local text=$1 file=$2 seconds=${3:-60}
    for _ in $(seq $((seconds * 10))); do
        grep -qF -- "$text" "$file" 2>/dev/null && return 0
        kill -0 "$game_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
tap() {
    xdotool keydown "$1"
    sleep 0.3
    xdotool keyup "$1"
    sleep 0.2
}
focus() {
    local window
    window=$(xdotool search --sync --name Pitchside 2>/dev/null | head -n 1)
    [ -n "$window" ] && xdotool windowfocus --sync "$window" >/dev/null 2>&1
}
run_game() {
    local output=$1
    shift
    PITCHSIDE_CONFIG_DIR="$work/config" PITCHSIDE_DOCUMENTS_DIR="$work/documents" \
        "$program" -WINDOWED=1 -VIDEO=0 "$@" > "$work/$output" 2>&1 &
    game_pid=$!
}

mkdir -p "$work/screens"
cat > "$work/screens/main.txt" <<'SCREEN'
; The controller screen's remap of the keyboard's pass action, asked every other frame until a
; key is held, and the save of the controller settings after each ask.
movie period 33 width 640 height 480
frame
  label "start"
  background 0xFF204020
  actions
    Push "extern"
    GetVariable
    Push "GuiBuildDeviceList"
    GetMember
    Pop
    End
  .end
frame
  label "remap"
  actions
    Push "extern"
    GetVariable
    Push "GuiRemap?device=0&action=1"
    GetMember
    Pop
    End
  .end
frame
  actions
    Push "extern"
    GetVariable
    Push "GuiSaveControllerSettings"
    GetMember
    Pop
    PushString "remap"
    GotoFrame2 1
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

# ---- First run: remap and save ----
run_game remap.txt -FE_DIR="$work/screens/" -GUI/TRACE_NATIVES=1 -AUTO_EXIT_ENABLED=1 \
    -AUTO_EXIT_FE_PASSES=1 -AUTO_EXIT_TIMEOUT_IN_FRAMES=600
remapped='GuiRemap?device=0&action=1 -> "1"'
if wait_for 'GuiRemap?device=0&action=1 -> "0"' remap.txt; then
    grep -qF 'deviceNames0=Keyboard' remap.txt || fail "device 0 is not the keyboard"
    focus
    for _ in $(seq 20); do
        grep -qF -- "$remapped" remap.txt && break
        xdotool keydown k
        sleep 0.5
        xdotool keyup k
    done
    wait_for "$remapped" remap.txt 5 || fail "holding K made no remap"
    # A save after the remap.
    line=$(grep -nF -- "$remapped" remap.txt | head -n 1 | cut -d: -f1)
    for _ in $(seq 100); do
        tail -n +"$line" remap.txt | grep -qF 'GuiSaveControllerSettings -> ""' && break
        sleep 0.1
    done
else
    fail "the controller screen did not run"
fi
stop_game
finish remap.txt
saved=$(find "$work/documents" -name 'mappings.dat')
[ -n "$saved" ] || fail "no mappings.dat under the user's folder"
[ -n "$saved" ] && [ "$(stat -c %s "$saved")" -eq 4595 ] || fail "mappings.dat is not 4595 bytes"
find "$work" -name '*\\*' | grep -q . && fail "a file name holds a backslash: $(find "$work" -name '*\\*')"
finish remap.txt

# ---- Second run: the match ----
run_game match.txt -SKIP_FE=1 -SIMRAND_SEED=5 -SIDE_SELECT=h -HALF_SECONDS=60 \
    -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 \
    -CONTROL_TRACE_FILE=control.txt
# Step, controlled player and passes of the trace's last step line.
last() { grep -v '^match' control.txt 2>/dev/null | tail -n 1; }
ready=
for _ in $(seq 1200); do
    kill -0 "$game_pid" 2>/dev/null || break
    if [ "$(grep -vc '^match' control.txt 2>/dev/null)" -ge 30 ] && last | awk '$2 != "-" {ok=1} END {exit !ok}'; then
        ready=1
        break
    fi
    sleep 0.1
done
[ -n "$ready" ] || fail "no match with a player on the keyboard"
finish match.txt
focus
# "S" no longer passes: tapped over 200 steps of the match, long before a taker kicks off
# by himself (1500 steps).
from=$(last | awk '{print $1}')
for _ in $(seq 200); do
    [ "$(last | awk '{print $1}')" -ge $((from + 200)) ] && break
    tap s
done
[ "$(last | awk '{print $1}')" -ge $((from + 200)) ] || fail "the match did not go on"
[ "$(last | awk '{print $6}')" -eq 0 ] || fail "S still made a pass: $(last)"
# "K" takes the kick-off.
for _ in $(seq 60); do
    [ "$(last | awk '{print $6}')" -gt 0 ] && break
    tap k
done
[ "$(last | awk '{print $6}')" -gt 0 ] || fail "K made no pass: $(last)"
stop_game
finish match.txt
echo "PASS: K was bound to the pass on the controller screen and saved; after a restart S made no pass and K took the kick-off"

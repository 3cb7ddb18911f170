#!/usr/bin/env bash
# A match started from the menus draws the match that frameshot draws: in the game's window on a
# virtual display (Xvfb), with its intro movie, keys sent with xdotool walk the title, the main
# menu and the friendly set-up (two teams other than the defaults, the computer playing both) into
# the match, and the window's frame at a fixed step is compared with frameshot's headless frame of
# the same teams, seed and step: the stands and the crowd above the pitch are drawn in both (their
# share of the picture within 10%) and the two pictures are alike. Then the half-time menu's
# replay panel, rewound and played with the keys (the keys sent while its replay plays): its
# picture is not black and holds the ball, and its highlight mark has moved from Rewind up to
# Play. The same walk into a shoot-out: the goal stands on its line, the stands behind it. The
# window's frames are taken by frameshot --window, the game with frameshot's frame watcher, and
# judged by framecheck.
#   match_frames_window_test.sh PROGRAM FRAMESHOT FRAMECHECK
# PS_TEST_KEEP_FRAMES=FOLDER keeps the frames taken (the window's in shots/, frameshot's in
# reference/). Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
source "$(dirname "$0")/virtual_display.sh"
source "$(dirname "$0")/menu_walks.sh"
frameshot=$(realpath "${2:?usage: match_frames_window_test.sh PROGRAM FRAMESHOT FRAMECHECK}")
framecheck=$(realpath "${3:?usage: match_frames_window_test.sh PROGRAM FRAMESHOT FRAMECHECK}")
begin_window_test match-frames "$frameshot" || exit $?
seed=4242
step=300
# Halves of ten seconds of play: the frame's step comes in the first, and half time soon after.
halves=-HALF_SECONDS=10

# The game in its window as a player starts it (the intro movie included), with frameshot's
# watcher taking the moments given into shots/.
start_window_shots() {
    : > out.txt
    PITCHSIDE_CONFIG_DIR="$work/config" PITCHSIDE_DOCUMENTS_DIR="$work/documents" \
        "$frameshot" --window --out "$work/shots" -WINDOWED=1 -GUI/TRACE_NATIVES=1 \
        -INMATCH_MENU_SCRIPT= -SIMRAND_SEED=$seed "$@" > out.txt 2>&1 &
    game_pid=$!
}

# frameshot's headless frame of the same match at the step the window's frame was taken, at its
# size: reference/NAME.png.
reference() {
    local name=$1 taken size
    shift
    taken=$(sed -n 's/^step \([0-9]*\) .*/\1/p' "shots/$name.txt")
    size=$(sed -n 's/^frame \([0-9]*\) \([0-9]*\)$/\1x\2/p' "shots/$name.txt")
    PITCHSIDE_CONFIG_DIR="$work/config-reference" "$frameshot" --out "$work/reference" \
        --at "step:$taken=$name" -SIMRAND_SEED=$seed -HOME_TEAM="$home" -AWAY_TEAM="$away" \
        -HEADLESS_RENDER_SIZE="$size" "$@" > "reference-$name.txt" 2>&1 ||
        { fail "frameshot did not take the reference frame $name:"; tail -n 5 "reference-$name.txt"; }
}

# The run ends by itself once every moment is taken; one left waiting is ended here.
end_run() {
    for _ in $(seq 600); do
        kill -0 "$game_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$game_pid" 2>/dev/null && { kill "$game_pid"; fail "the run did not end by itself"; }
    finish_game
}

check() { # framecheck's verdict, its figures shown
    "$framecheck" "$@" || fail "framecheck $*"
}

# 1. The friendly: the frame at the step, then the replay panel at half time.
start_window_shots --without-ball --at "step:$step=match" --at panel:8=panel $halves
if walk_into_match; then
    home=$(last_set HOME_TEAM)
    away=$(last_set AWAY_TEAM)
    [ "$home" != 1 ] && [ "$away" != 11 ] || fail "the teams are the defaults ($home v $away)"
    if wait_for "frameshot: $work/shots/match.png" 120; then
        if replay_at_half_time; then
            wait_for "frameshot: $work/shots/panel.png" 60 ||
                fail "no frame of the replay panel's playback"
        fi
    else
        fail "no frame of the match at step $step"
    fi
fi
end_run
cp out.txt friendly-run.txt
if [ -s shots/match.png ]; then
    reference match $halves
    [ -s reference/match.png ] && check stands shots/match.png reference/match.png
fi
# The panel's frame after Play: the replay drawn and the ball in it, the mark on Play (row 0).
if [ -s shots/panel.png ]; then
    check ball shots/panel.png
    check panel shots/panel.png 0
fi

# 2. A shoot-out from the same walk: the first kick's frame.
start_window_shots --at step:100=shootout -DEBUG_SHOOTOUT=1
if walk_into_match; then
    home=$(last_set HOME_TEAM)
    away=$(last_set AWAY_TEAM)
    wait_for "frameshot: $work/shots/shootout.png" 120 || fail "no frame of the shoot-out"
fi
end_run
if [ -s shots/shootout.png ]; then
    check goal shots/shootout.png
    reference shootout -DEBUG_SHOOTOUT=1
    [ -s reference/shootout.png ] && check stands shots/shootout.png reference/shootout.png
fi

if [ -n "${PS_TEST_KEEP_FRAMES:-}" ]; then
    mkdir -p "$PS_TEST_KEEP_FRAMES" && cp -r shots reference "$PS_TEST_KEEP_FRAMES"/ 2>/dev/null
fi
if [ "$failures" -ne 0 ]; then
    echo "--- the friendly's run:"
    grep -v "PlaySound\|GUI - variables" friendly-run.txt | tail -n 30
    echo "--- the last run:"
    grep -v "PlaySound\|GUI - variables" out.txt | tail -n 30
    exit 1
fi
echo "PASS: a match and a shoot-out started from the menus draw frameshot's frames of them (stands," \
    "crowd, a standing goal), and the replay panel played with the keys draws its replay, the ball" \
    "and its mark on the row the keys chose"

#!/usr/bin/env bash
# Takes the pictures of the default screens (docs/screen-*.png) in the game's window on a virtual
# display (Xvfb, 1280x720), driving the menus with keys sent by xdotool: the title, the main menu,
# the friendly set-up, the options, the "not available yet" screen, the loading screen, the
# half-time menu, the replay panel and the full-time screen. Needs Xvfb, xdotool, xwd (x11-apps)
# and netpbm (xwdtopnm, pnmtopng). Builds the game and its data into build/ first, as play.sh
# does; PITCHSIDE_PROGRAM=PATH uses a program already built beside its data instead.
#
#   bash scripts/screen-frames.sh
#   bash scripts/screen-frames.sh --help      (or -h: this text)
set -uo pipefail
source "$(dirname "$0")/headless-lib.sh"
for argument in "$@"; do
    case $argument in
    -h | --help) ps_usage; exit 0 ;;
    *) echo "screen-frames.sh: unknown argument $argument" >&2; exit 2 ;;
    esac
done
for tool in Xvfb xdotool xwd xwdtopnm pnmtopng; do
    command -v "$tool" >/dev/null 2>&1 && continue
    echo "screen-frames.sh: $tool is not installed" >&2
    exit 2
done
cd "$PS_ROOT"
program=${PITCHSIDE_PROGRAM:-}
if [ -z "$program" ]; then
    bash scripts/build-game.sh pitchside default_data || exit 1
    program=build/pitchside
fi
program=$(realpath "$program")
docs=$PS_ROOT/docs
work=$(mktemp -d)
game_pid=
xvfb_pid=
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 150); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
export DISPLAY=":$(head -n 1 "$work/display")" SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY
cd "$work"
PITCHSIDE_CONFIG_DIR="$work/config" PITCHSIDE_DOCUMENTS_DIR="$work/documents" \
    "$program" -WINDOWED=1 -VIDEO=0 -GUI/TRACE_NATIVES=1 -INMATCH_MENU_SCRIPT= -HALF_SECONDS=20 \
    -AUTOSMOKE_90MIN=1 > out.txt 2>&1 &
game_pid=$!

wait_for() { # a line of the run's output, up to 120 s
    for _ in $(seq 1200); do
        grep -qF -- "$1" out.txt && return 0
        kill -0 "$game_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    echo "screen-frames.sh: \"$1\" never came" >&2
    return 1
}
screen() { # waits for a screen to say it is up (its n-th showing)
    local count=${2:-1}
    for _ in $(seq 1200); do
        [ "$(grep -cF -- "GUI/CURRENT_SCREEN&value=$1 " out.txt)" -ge "$count" ] && return 0
        kill -0 "$game_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    echo "screen-frames.sh: the screen $1 never came" >&2
    return 1
}
press() {
    local window
    window=$(xdotool search --name Pitchside | head -n 1)
    [ -n "$window" ] && xdotool windowfocus --sync "$window" >/dev/null 2>&1
    for key in "$@"; do
        xdotool keydown "$key"
        sleep 0.25
        xdotool keyup "$key"
        sleep 0.35
    done
}
shoot() { # the window as docs/screen-NAME.png
    sleep "${2:-1.5}"
    local window
    window=$(xdotool search --name Pitchside | head -n 1)
    xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng > "$work/$1.png" &&
        mv "$work/$1.png" "$docs/screen-$1.png" && echo "docs/screen-$1.png"
}
screen title && shoot title
press Return && screen mainmenu && shoot mainmenu
press Return && screen friendly && shoot friendly
press Escape && screen mainmenu 2
press Down Down Down Down Down Return && screen options && shoot options
press Escape && screen mainmenu 3
press Down Return && screen notfound && shoot notavailable
press Escape && screen mainmenu 4
press Up Up Up Up Up Up Return && screen friendly 2
# The computer plays both sides (the fifth row, twice to the right), then "Play the match".
press Down Down Down Down Right Right Down Down Down Down Return
screen loading && shoot loading 0.5
wait_for "BE_RETURN_SCREEN -> \"MATCHFACTS\"" && screen mainbe && shoot halftime 2
press Down Return && screen replay && shoot replay 3
press Escape && screen mainbe 2
press Up Return
wait_for "BE_RETURN_SCREEN -> \"POSTGAME\"" && sleep 1 && press Return
screen fulltime && shoot fulltime 2
kill "$game_pid" 2>/dev/null
wait "$game_pid" 2>/dev/null
game_pid=

#!/usr/bin/env bash
# Takes the README's pictures of a match started from the menus (docs/menu-*.png): the game in its
# window on a virtual display (Xvfb, 1280x720), its intro movie shown, keys sent by xdotool walk the
# title, the main menu and the friendly set-up (other teams than the defaults, the computer playing
# both sides) into the match; frameshot --window takes the window's frames: open play, the
# half-time menu's replay panel played, and, in a second walk, a shoot-out's first kick. Beside
# the match's and the shoot-out's, frameshot's headless frames of the same teams, seed and step
# (docs/menu-*-frameshot.png). Needs Xvfb and xdotool. Builds frameshot and the data set into
# build/ first, as frames.sh does; FRAMESHOT=PATH uses one already built beside its data instead.
#
#   bash scripts/menu-match-frames.sh
#   bash scripts/menu-match-frames.sh --help      (or -h: this text)
set -uo pipefail
source "$(dirname "$0")/headless-lib.sh"
for argument in "$@"; do
    case $argument in
    -h | --help) ps_usage; exit 0 ;;
    *) echo "menu-match-frames.sh: unknown argument $argument" >&2; exit 2 ;;
    esac
done
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null 2>&1 && continue
    echo "menu-match-frames.sh: $tool is not installed" >&2
    exit 2
done
[ -n "${FRAMESHOT:-}" ] && FRAMESHOT=$(realpath -m "$FRAMESHOT")
cd "$PS_ROOT"
if [ -z "${FRAMESHOT:-}" ]; then
    bash scripts/build-game.sh frameshot default_data || exit 1
    FRAMESHOT=$PS_ROOT/build/frameshot
fi
docs=$PS_ROOT/docs
work=$(mktemp -d)
game_pid=
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null
    stop_virtual_display
    rm -rf "$work"
}
trap cleanup EXIT
source "$PS_ROOT/scripts/tests/virtual_display.sh"
source "$PS_ROOT/scripts/tests/menu_walks.sh"
failures=0
start_virtual_display "$work" 1280x720 || exit 1
export DISPLAY=":$display_number" SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY
cd "$work"
seed=7373

shots() { # the game in its window with frameshot's watcher, the moments and settings given
    : > out.txt
    PITCHSIDE_CONFIG_DIR="$work/config" PITCHSIDE_DOCUMENTS_DIR="$work/documents" \
        "$FRAMESHOT" --window --out "$work/shots" -WINDOWED=1 -GUI/TRACE_NATIVES=1 \
        -INMATCH_MENU_SCRIPT= -SIMRAND_SEED=$seed "$@" > out.txt 2>&1 &
    game_pid=$!
}
ended() { # waits for the run to end by itself once its moments are taken (a minute at most)
    for _ in $(seq 600); do
        kill -0 "$game_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$game_pid" 2>/dev/null && { kill "$game_pid"; fail "a moment was not taken"; }
    wait "$game_pid"
    local status=$?
    game_pid=
    [ "$status" -eq 0 ] || fail "frameshot ended with status $status"
}
reference() { # frameshot's headless frame of the window's frame NAME, at its step and size
    local name=$1 taken
    shift
    taken=$(sed -n 's/^step \([0-9]*\) .*/\1/p' "shots/$name.txt")
    PITCHSIDE_CONFIG_DIR="$work/config-reference" "$FRAMESHOT" --out "$work/shots" \
        --at "step:$taken=$name-frameshot" -SIMRAND_SEED=$seed -HOME_TEAM="$home" \
        -AWAY_TEAM="$away" -HEADLESS_RENDER_SIZE=1280x720 "$@" > "reference-$name.txt" 2>&1 ||
        fail "frameshot did not take the frame $name-frameshot"
}

# Open play, then the replay panel at half time (halves of 20 seconds of play).
shots --at step:600=menu-match --at panel:20=menu-replay -HALF_SECONDS=20
if walk_into_match; then
    home=$(last_set HOME_TEAM)
    away=$(last_set AWAY_TEAM)
    wait_for "frameshot: $work/shots/menu-match.png" 120 || fail "no frame of open play"
    replay_at_half_time
fi
ended
[ "$failures" -eq 0 ] && reference menu-match -HALF_SECONDS=20
# A shoot-out's first kick.
shots --at step:100=menu-shootout -DEBUG_SHOOTOUT=1
if walk_into_match; then
    home=$(last_set HOME_TEAM)
    away=$(last_set AWAY_TEAM)
fi
ended
[ "$failures" -eq 0 ] && reference menu-shootout -DEBUG_SHOOTOUT=1
if [ "$failures" -ne 0 ]; then
    grep -v "PlaySound\|GUI - " out.txt | tail -n 20 >&2
    echo "menu-match-frames.sh: the pictures were not all taken; docs/ is left as it was" >&2
    exit 1
fi
cp shots/menu-*.png "$docs/"
ls -l "$docs"/menu-*.png

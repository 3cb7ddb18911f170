#!/usr/bin/env bash
# Installs what is missing, builds the game and the tools the README shows (frameshot, which takes
# frames of a match, figureshot, framecheck, vexmovie and nativecall) into build/ and runs the game
# from build/run/, where the files a run writes (diagnostic logs, the automatic exit's marker) land.
# With a display the game opens its window at the title screen (with its sound); with -SKIP_FE=1,
# or without a display (headless), it plays one match and ends itself through the automatic exit.
# Extra arguments are game settings, given after (so over) those defaults:
#
#   bash scripts/play.sh [-SETTING[=VALUE] ...]       e.g. bash scripts/play.sh -SKIP_FE=1 -HALF_SECONDS=5
#   bash scripts/play.sh --help                        (or -h: this text)
#
# PITCHSIDE_PROGRAM=PATH runs that program, already built beside its data, from the current
# folder instead (nothing is installed or built): the tests run the script on their own build.
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"
for argument in "$@"; do
    case $argument in
    -h | --help) ps_usage; exit 0 ;;
    *) ps_setting "$argument" ;;
    esac
done
caller=$(pwd)
cd "$PS_ROOT"
if [ -n "${PITCHSIDE_PROGRAM:-}" ]; then
    program=$PITCHSIDE_PROGRAM
    if [ ! -x "$program" ]; then
        echo "play.sh: PITCHSIDE_PROGRAM=$program is not a program" >&2
        exit 2
    fi
    cd "$caller"
else
    # What this run plays (the program and its default data set) and the tools the README shows
    # beside it (frameshot takes its frames); not the tests or benchmarks.
    bash scripts/build-game.sh pitchside default_data frameshot figureshot framecheck vexmovie \
        nativecall
    mkdir -p build/run
    cd build/run
    program=../pitchside
fi
# With a display the game starts at its title screen, and the player chooses from the menus. With
# -SKIP_FE=1, or without a display, it plays one match at once with the game's own settings: the
# first match is played to its end and the automatic exit ends the run as the second begins.
one_match=(-SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0)
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$program" -HEADLESS=1 "${one_match[@]}" "$@"
fi
for argument in "$@"; do
    [ "$argument" = -SKIP_FE=1 ] && exec "$program" "${one_match[@]}" "$@"
done
exec "$program" "$@"

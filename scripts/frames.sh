#!/usr/bin/env bash
# Takes the README's frames of the default match again (docs/frame-*.png) with frameshot: the
# kick-off, open play, the first corner, the first goal, its replay and the HUD after it. Builds
# frameshot and the default data set into build/ first, as play.sh does; FRAMESHOT=PATH uses a
# frameshot already built beside its data instead.
#
#   bash scripts/frames.sh [-SETTING[=VALUE] ...]
#   bash scripts/frames.sh --check     (takes the frames and compares them with docs/ instead)
#   bash scripts/frames.sh --help      (or -h: this text)
#
# --check leaves docs/ as it is and says, frame by frame, whether the new frame is the same
# picture as the committed one within a small tolerance (framecheck same): a change to how the
# match is drawn that must not show passes it. The banner's and the replay's frames are left out
# (the banner slides in by the real time its frame took). Exit status 1 when a frame differs.
# The frames are taken in the match of seed 7374, the one the README shows (it has a corner and a
# goal); extra arguments are game settings given to frameshot after it, so that -SIMRAND_SEED=N
# takes them in another match. docs/ is left as it was when a frame cannot be taken.
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"
check=0
settings=()
for argument in "$@"; do
    case $argument in
    -h | --help) ps_usage; exit 0 ;;
    --check) check=1 ;;
    *) ps_setting "$argument"; settings+=("$argument") ;;
    esac
done
[ -n "${FRAMESHOT:-}" ] && FRAMESHOT=$(realpath -m "$FRAMESHOT")
cd "$PS_ROOT"
if [ -z "${FRAMESHOT:-}" ]; then
    bash scripts/build-game.sh frameshot default_data $([ "$check" = 1 ] && echo framecheck)
    FRAMESHOT=build/frameshot
fi
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
# The moments, by what they show: the kick-off after the match's fade from black, a moment of open
# play, the first corner as it is taken, the first goal, the score banner naming its scorer, 60
# frames into its replay, and the HUD with the new score once play has restarted (700 steps after
# seed 7374's goal play is back after the replay).
status=0
PITCHSIDE_CONFIG_DIR="$shots/config" PITCHSIDE_DOCUMENTS_DIR="$shots/documents" \
    "$FRAMESHOT" --out "$shots" \
    --at kickoff:100=frame-kickoff \
    --at step:3000=frame-open-play \
    --at corner:40=frame-corner \
    --at goal:10=frame-goal \
    --at goal:150=frame-banner \
    --at replay:60=frame-replay \
    --at goal:700=frame-hud \
    -SIMRAND_SEED=7374 "${settings[@]}" > "$shots/log.txt" 2>&1 || status=$?
grep '^frameshot: ' "$shots/log.txt" || true
if [ "$status" -ne 0 ]; then
    grep -v '^frameshot: ' "$shots/log.txt" | tail -n 20 >&2
    echo "frames.sh: frameshot failed (status $status); docs/ is left as it was" >&2
    exit "$status"
fi
if [ "$check" = 1 ]; then
    framecheck=$(dirname "$FRAMESHOT")/tools/framecheck
    differ=0
    for frame in kickoff open-play corner goal hud; do
        echo -n "frame-$frame: "
        "$framecheck" same "docs/frame-$frame.png" "$shots/frame-$frame.png" || differ=1
    done
    exit "$differ"
fi
mkdir -p docs
cp "$shots"/frame-*.png docs/
ls -l docs/frame-*.png

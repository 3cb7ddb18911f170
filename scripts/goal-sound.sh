#!/usr/bin/env bash
# Cuts the README's sound of a goal: ten and a half seconds of the first goal of a seeded headless
# match, from the moments before the shot to the crowd's roar and the commentator's call, cut
# from the match's own sound (-SOUND_WAV_FILE, stereo, 22050 Hz), into build/goal.wav; with
# --docs into docs/goal.wav, the README's own (a file of the repository). Builds the program and
# the default data set into build/ first, as play.sh does; PITCHSIDE_PROGRAM=PATH uses a program
# already built beside its data instead. Other arguments are game settings, after (so over) the
# match's own:
#
#   bash scripts/goal-sound.sh [--docs] [-SETTING[=VALUE] ...]     e.g. -SIMRAND_SEED=6
#   bash scripts/goal-sound.sh --help      (or -h: this text)
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"
target=build/goal.wav
settings=()
for argument in "$@"; do
    case $argument in
    -h | --help) ps_usage; exit 0 ;;
    --docs) target=docs/goal.wav ;;
    *) ps_setting "$argument"; settings+=("$argument") ;;
    esac
done
set -- "${settings[@]+"${settings[@]}"}"
cd "$PS_ROOT"
if [ -z "${PITCHSIDE_PROGRAM:-}" ]; then
    bash scripts/build-game.sh pitchside default_data
    program=$(pwd)/build/pitchside
else
    program=$(realpath "$PITCHSIDE_PROGRAM")
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A match of two four-minute halves; seed 5 scores its first goal early in the first half.
status=0
(cd "$work" && PITCHSIDE_CONFIG_DIR="$work/config" PITCHSIDE_DOCUMENTS_DIR="$work/documents" \
    "$program" -HEADLESS=1 -SKIP_FE=1 -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 \
    -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 -SIMRAND_SEED=5 -HALF_SECONDS=240 \
    -SOUND_WAV_FILE=match.wav -COMMENTARY_TRACE_FILE=commentary.txt "$@" > log.txt 2>&1) ||
    status=$?
if [ "$status" -ne 0 ]; then
    tail -5 "$work/log.txt" >&2
    echo "goal-sound.sh: the match did not play (status $status); $target is left as it was" >&2
    exit "$status"
fi
# The first goal of the first match scored in play (a shoot-out's kicks have period kind 4), and
# the sound's frame at its step: the trace gives the frame every 10 steps.
frame=$(awk '
    /^match/ { m++; next }
    m != 1 { next }
    $2 == "F" { step[n] = $1; at[n] = $3; n++ }
    $2 == "G" && $5 != 4 && goal == "" { goal = $1 }
    END {
        if (goal == "") exit 1
        for (i = 0; i + 1 < n; i++)
            if (step[i + 1] >= goal) {
                printf "%d\n", at[i] + (at[i + 1] - at[i]) * (goal - step[i]) / (step[i + 1] - step[i])
                exit 0
            }
        exit 1
    }' "$work/commentary.txt") || {
    echo "goal-sound.sh: the match had no goal in play; try another -SIMRAND_SEED" >&2
    exit 1
}
rate=22050
from=$((frame - rate * 7 / 2))
count=$((rate * 21 / 2))
[ "$from" -ge 0 ] || from=0
# A stereo 16-bit frame is 4 bytes; the writer's header is the plain 44-byte one, whose two sizes
# are written again for the excerpt.
le32() {
    local v=$1
    printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((v & 255)) $(((v >> 8) & 255)) \
        $(((v >> 16) & 255)) $(((v >> 24) & 255)))"
}
bytes=$((count * 4))
mkdir -p "$(dirname "$target")"
{
    printf 'RIFF'
    le32 $((36 + bytes))
    dd if="$work/match.wav" bs=1 skip=8 count=32 status=none
    le32 "$bytes"
    dd if="$work/match.wav" bs=4 skip=$((11 + from)) count="$count" status=none
} > "$target"
ls -l "$target"
echo "goal-sound.sh: the goal at $((frame / rate)) s of the match's sound"

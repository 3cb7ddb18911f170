#!/usr/bin/env bash
# How well the match camera frames the play: plays N seeded headless CPU v CPU matches with the
# whole presentation running (replays included), between different pairs of teams, and sums what
# each run says at its end: on how many steps in open play and on how many replay frames the ball
# lay inside the picture (the part of it that a 4:3 and a 16:9 frame both show), and how many
# corners had their taker and every player in the penalty area in the picture as they were
# struck. Prints each match's figures, the totals and the lowest match.
#
#   bash scripts/camera-framing.sh [-n MATCHES] [--seeds FIRST_SEED] [-SETTING=VALUE ...]
#
# -n        matches to play (default 20).
# --seeds   the first match's seed; the matches use FIRST_SEED, FIRST_SEED+1, ... (default 1).
# Settings go to every match (-OPTIONS/CAMERA=N films with another camera style,
# -HALF_SECONDS=N shortens the periods).
#
# Exit status: 0 the ball was in the picture on at least 95% of the steps in open play and 90%
# of the replay frames of every match, and every corner's players were in it; 1 otherwise or
# when a match failed; 2 bad arguments.
#
# PS_PROGRAM names an already built program (its data set beside it; nothing is built);
# otherwise PS_GCC_BUILD names the build folder (default build-gcc/, optimised). PS_JOBS matches
# run at once (default 2). Each match's output is kept in <build>/camera-framing/<match>/.
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"

matches=20 seed=1
settings=()
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) ps_usage; exit 0 ;;
    -n) ps_option_value "$1" $#; ps_whole_number -n "$2"; matches=$2; shift 2 ;;
    -s | --seeds) ps_option_value "$1" $#; ps_whole_number "$1" "$2" 0; seed=$2; shift 2 ;;
    *) ps_setting "$1"; settings+=("$1"); shift ;;
    esac
done
set -- "${settings[@]+"${settings[@]}"}"

ps_program
work="$build/camera-framing"
rm -rf "$work"
mkdir -p "$work"
plan="$work/plan.txt"
ps_fixture_plan "$matches" "$seed" >"$plan"

echo "Playing $matches matches (${PS_JOBS:-2} at once)..."
ps_play_plan "$plan" "${PS_JOBS:-2}" "$@"

# One line a match: index, seed, open-play in-view and steps, replay in-view and frames,
# corners framed and corners.
failed=0
rows="$work/rows.txt"
: >"$rows"
while read -r index home away match_seed; do
    dir="$work/$index"
    if [ -f "$dir/failed" ]; then
        echo "match $index (seed $match_seed): failed, see $dir" >&2
        failed=1
        continue
    fi
    awk -v i="$index" -v s="$match_seed" -v h="$home" -v a="$away" '
        /^CAMERA - the ball was in view on .* steps in play/ { po = $9; pn = $11 }
        /^CAMERA - the ball was in view on .* replay frames/ { ro = $9; rn = $11 }
        /^CAMERA - .* corners had their taker/ { co = $3; cn = $5 }
        END { printf "%s %s %s-%s %d %d %d %d %d %d\n", i, s, h, a, po, pn, ro, rn, co, cn }
    ' "$dir/out.txt" >>"$rows"
done <"$plan"

awk '
    function pct(a, b) { return b > 0 ? sprintf("%5.1f%%", 100 * a / b) : "    -" }
    {
        printf "match %3s seed %5s teams %-6s open play %s of %6d  replays %s of %5d  corners %d of %d\n",
            $1, $2, $3, pct($4, $5), $5, pct($6, $7), $7, $8, $9
        po += $4; pn += $5; ro += $6; rn += $7; co += $8; cn += $9
        if ($5 > 0 && (lo == "" || $4 / $5 < lo)) lo = $4 / $5
        if ($7 > 0 && (lr == "" || $6 / $7 < lr)) lr = $6 / $7
        if ($5 > 0 && $4 * 100 < $5 * 95) bad = 1
        if ($7 > 0 && $6 * 100 < $7 * 90) bad = 1
        if ($8 < $9) bad = 1
    }
    END {
        printf "all %d matches: open play %s (lowest match %s), replays %s (lowest %s), corners %d of %d\n",
            NR, pct(po, pn), pct(lo, 1), pct(ro, rn), pct(lr, 1), co, cn
        exit bad
    }' "$rows" || failed=1
exit "$failed"

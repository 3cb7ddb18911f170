#!/usr/bin/env bash
# Restart soak of the presented match: plays N seeded headless CPU v CPU matches with the whole
# presentation running (cut-scenes, replays, highlights shows), one program per match, and reports
# for each whether it ended normally and whether every stoppage was restarted in time. A stoppage
# lasts from the step play stops (any phase but open play) to the step play resumes; the one the
# match ends in is not counted. A stoppage longer than the limit, or one that never resumes before
# the match ends, is a stall.
#
#   bash scripts/restart-soak.sh [-n MATCHES] [--seeds FIRST_SEED] [--limit STEPS]
#                                [-SETTING=VALUE ...]
#
# -n        matches to play (default 50).
# --seeds   the first match's seed; the matches use FIRST_SEED, FIRST_SEED+1, ... (default 1).
# --limit   the longest stoppage allowed, in match steps (default 1800, 36 seconds at 50 steps
#           a second: a goal's celebration and replay, or a half-time highlights show, fit).
#
# A presentation script dropped from a full queue may be the one that releases a restart: every
# drop the program reports fails the match too.
#
# Halves last 60 seconds of play (-HALF_SECONDS=60; extra settings go to every match and win).
# The default world's teams meet in turn as in match-stats.sh.
#
# Exit status: 0 every match ended normally with no stall; 1 a match failed or stalled; 2 bad
# arguments.
#
# PS_PROGRAM names an already built program to run (its data set beside it; nothing is built);
# otherwise PS_GCC_BUILD names the build folder (default build-gcc/, optimised). PS_JOBS matches
# run at once (default 2); PS_TIMEOUT stops a match after that many seconds (default 600). Each
# match's phase trace and output are kept in <work>/<match>/, where <work> is PS_SOAK_WORK
# (default <build>/restart-soak).
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"

matches=50 seed=1 limit=1800
settings=()
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) ps_usage; exit 0 ;;
    -n) ps_option_value "$1" $#; ps_whole_number -n "$2"; matches=$2; shift 2 ;;
    -s | --seeds) ps_option_value "$1" $#; ps_whole_number "$1" "$2" 0; seed=$2; shift 2 ;;
    --limit) ps_option_value "$1" $#; ps_whole_number "$1" "$2"; limit=$2; shift 2 ;;
    *) ps_setting "$1"; settings+=("$1"); shift ;;
    esac
done
set -- "${settings[@]+"${settings[@]}"}"

ps_program
work="${PS_SOAK_WORK:-$build/restart-soak}"
rm -rf "$work"
mkdir -p "$work"
plan="$work/plan.txt"
ps_fixture_plan "$matches" "$seed" >"$plan"

echo "Playing $matches presented matches (${PS_JOBS:-2} at once), stoppages limited to $limit steps..."
start=$SECONDS
ps_play_plan "$plan" "${PS_JOBS:-2}" -MATCH_STATS_FILE=stats.csv -PHASE_TRACE_FILE=phases.txt \
    -HALF_SECONDS=60 "$@"

failed=0
longest=0
while read -r i home away mseed; do
    dir="$work/$i"
    # Stoppages of the first match of the run (the next one only begins before the exit).
    read -r stoppages stall worst < <(awk -v limit="$limit" '
        /^match / { matchNo = $2; next }
        matchNo != 1 { next }
        {
            if ($2 != 9 && since < 0) since = $1
            if ($2 == 9 && since >= 0) {
                n++
                if ($1 - since > worst) worst = $1 - since
                if ($1 - since > limit) stall++
                since = -1
            }
        }
        BEGIN { since = -1 }
        END { printf "%d %d %d\n", n, stall, worst }' "$dir/phases.txt" 2>/dev/null ||
        echo "0 0 0")
    [ "$worst" -gt "$longest" ] && longest=$worst
    why=$(ps_match_failure "$dir")
    if [ -z "$why" ]; then
        drops=$(cat "$dir/out.txt" "$dir/err.txt" 2>/dev/null | grep -c "^PRES - .*dropped" || true)
        if [ "$stoppages" -eq 0 ]; then
            why="its phase trace shows no restart"
        elif [ "$stall" -gt 0 ]; then
            why="$stall stoppage(s) longer than $limit steps"
        elif [ "$drops" -gt 0 ]; then
            why="$drops presentation script(s) dropped"
        fi
    fi
    if [ -n "$why" ]; then
        failed=$((failed + 1))
        echo "match $i ($home v $away, seed $mseed): FAILED, $why (see $dir/err.txt)"
    else
        echo "match $i ($home v $away, seed $mseed): ended normally, $stoppages restarts taken," \
            "longest $worst steps"
    fi
done <"$plan"
echo "$((matches - failed)) of $matches matches ended normally with every restart taken" \
    "(longest stoppage $longest steps, limit $limit) in $((SECONDS - start)) s"
[ "$failed" -eq 0 ] || exit 1

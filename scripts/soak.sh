#!/usr/bin/env bash
# Soak run: N consecutive headless CPU v CPU matches in one process (default 100), with the soak
# settings ("SUPER_SOAK": ten-second periods, unless -full asks for the game's own match length).
# Every team of the world plays at home in turn against a drawn opponent, unless a soak team
# setting is given, and the matches keep their own scores ("SUPER_SOAK_REAL_SCORE"; -pinned pins
# them at 1-0). Checks that the run ends cleanly with every match completed and prints the
# process's resident memory after the matches, comparing match 2 with the last.
#
#   bash scripts/soak.sh [-n MATCHES] [-full] [-pinned] [-sanitizer] [-SETTING=VALUE ...]
#
# -sanitizer runs the sanitizer build (build-test/, made by scripts/test.sh) instead of the
# optimised one; its resident memory grows by the freed blocks that AddressSanitizer holds back,
# so compare memory in the optimised build. PS_PROGRAM names an already built program to run (its
# data set beside it; nothing is built); otherwise PS_GCC_BUILD names the build folder (default
# build-gcc/, optimised). The run's output and statistics are kept in PS_SOAK_WORK (default
# soak/ beside the program).
#
# Extra settings go to the program (e.g. -SUPER_SOAK_HOME_TEAM=3 -SUPER_SOAK_AWAY_TEAM=14,
# -SUPER_SOAK_RANDOM_TEAMS=1, or -SIMRAND_SEED=7 for the same match every time). Unless one of
# those team settings is given, the run walks every league team of the world at home against a
# random opponent ("SUPER_SOAK_ALL_TEAMS_STADIUMS").
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"

matches=100 length=(-SUPER_SOAK=1) program="" score=(-SUPER_SOAK_REAL_SCORE=1)
settings=()
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) ps_usage; exit 0 ;;
    -n) ps_option_value "$1" $#; ps_whole_number -n "$2"; matches=$2; shift 2 ;;
    -full) length=(-SUPER_SOAK=1 -SUPER_SOAK_NORMAL_LENGTH=1); shift ;;
    -pinned) score=(); shift ;;
    -sanitizer) program="$PS_ROOT/build-test/pitchside"; shift ;;
    *) ps_setting "$1"; settings+=("$1"); shift ;;
    esac
done

teams=(-SUPER_SOAK_ALL_TEAMS_STADIUMS=1)
for s in "${settings[@]+"${settings[@]}"}"; do
    case $s in -SUPER_SOAK_RANDOM_TEAMS=* | -SUPER_SOAK_HOME_TEAM=* | -SUPER_SOAK_AWAY_TEAM=* | \
        -SUPER_SOAK_ALL_TEAMS_STADIUMS=*) teams=() ;;
    esac
done

if [ -z "$program" ]; then
    ps_program
fi
[ -x "$program" ] || { echo "no program at $program"; exit 1; }
work=$(realpath -m "${PS_SOAK_WORK:-$(dirname "$program")/soak}")
rm -rf "$work"

echo "Playing $matches matches in one process with $program..."
start=$SECONDS
status=0
# The automatic exit ends the run as the match after the last begins.
ps_run "$program" "$work" "${length[@]}" "${score[@]+"${score[@]}"}" "${teams[@]+"${teams[@]}"}" \
    -AUTO_EXIT_BE_PASSES=$((matches + 1)) \
    -MATCH_STATS_FILE=soak.csv "${settings[@]+"${settings[@]}"}" || status=$?
echo "exit status $status after $((SECONDS - start)) s"

awk -F, -v want="$matches" -v status="$status" '
NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
$(col["match"]) <= want {
    m = $(col["match"]); kb[m] = $(col["resident_kb"]); done += $(col["completed"])
    steps += $(col["steps"]); last = m
}
END {
    printf "%d of %d matches completed, %d steps in all\n", done, want, steps
    for (m = 1; m <= last; m++)
        if (m <= 3 || m % 10 == 0 || m == last) printf "  after match %3d: resident %8d kB\n", m, kb[m]
    if (last >= 2 && kb[2] > 0)
        printf "resident memory after match %d / after match 2: %+.2f %%\n", last, 100 * (kb[last] - kb[2]) / kb[2]
    exit (status != 0 || done != want)
}' "$work/soak.csv" || { echo "SOAK FAILED (see $work/err.txt)"; exit 1; }
if grep -q "ERROR: AddressSanitizer\|runtime error:\|ERROR: LeakSanitizer" "$work/err.txt"; then
    echo "SOAK FAILED: the sanitizers reported (see $work/err.txt)"
    exit 1
fi
echo "soak passed"

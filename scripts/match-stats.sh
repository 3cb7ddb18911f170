#!/usr/bin/env bash
# Match statistics of the CPU v CPU game: plays N seeded headless matches of the default world
# (a different pair of teams each, seeds S, S+1, ...), reads the statistics line each match
# writes ("MATCH_STATS_FILE") and prints the per-match averages beside the range of real
# top-flight football, with how the stronger side (by its starters' mean attribute) fared.
#
#   bash scripts/match-stats.sh [-n MATCHES] [-s FIRST_SEED] [-SETTING=VALUE ...]
#
# The matches last 90 minutes of play (halves of 2700 seconds), since the ranges are those of a
# real 90-minute match; extra settings go to every match and win (e.g. -HALF_SECONDS=240 for the
# game's own default length). PS_GCC_BUILD names the build folder
# (default build-gcc/, optimised); PS_JOBS matches run at once (default 3). The lines of every
# match are kept in <build>/match-stats/stats.csv.
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"

matches=50 seed=1
settings=()
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) ps_usage; exit 0 ;;
    -n) ps_option_value "$1" $#; ps_whole_number -n "$2"; matches=$2; shift 2 ;;
    -s) ps_option_value "$1" $#; ps_whole_number -s "$2" 0; seed=$2; shift 2 ;;
    *) ps_setting "$1"; settings+=("$1"); shift ;;
    esac
done
set -- "${settings[@]+"${settings[@]}"}"

bash "$PS_ROOT/scripts/install-deps.sh"
build="${PS_GCC_BUILD:-$PS_ROOT/build-gcc}"
ps_build "$build" g++
work="$build/match-stats"
rm -rf "$work"
mkdir -p "$work"

# The default world's teams: two leagues of eight, numbered 1-8 and 11-18.
teams=(1 2 3 4 5 6 7 8 11 12 13 14 15 16 17 18)
count=${#teams[@]}
plan="$work/plan.txt"
: >"$plan"
for ((i = 0; i < matches; i++)); do
    # Every team meets a different opponent in each round of sixteen matches.
    offset=$((1 + (i / count) % (count - 1)))
    echo "$i ${teams[i % count]} ${teams[(i + offset) % count]} $((seed + i))" >>"$plan"
done

export -f ps_run
# A match that stalls is stopped (and reported as failed) so that it does not hold up the rest.
export PS_TIMEOUT="${PS_TIMEOUT:-600}"
export PS_ROOT build work
echo "Playing $matches matches (${PS_JOBS:-3} at once)..."
# One program per match; its first match is the one counted.
extra=""
[ $# -gt 0 ] && extra=$(printf ' %q' "$@")
xargs -P "${PS_JOBS:-3}" -L 1 bash -c 'ps_run "$build/pitchside" "$work/$0" -HOME_TEAM=$1 \
    -AWAY_TEAM=$2 -SIMRAND_SEED=$3 -MATCH_STATS_FILE=stats.csv -HALF_SECONDS=2700 '"$extra"' ||
    echo "match $0 failed (see $work/$0/err.txt)" >&2' <"$plan"

stats="$work/stats.csv"
head -n 1 "$work/0/stats.csv" >"$stats"
for ((i = 0; i < matches; i++)); do
    [ -f "$work/$i/stats.csv" ] && sed -n '2p' "$work/$i/stats.csv" >>"$stats"
done

awk -F, '
NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
function v(name) { return $(col[name]) + 0 }
function both(name) { return v("home_" name) + v("away_" name) }
v("completed") != 1 { skipped++; next }
{
    n++
    goals += both("goals"); shots += both("shots"); target += both("on_target")
    attempts += both("pass_attempts"); passes += both("passes")
    fouls += both("fouls"); corners += both("corners"); yellow += both("yellow")
    offsides += both("offsides"); steps += v("steps")
    dribbles += both("dribbles"); crosses += both("crosses")
    if (v("loose_ball_rest") > lying) lying = v("loose_ball_rest")
    hr = v("home_rating"); ar = v("away_rating")
    if (hr == ar) { level++; next }
    strong = hr > ar ? "home" : "away"; weak = hr > ar ? "away" : "home"
    possession += v(strong "_possession"); rated++
    if (v(strong "_goals") > v(weak "_goals")) won++
    else if (v(strong "_goals") < v(weak "_goals")) lost++
    else drawn++
}
function row(label, value, range) { printf "%-34s %10s   %s\n", label, value, range }
END {
    if (n == 0) { print "no completed match"; exit 1 }
    printf "%d completed matches (%d not completed), %.0f steps each on average\n\n", n, skipped, steps / n
    row("per match", "average", "real top flight")
    row("goals", sprintf("%.2f", goals / n), "1.5-4")
    row("shots", sprintf("%.2f", shots / n), "15-35")
    row("shots on target", sprintf("%.2f", target / n), "5-12")
    row("pass attempts", sprintf("%.1f", attempts / n), "")
    row("dribbles", sprintf("%.1f", dribbles / n), "")
    row("crosses", sprintf("%.2f", crosses / n), "")
    row("pass completion %", attempts ? sprintf("%.1f", 100 * passes / attempts) : "-", "65-88")
    row("possession % of the stronger side", rated ? sprintf("%.1f", possession / rated) : "-", "50-65")
    row("fouls", sprintf("%.2f", fouls / n), "12-30")
    row("corners", sprintf("%.2f", corners / n), "5-15")
    row("yellow cards", sprintf("%.2f", yellow / n), "1-6")
    row("offsides", sprintf("%.2f", offsides / n), "1-8")
    row("longest loose ball lying (steps, any)", lying + 0, "")
    printf "\nstronger side (of %d with one): won %d, drew %d, lost %d; %d between equal sides\n", rated, won, drawn, lost, level
}' "$stats"

#!/usr/bin/env bash
# Match statistics of the CPU v CPU game: plays N seeded headless matches of the default world,
# reads the statistics line each match writes ("MATCH_STATS_FILE") and prints the per-match means
# and 10th-90th percentiles beside those of real top-flight football (published season figures:
# 2.72 goals with a standard deviation of 1.67, 45.8% home wins, 24.7% draws, 23.1 fouls, 10.7
# shots on target, 3.25 yellow and 0.15 red cards a match), with how the stronger side (by its
# starters' mean attribute) fared.
#
#   bash scripts/match-stats.sh [-n MATCHES] [--seeds FIRST_SEED] [--pairs H-A[,H-A...]]
#                               [-SETTING=VALUE ...]
#
# -n        matches to play (default 50).
# --seeds   the first match's seed; the matches use FIRST_SEED, FIRST_SEED+1, ... (default 1;
#           -s is the same).
# --pairs   the fixtures, home and away team numbers, played in turn (default: the default
#           world's sixteen teams, each meeting a different opponent in each round of sixteen).
#
# Every match lasts 90 minutes and may end level, as a league match does: no extra time, no
# penalties. Halves last 2700 seconds of play, since the ranges are those of a real 90-minute
# match; extra settings go to every match and win (e.g. -HALF_SECONDS=240 for the game's own
# default length). A match that fails, is stopped by the time limit or writes no completed
# statistics line counts as a failure, is named, and is left out of the figures.
#
# Exit status: 0 every figure in its range; 1 a figure out of its range (marked "OUT"); 2 bad
# arguments; 3 a match failed (or none was completed).
#
# PS_PROGRAM names an already built program to run (its data set beside it; nothing is built);
# otherwise PS_GCC_BUILD names the build folder (default build-gcc/, optimised). PS_JOBS matches
# run at once (default 3); PS_TIMEOUT stops a match after that many seconds (default 600). The
# lines of every match are kept in <work>/stats.csv, where <work> is PS_STATS_WORK (default
# <build>/match-stats).
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"

matches=50 seed=1 pairs=""
settings=()
while [ $# -gt 0 ]; do
    case $1 in
    -h | --help) ps_usage; exit 0 ;;
    -n) ps_option_value "$1" $#; ps_whole_number -n "$2"; matches=$2; shift 2 ;;
    -s | --seeds) ps_option_value "$1" $#; ps_whole_number "$1" "$2" 0; seed=$2; shift 2 ;;
    --pairs)
        ps_option_value "$1" $#
        [[ "$2" =~ ^[0-9]+-[0-9]+(,[0-9]+-[0-9]+)*$ ]] ||
            ps_bad_usage "--pairs takes HOME-AWAY team numbers separated by commas, not '$2'"
        pairs=$2
        shift 2
        ;;
    *) ps_setting "$1"; settings+=("$1"); shift ;;
    esac
done
set -- "${settings[@]+"${settings[@]}"}"

ps_program
work="${PS_STATS_WORK:-$build/match-stats}"
rm -rf "$work"
mkdir -p "$work"

plan="$work/plan.txt"
ps_fixture_plan "$matches" "$seed" "$pairs" >"$plan"

echo "Playing $matches matches (${PS_JOBS:-3} at once)..."
# One program per match; its first match is the one counted.
ps_play_plan "$plan" "${PS_JOBS:-3}" -MATCH_STATS_FILE=stats.csv -HALF_SECONDS=2700 \
    -AUTOSMOKE_90MIN=1 "$@"

stats="$work/stats.csv"
: >"$stats"
failed=0
for ((i = 0; i < matches; i++)); do
    read -r _ home away mseed < <(sed -n "$((i + 1))p" "$plan")
    line="$work/$i/stats.csv"
    why=$(ps_match_failure "$work/$i")
    if [ -n "$why" ]; then
        failed=$((failed + 1))
        echo "match $i ($home v $away, seed $mseed) failed: $why (see $work/$i/err.txt)" >&2
        continue
    fi
    [ -s "$stats" ] || head -n 1 "$line" >"$stats"
    sed -n '2p' "$line" >>"$stats"
done

status=0
if [ -s "$stats" ]; then
    # The home side's edge in rating points (HOME_ADVANTAGE: the data set's, or as given), which
    # places the stronger side's real figure.
    home_edge=$(sed -n 's/^HOME_ADVANTAGE *= *\([0-9-]*\).*/\1/p' "$PS_ROOT/data/ini/game.ini")
    for setting in "$@"; do
        [[ "$setting" =~ ^-HOME_ADVANTAGE=(-?[0-9]+)$ ]] && home_edge=${BASH_REMATCH[1]}
    done
    awk -F, -v failed="$failed" -v homeEdge="${home_edge:-0}" -f - "$stats" <<'EOF' || status=$?
NR == 1 { for (i = 1; i <= NF; i++) col[$i] = i; next }
function v(name) { return (name in col) ? $(col[name]) + 0 : -1 }
function both(name) { return v("home_" name) + v("away_" name) }
function keep(name, value) { values[name, ++kept[name]] = value; sum[name] += value }
{
    n++
    keep("goals", both("goals")); keep("shots", both("shots"))
    keep("on_target", both("on_target")); keep("fouls", both("fouls"))
    keep("corners", both("corners")); keep("yellow", both("yellow")); keep("red", both("red"))
    keep("offsides", both("offsides")); keep("home_possession", v("home_possession"))
    keep("draw", v("home_goals") == v("away_goals") ? 100 : 0)
    keep("homewin", v("home_goals") > v("away_goals") ? 100 : 0)
    keep("awaywin", v("home_goals") < v("away_goals") ? 100 : 0)
    keep("nil", both("goals") == 0 ? 100 : 0)
    if ("home_throw_ins" in col) keep("throw_ins", both("throw_ins"))
    if ("home_goal_kicks" in col) keep("goal_kicks", both("goal_kicks"))
    if ("outfield_km" in col) {
        keep("km", v("outfield_km")); keep("fast", v("outfield_fast_pct"))
        keep("walk", v("outfield_walk_pct"))
    }
    if ("possession_changes" in col) {
        keep("changes", v("possession_changes")); keep("spell", v("median_spell_s"))
    }
    if ("in_play_s" in col) keep("in_play", v("in_play_s") / 60)
    if ("still_spell" in col) {
        moving = 1
        if (v("still_spell") > still) still = v("still_spell")
        if (v("far_outside_spell") > farOut) farOut = v("far_outside_spell")
    }
    if ("home_saves" in col) { saves += both("saves"); targeted += both("on_target"); counted = 1 }
    attempts += both("pass_attempts"); passes += both("passes")
    steps += v("steps"); dribbles += both("dribbles"); crosses += both("crosses")
    if (v("loose_ball_rest") > lying) lying = v("loose_ball_rest")
    if ("outside_spell" in col) {
        faults = 1; sentOff += v("restarts_sent_outside")
        if (v("outside_spell") > offPitch) offPitch = v("outside_spell")
    }
    if ("throw_ins_out" in col) { thrownOut += v("throw_ins_out"); thrown += both("throw_ins") }
    hr = v("home_rating"); ar = v("away_rating")
    if (hr == ar) { level++; next }
    strong = hr > ar ? "home" : "away"; weak = hr > ar ? "away" : "home"
    possession += v(strong "_possession"); rated++
    # How possession follows the gap in rating: the least-squares slope, through an even share
    # at no gap, of the stronger side's share against the gap; and each side's passing.
    gap = hr > ar ? hr - ar : ar - hr
    gapSquares += gap * gap; gapShares += gap * (v(strong "_possession") - 50)
    strongAttempts += v(strong "_pass_attempts"); strongPasses += v(strong "_passes")
    weakAttempts += v(weak "_pass_attempts"); weakPasses += v(weak "_passes")
    if (v(strong "_goals") > v(weak "_goals")) won++
    else if (v(strong "_goals") < v(weak "_goals")) lost++
    else drawn++
    # What real football gives a favourite by as much, from the Elo model fitted to real results
    # (expected score 1 / (1 + 10^(-d / 400)) for a rating difference d). One point of the
    # starters' mean rating is taken as 11.4 Elo points: the home side's edge of HOME_ADVANTAGE
    # (5) points is the real home advantage, whose 45.8% home wins, 24.7% draws and 29.5% away
    # wins are an expected score of 0.58 for the home side, 57 Elo points. Real draws fall as a
    # match grows one-sided: 24.7% between even sides, less by the square of the favourite's
    # edge; the favourite's win share is then its expected score less half its draw share.
    edge = strong == "home" ? gap + homeEdge : gap - homeEdge
    expected = 1 / (1 + 10 ^ (-11.4 * edge / 400))
    drawChance = 0.247 * (1 - (2 * expected - 1) ^ 2)
    winChance = expected - drawChance / 2
    realWins += winChance; realWinVariance += winChance * (1 - winChance)
    realDraws += drawChance
}
# The p-th percentile (nearest rank) of a figure's values.
function percentile(name, p,    count, i, j, t, sorted, rank) {
    count = kept[name]
    for (i = 1; i <= count; i++) sorted[i] = values[name, i]
    for (i = 2; i <= count; i++)
        for (j = i; j > 1 && sorted[j - 1] > sorted[j]; j--) {
            t = sorted[j]; sorted[j] = sorted[j - 1]; sorted[j - 1] = t
        }
    rank = int(p * count / 100 + 0.999999)
    if (rank < 1) rank = 1
    return sorted[rank]
}
function row(label, mean, spread, real, verdict) {
    printf "%-26s %8s %10s   %-22s %s\n", label, mean, spread, real, verdict
}
# A figure whose mean is checked against [low, high].
function meanRow(label, name, digits, low, high, real,    mean, fmt, out) {
    if (!(name in kept)) { row(label, "-", "", real, "not counted"); return }
    mean = sum[name] / kept[name]
    fmt = "%." digits "f"
    out = mean < low || mean > high
    if (out) outside++
    row(label, sprintf(fmt, mean), sprintf("[%g, %g]", percentile(name, 10), percentile(name, 90)),
        real, out ? sprintf("OUT (mean %g-%g)", low, high) : "")
}
# A share of the matches (drawn, goalless) is checked against the shares that as many real
# matches would show 99 times in 100 at the real rate: in a set of 50, real football itself draws
# fewer than 15% or more than 35% of its matches about one set in ten, and has no 0-0 about one
# set in forty, so a fixed range would fail it. The bounds are the 0.5th and 99.5th percentiles of
# the binomial count (or the TAIL-th and 1-TAIL-th), shown beside the real rate.
function shareRow(label, name, rate, real, tail,    count, k, logPmf, cdf, low, high, mean, out) {
    if (!(name in kept)) { row(label, "-", "", real, "not counted"); return }
    if (tail == "") tail = 0.005
    count = kept[name]; low = -1; high = count
    # In logarithms: the chance of no such match at all underflows beyond a few thousand matches.
    logPmf = count * log(1 - rate); cdf = 0
    for (k = 0; k <= count; k++) {
        cdf += exp(logPmf)
        if (low < 0 && cdf >= tail) low = k
        if (cdf >= 1 - tail) { high = k; break }
        logPmf += log((count - k) / (k + 1) * rate / (1 - rate))
    }
    low = 100 * low / count; high = 100 * high / count
    mean = sum[name] / count
    out = mean < low || mean > high
    if (out) outside++
    row(label, sprintf("%.1f", mean), "", sprintf("%s; %.3g-%.3g in %d", real, low, high, count),
        out ? sprintf("OUT (%.3g-%.3g)", low, high) : "")
}
# A count of rare events (red cards) is checked against the totals that as many real matches
# would show 99 times in 100 at the real rate per match: the 0.5th and 99.5th percentiles of the
# Poisson count, shown beside the real rate. In 50 real matches at 0.15 a match there are 2 to 15.
function countRow(label, name, rate, real,    count, total, k, logPmf, cdf, low, high, mean, out) {
    if (!(name in kept)) { row(label, "-", "", real, "not counted"); return }
    count = kept[name]; total = sum[name]; low = -1; high = -1
    logPmf = -count * rate; cdf = 0
    for (k = 0; high < 0; k++) {
        cdf += exp(logPmf)
        if (low < 0 && cdf >= 0.005) low = k
        if (cdf >= 0.995) high = k
        logPmf += log(count * rate / (k + 1))
    }
    mean = total / count
    out = total < low || total > high
    if (out) outside++
    row(label, sprintf("%.2f", mean), "", sprintf("%s; %.3g-%.3g in %d", real, low / count,
        high / count, count), out ? sprintf("OUT (%.3g-%.3g)", low / count, high / count) : "")
}
# The spread of a figure over the matches, its standard deviation, is checked against the
# deviations that as many real matches would show 9 times in 10: the sample variance of n matches
# varies about the real variance s2 by s2 * sqrt(2 / (n - 1) + k / n), k the real excess
# kurtosis, and the bounds lie 1.645 of those from it. Real goals (sd 1.67, kurtosis about 0.4)
# give 1.33-1.95 in a set of 50 and 1.58-1.76 in 600. A wider band (99 in 100 gives 1.10-2.09
# in 50) would pass a game whose goals come as evenly as 1.2 a match apart, far narrower than
# real football ever plays over a season; a real set of 50 falls outside this band one time in
# ten, which the other blocks measured beside it show.
function sdRow(label, name, realSd, kurtosis, real,    count, i, mean, ss, sd, s2, se, low, high, out) {
    if (!(name in kept)) { row(label, "-", "", real, "not counted"); return }
    count = kept[name]
    if (count < 2) { row(label, "-", "", real, "too few matches"); return }
    mean = sum[name] / count; ss = 0
    for (i = 1; i <= count; i++) ss += (values[name, i] - mean) ^ 2
    sd = sqrt(ss / (count - 1))
    s2 = realSd * realSd; se = s2 * sqrt(2 / (count - 1) + kurtosis / count)
    low = s2 - 1.645 * se; high = s2 + 1.645 * se
    low = low > 0 ? sqrt(low) : 0; high = sqrt(high)
    out = sd < low || sd > high
    if (out) outside++
    row(label, sprintf("%.2f", sd), "", sprintf("%s; %.3g-%.3g in %d", real, low, high, count),
        out ? sprintf("OUT (%.3g-%.3g)", low, high) : "")
}
# A figure whose 10th and 90th percentiles are checked, each against its own range.
function spreadRow(label, name, low10, high10, low90, high90, real,    p10, p90, out) {
    p10 = percentile(name, 10); p90 = percentile(name, 90)
    out = p10 < low10 || p10 > high10 || p90 < low90 || p90 > high90
    if (out) outside++
    row(label, sprintf("%.1f", sum[name] / kept[name]), sprintf("[%g, %g]", p10, p90), real,
        out ? sprintf("OUT (10th %g-%g, 90th %g-%g)", low10, high10, low90, high90) : "")
}
# A figure of the whole set checked against [low, high].
function plainRow(label, value, fmt, low, high, real,    out) {
    out = value < low || value > high
    if (out) outside++
    row(label, sprintf(fmt, value), "", real, out ? sprintf("OUT (%g-%g)", low, high) : "")
}
END {
    printf "%d completed matches, %d failed, %.0f steps each on average\n\n", n, failed, steps / n
    row("per match", "mean", "10th-90th", "real: mean [10th-90th]", "")
    meanRow("goals", "goals", 2, 2.2, 3.3, "2.72 [1, 5]")
    sdRow("  their standard deviation", "goals", 1.67, 0.4, "1.67")
    shareRow("home wins %", "homewin", 0.458, "45.8")
    shareRow("draws %", "draw", 0.247, "24.7")
    shareRow("away wins %", "awaywin", 0.295, "29.5")
    # The goalless share, with the goals' spread, says whether results come as far apart as real
    # ones: both are checked against what as many real matches show 9 times in 10.
    shareRow("0-0 %", "nil", 0.07, "about 7", 0.05)
    meanRow("shots", "shots", 2, 20, 29, "24.4 [17, 32]")
    meanRow("shots on target", "on_target", 2, 9, 13, "10.7 [6, 16]")
    # Saves as a share of the shots on target they faced, as published statistics count them.
    if (counted) {
        share = targeted ? 100 * saves / targeted : 0
        out = share < 60 || share > 80
        if (out) outside++
        row("  saved by the keeper %", sprintf("%.1f", share), "", "about 70", out ? "OUT (60-80)" : "")
    } else row("  saved by the keeper %", "-", "", "about 70", "not counted")
    meanRow("fouls", "fouls", 2, 20, 27, "23.1 [16, 31]")
    meanRow("corners", "corners", 2, 5, 15, "5-15")
    meanRow("yellow cards", "yellow", 2, 2.5, 4, "3.25 [1, 6]")
    countRow("red cards", "red", 0.15, "0.15")
    meanRow("throw-ins", "throw_ins", 1, 40, 50, "about 40-50")
    meanRow("goal kicks", "goal_kicks", 1, 15, 20, "about 15-20")
    meanRow("offsides", "offsides", 2, 1, 8, "1-8")
    # A change is the other side winning the ball in play; a touch by the side in possession is none.
    meanRow("possession changes", "changes", 1, 120, 250, "about 150-200")
    meanRow("  median spell seconds", "spell", 1, 5, 15, "about 8-12")
    spreadRow("home possession %", "home_possession", 30, 42, 58, 70, "50 [35, 65] roughly")
    completion = attempts ? 100 * passes / attempts : 0
    out = completion < 65 || completion > 88
    if (out) outside++
    row("pass completion %", sprintf("%.1f", completion), "", "65-88", out ? "OUT (65-88)" : "")
    meanRow("km per outfield player", "km", 2, 9.5, 11.5, "10-11")
    # Real players run above 7 m/s (a sprint) for about 1% of the match (some 200-350 m of their
    # 10-11 km) and walk or stand for about half of it or more.
    meanRow("  time above 7 m/s %", "fast", 1, 0.2, 4, "about 1")
    meanRow("  time below 2 m/s %", "walk", 1, 40, 75, "about half")
    # Every figure of play is counted while the ball is in play; a real match has it in play for
    # well under two thirds of its length, so a figure per match also follows how long that is.
    meanRow("minutes of play", "in_play", 1, 55, 60, "about 55-60")
    printf "\n"
    # Per match, of both sides. Real top-flight matches have about 900 passes attempted, with
    # the ball in play a little longer; most passes received are carried on (event data counts
    # several hundred carries a match; here a run of three touches or more); crosses from open
    # play about 25-35 (12-18 a team: published Premier League counts of recent seasons, which
    # were near 25 a team twenty years earlier).
    plainRow("pass attempts", attempts / n, "%.1f", 600, 1100, "about 900")
    plainRow("runs with the ball", dribbles / n, "%.1f", 300, 1000, "several hundred")
    plainRow("crosses", crosses / n, "%.2f", 20, 45, "about 25-35")
    # Faults a spectator would see, in steps (50 a second): a loose ball left lying, a man off the
    # pitch in play (over 1.5 m beyond a line for longer than a throw-in takes, or over 3 m for
    # more than 3 seconds), a restart that sent one there, an outfield man standing within a
    # metre of one spot for 20 seconds of open play, and a throw-in thrown straight out again.
    plainRow("longest loose ball lying", lying, "%d steps", 0, 499, "under 10 s")
    if (faults) {
        plainRow("longest man off the pitch", offPitch, "%d steps", 0, 250, "5 s at most")
        plainRow("restarts sending one off", sentOff, "%d", 0, 0, "none")
    }
    if (moving) {
        plainRow("  over 3 m beyond a line", farOut, "%d steps", 0, 150, "3 s at most")
        plainRow("longest man standing still", still, "%d steps", 0, 999, "under 20 s")
    }
    if (thrown) {
        out = thrownOut > thrown / 100
        if (out) outside++
        row("throw-ins thrown out", sprintf("%d of %d", thrownOut, thrown), "", "hardly any",
            out ? "OUT (1% at most)" : "")
    }
    printf "\nstronger side's possession %s%%; of %d with one: won %d, drew %d, lost %d; %d between equal sides\n",
        rated ? sprintf("%.1f", possession / rated) : "-", rated, won, drawn, lost, level
    if (rated) {
        # Its share of the wins against what real favourites by the same gaps win, checked like
        # the shares above: the bounds hold 99 times in 100 for as many real matches.
        share = 100 * won / rated; real = 100 * realWins / rated
        spread = 100 * 2.576 * sqrt(realWinVariance) / rated
        out = share < real - spread || share > real + spread
        if (out) outside++
        row("  its wins %", sprintf("%.1f", share), "",
            sprintf("%.1f; %.3g-%.3g in %d", real, real - spread, real + spread, rated),
            out ? sprintf("OUT (%.3g-%.3g)", real - spread, real + spread) : "")
        row("  its draws %", sprintf("%.1f", 100 * drawn / rated), "",
            sprintf("%.1f", 100 * realDraws / rated), "")
        # The stronger side keeps the ball more, more so the wider the gap, and passes at least
        # as well.
        slope = gapSquares ? 10 * gapShares / gapSquares : 0
        plainRow("  its possession %", possession / rated, "%.1f", 50, 65, "above half")
        plainRow("  per 10 points of gap", slope, "%+.1f", 0, 10, "rises with the gap")
        strongCompletion = strongAttempts ? sprintf("%.1f", 100 * strongPasses / strongAttempts) : "-"
        weakCompletion = weakAttempts ? sprintf("%.1f", 100 * weakPasses / weakAttempts) : "-"
        out = strongAttempts && weakAttempts && strongCompletion + 0 < weakCompletion + 0
        if (out) outside++
        row("  its pass completion %", strongCompletion, "", "weaker side's " weakCompletion,
            out ? "OUT (below the weaker side's)" : "")
    }
    if (outside) printf "\n%d figure(s) out of their range\n", outside
    exit outside ? 1 : 0
}
EOF
else
    echo "no completed match"
fi
if [ "$failed" -gt 0 ] || [ ! -s "$stats" ]; then
    echo "$failed of $matches matches failed" >&2
    exit 3
fi
exit "$status"

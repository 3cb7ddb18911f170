#!/usr/bin/env bash
# Determinism of the match across builds: builds the game optimised with g++ (build-gcc/) and
# with clang++ (build-clang/), plays the same seeded CPU v CPU matches headless with each (the
# game's own match length unless settings say otherwise) and compares their per-step state hash
# streams. It also compares a second run of the g++ program, a run that plays back the command
# stream recorded by the first, and the sanitizer build (build-test/) when it has been built.
#
#   bash scripts/determinism.sh [-s SEED] [-n COUNT] [-h HOME_TEAM -a AWAY_TEAM] [--full]
#                               [--shifted] [-SETTING=VALUE ...]
#   bash scripts/determinism.sh --table
#   bash scripts/determinism.sh --help      (or -h alone: this text)
#
# -s        the (first) match's seed (default 1234).
# -n        matches to play, seeds SEED, SEED+1, ... (default 1). One match is between teams 1 and
#           11; several go through the default world's fixtures unless -h and -a name the teams.
# --full    90-minute matches (halves of 2700 seconds of play).
# --shifted also builds g++ with unused code and data linked in front of the game's
#           (build-gcc-shifted/, PITCHSIDE_LAYOUT_PADDING) and compares it: a match that
#           depends on where things lie in memory plays differently there.
# --table   takes again the table of state hashes that the sanitizer build's test compares
#           (flow/tests/data/state_hashes.txt: its matches as it lists them) from the g++ program,
#           after checking that the clang++ program plays them alike. Do it when the match is
#           changed on purpose.
#
# Extra settings go to every run (e.g. -HALF_SECONDS=30 for a quick check). Prints one line per
# comparison and exits non-zero when any stream differs. PS_GCC_BUILD, PS_CLANG_BUILD and
# PS_SHIFTED_BUILD name other build folders (an existing optimised build is reused as it is
# configured); PS_JOBS matches are played at once (default 3).
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"

seed=1234 count=1 home="" away="" full=0 shifted=0 table=0
settings=()
while [ $# -gt 0 ]; do
    case $1 in
    --help) ps_usage; exit 0 ;;
    -s) ps_option_value "$1" $#; ps_whole_number -s "$2" 0; seed=$2; shift 2 ;;
    -n) ps_option_value "$1" $#; ps_whole_number -n "$2"; count=$2; shift 2 ;;
    # -h alone asks for the usage; with a number it names the home team.
    -h) if [ $# -lt 2 ] || [[ ! "$2" =~ ^-?[0-9]+$ ]]; then ps_usage; exit 0; fi
        home=$2; shift 2 ;;
    -a) ps_option_value "$1" $#; ps_whole_number -a "$2" 0; away=$2; shift 2 ;;
    --full) full=1; shift ;;
    --shifted) shifted=1; shift ;;
    --table) table=1; shift ;;
    *) ps_setting "$1"; settings+=("$1"); shift ;;
    esac
done
set -- "${settings[@]+"${settings[@]}"}"
# The table holds the matches as the tests play them: nothing else goes into them.
[ "$table" = 1 ] && [ $# -gt 0 ] && ps_bad_usage "--table takes no settings"
[ "$full" = 1 ] && set -- -HALF_SECONDS=2700 -AUTOSMOKE_90MIN=1 "$@"

bash "$PS_ROOT/scripts/install-deps.sh"
echo "Building the g++ and clang++ programs (optimised)..."
# The runs happen in folders of their own: a build folder named relative to where the script was
# called from is made absolute first.
gcc_build=$(realpath -m "${PS_GCC_BUILD:-$PS_ROOT/build-gcc}")
clang_build=$(realpath -m "${PS_CLANG_BUILD:-$PS_ROOT/build-clang}")
shifted_build=$(realpath -m "${PS_SHIFTED_BUILD:-$PS_ROOT/build-gcc-shifted}")
ps_build "$gcc_build" g++
ps_build "$clang_build" clang++
# An odd amount: the game's records move by more than any alignment rounds away.
[ "$shifted" = 1 ] && ps_build "$shifted_build" g++ -DPITCHSIDE_LAYOUT_PADDING=40003

work="$gcc_build/determinism"
rm -rf "$work"
mkdir -p "$work"

# play DIR PROGRAM [SETTINGS...]: one match, its hashes in DIR/match1.txt; says when it failed.
play() {
    local dir="$1" program="$2"
    shift 2
    if ! ps_run "$program" "$dir" -STATE_HASH_FILE=hashes.txt "$@"; then
        echo "the run in $dir failed (see $dir/err.txt)"
        return 1
    fi
    # Only the first match: the automatic exit stops the run in the next one.
    sed -n '/^match 1$/,/^match 2$/p' "$dir/hashes.txt" | grep -v '^match' >"$dir/match1.txt"
}

# same DIR A B: compares the hash streams of two runs of one match; a line saying how they compare.
same() {
    local a="$1/$2/match1.txt" b="$1/$3/match1.txt" label="$2 / $3"
    [ "$count" -gt 1 ] && label="$label (match $(basename "$1"))"
    if cmp -s "$a" "$b"; then
        echo "SAME     $label: $(wc -l <"$a") step hashes agree"
    else
        local line
        line=$(cmp "$a" "$b" 2>&1 | sed -n 's/.* line \([0-9]*\).*/\1/p')
        echo "DIFFER   $label: first at step ${line:-?} ($(wc -l <"$a") / $(wc -l <"$b") steps)"
    fi
}

# The sanitizer build's state hash table: each of its matches (90-minute rules) played with the g++
# and the clang++ program; they must agree. Each line: seed, home team, away team, half length,
# steps, the state hash after every 1000th step and after the last.
table_file="$PS_ROOT/flow/tests/data/state_hashes.txt"
if [ "$table" = 1 ]; then
    plan=$(grep -v '^#' "$table_file" | awk 'NF >= 4 { print $1, $2, $3, $4 }')
    [ -n "$plan" ] || { echo "no matches listed in $table_file" >&2; exit 1; }
    rows=() failed=0
    while read -r s h a half; do
        dir="$work/$s"
        m=(-SIMRAND_SEED="$s" -HOME_TEAM="$h" -AWAY_TEAM="$a" -HALF_SECONDS="$half"
           -AUTOSMOKE_90MIN=1)
        play "$dir/gcc" "$gcc_build/pitchside" "${m[@]}" || exit 1
        play "$dir/clang" "$clang_build/pitchside" "${m[@]}" || exit 1
        result=$(same "$dir" gcc clang)
        echo "$result (seed $s)"
        [[ "$result" == SAME* ]] || failed=1
        rows+=("$s $h $a $half $(wc -l <"$dir/gcc/match1.txt") $(awk '$1 % 1000 == 0 { printf "%s ", $2 }
            { last = $2 } END { print last }' "$dir/gcc/match1.txt")")
    done <<<"$plan"
    if [ "$failed" = 1 ]; then
        echo "the g++ and clang++ programs play differently: the table is left as it is" >&2
        exit 1
    fi
    {
        grep '^#' "$table_file"
        printf '%s\n' "${rows[@]}"
    } >"$work/table.txt"
    mv "$work/table.txt" "$table_file"
    echo "Wrote $table_file"
    exit 0
fi

# The matches: index, home team, away team, seed.
if [ "$count" = 1 ] || [ -n "$home$away" ]; then
    for ((i = 0; i < count; i++)); do
        echo "$i ${home:-1} ${away:-11} $((seed + i))"
    done >"$work/plan.txt"
else
    ps_fixture_plan "$count" "$seed" >"$work/plan.txt"
fi
sanitizer=""
if [ -x "$PS_ROOT/build-test/pitchside" ] && [ -f "$PS_ROOT/build-test/data.stamp" ]; then
    sanitizer="$PS_ROOT/build-test/pitchside"
fi

# match INDEX HOME AWAY SEED [SETTINGS...]: every run of one match, then its comparisons.
match() {
    local i="$1" h="$2" a="$3" s="$4"
    shift 4
    local dir="$work/$i" start=$SECONDS
    local m=(-HOME_TEAM="$h" -AWAY_TEAM="$a" "$@")
    {
        play "$dir/gcc" "$gcc_build/pitchside" "${m[@]}" -SIMRAND_SEED="$s" \
            -COMMAND_STREAM_RECORD_FILE=commands.bin || return 0
        play "$dir/gcc-again" "$gcc_build/pitchside" "${m[@]}" -SIMRAND_SEED="$s" || return 0
        play "$dir/clang" "$clang_build/pitchside" "${m[@]}" -SIMRAND_SEED="$s" || return 0
        # No seed of its own: the recording brings it.
        play "$dir/gcc-replay" "$gcc_build/pitchside" "${m[@]}" \
            -COMMAND_STREAM_PLAY_FILE="$dir/gcc/commands.bin" || return 0
        same "$dir" gcc gcc-again
        same "$dir" gcc clang
        same "$dir" gcc gcc-replay
        if [ "$shifted" = 1 ]; then
            play "$dir/shifted" "$shifted_build/pitchside" "${m[@]}" -SIMRAND_SEED="$s" || return 0
            same "$dir" gcc shifted
        fi
        if [ -n "$sanitizer" ]; then
            play "$dir/sanitizer" "$sanitizer" "${m[@]}" -SIMRAND_SEED="$s" || return 0
            same "$dir" gcc sanitizer
        fi
        if [ "$count" -gt 1 ]; then
            echo "match $i (seed $s, $h v $a) took $((SECONDS - start)) s"
        fi
    } >"$dir.log" 2>&1
}

[ -z "$sanitizer" ] && echo "(no sanitizer build in build-test/: not compared)"
echo "Playing $count match(es), ${PS_JOBS:-3} at once..."
export -f play same match ps_run
export work count shifted sanitizer gcc_build clang_build shifted_build
extra=""
[ $# -gt 0 ] && extra=$(printf ' %q' "$@")
xargs -P "${PS_JOBS:-3}" -L 1 bash -c 'match "$0" "$1" "$2" "$3"'"$extra" <"$work/plan.txt" ||
    true
failed=0
while read -r i _; do
    cat "$work/$i.log"
    grep -q '^SAME' "$work/$i.log" || failed=1
    grep -qv '^SAME\|^match ' "$work/$i.log" && failed=1
done <"$work/plan.txt"
if [ "$count" -gt 1 ]; then
    echo "$(cat "$work"/*.log | grep -c '^SAME') comparisons the same," \
        "$(cat "$work"/*.log | grep -c '^DIFFER') different"
fi
exit $failed

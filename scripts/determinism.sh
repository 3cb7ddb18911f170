#!/usr/bin/env bash
# Determinism of the match across builds: builds the game optimised with g++ (build-gcc/) and
# with clang++ (build-clang/), plays the same seeded CPU v CPU match headless with each (the
# game's own match length unless settings say otherwise) and compares their per-step state hash
# streams. It also compares a second run of the g++ program, a run that plays back the command
# stream recorded by the first, and the sanitizer build (build-test/) when it has been built.
#
#   bash scripts/determinism.sh [-s SEED] [-h HOME_TEAM] [-a AWAY_TEAM] [-SETTING=VALUE ...]
#   bash scripts/determinism.sh --help      (or -h alone: this text)
#
# Extra settings go to every run (e.g. -HALF_SECONDS=30 for a quick check). Prints one line per
# comparison and exits non-zero when any stream differs. PS_GCC_BUILD and PS_CLANG_BUILD name
# other build folders (an existing optimised build is reused as it is configured).
set -euo pipefail
source "$(dirname "$0")/headless-lib.sh"

seed=1234 home=1 away=11
settings=()
while [ $# -gt 0 ]; do
    case $1 in
    --help) ps_usage; exit 0 ;;
    -s) ps_option_value "$1" $#; ps_whole_number -s "$2" 0; seed=$2; shift 2 ;;
    # -h alone asks for the usage; with a number it names the home team.
    -h) if [ $# -lt 2 ] || [[ ! "$2" =~ ^-?[0-9]+$ ]]; then ps_usage; exit 0; fi
        home=$2; shift 2 ;;
    -a) ps_option_value "$1" $#; ps_whole_number -a "$2" 0; away=$2; shift 2 ;;
    *) ps_setting "$1"; settings+=("$1"); shift ;;
    esac
done
set -- "${settings[@]+"${settings[@]}"}"

bash "$PS_ROOT/scripts/install-deps.sh"
echo "Building the g++ and clang++ programs (optimised)..."
# The runs happen in folders of their own: a build folder named relative to where the script was
# called from is made absolute first.
gcc_build=$(realpath -m "${PS_GCC_BUILD:-$PS_ROOT/build-gcc}")
clang_build=$(realpath -m "${PS_CLANG_BUILD:-$PS_ROOT/build-clang}")
ps_build "$gcc_build" g++
ps_build "$clang_build" clang++

work="$gcc_build/determinism"
rm -rf "$work"
match=(-HOME_TEAM="$home" -AWAY_TEAM="$away" "$@")

# play NAME PROGRAM [SETTINGS...]: one match, its hashes in $work/NAME/hashes.txt.
play() {
    local name="$1" program="$2"
    shift 2
    local start=$SECONDS
    if ! ps_run "$program" "$work/$name" -STATE_HASH_FILE=hashes.txt "${match[@]}" "$@"; then
        echo "$name: the run failed (see $work/$name/err.txt)"
        return 1
    fi
    # Only the first match: the automatic exit stops the run in the next one.
    sed -n '/^match 1$/,/^match 2$/p' "$work/$name/hashes.txt" | grep -v '^match' \
        >"$work/$name/match1.txt"
    echo "$name: $(wc -l <"$work/$name/match1.txt") steps in $((SECONDS - start)) s"
}

failed=0
# same A B: compares the hash streams of two runs.
same() {
    local a="$work/$1/match1.txt" b="$work/$2/match1.txt"
    if cmp -s "$a" "$b"; then
        echo "SAME     $1 / $2: $(wc -l <"$a") step hashes agree"
    else
        local line
        line=$(cmp "$a" "$b" 2>&1 | sed -n 's/.* line \([0-9]*\).*/\1/p')
        echo "DIFFER   $1 / $2: first at step ${line:-?} ($(wc -l <"$a") / $(wc -l <"$b") steps)"
        failed=1
    fi
}

play gcc "$gcc_build/pitchside" -SIMRAND_SEED="$seed" -COMMAND_STREAM_RECORD_FILE=commands.bin
play gcc-again "$gcc_build/pitchside" -SIMRAND_SEED="$seed"
play clang "$clang_build/pitchside" -SIMRAND_SEED="$seed"
# No seed of its own: the recording brings it.
play gcc-replay "$gcc_build/pitchside" -COMMAND_STREAM_PLAY_FILE="$work/gcc/commands.bin"
same gcc gcc-again
same gcc clang
same gcc gcc-replay
if [ -x "$PS_ROOT/build-test/pitchside" ] && [ -f "$PS_ROOT/build-test/data.stamp" ]; then
    play sanitizer "$PS_ROOT/build-test/pitchside" -SIMRAND_SEED="$seed"
    same gcc sanitizer
else
    echo "(no sanitizer build in build-test/: not compared)"
fi
exit $failed

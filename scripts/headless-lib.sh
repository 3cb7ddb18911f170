# Shared by the scripts: their usage and argument checks, and for the measuring scripts
# (determinism.sh, match-stats.sh, soak.sh, restart-soak.sh) building a program of the game and
# running it headless. Source it; it changes nothing by itself.

# The repository root.
PS_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# ps_usage: prints the calling script's usage, the comment block at its head.
ps_usage() {
    sed -n '2,/^[^#]/{/^#/s/^# \{0,1\}//p}' "$0"
}

# ps_bad_usage MESSAGE: a bad argument; says what was wrong, prints the usage, exits with 2.
ps_bad_usage() {
    echo "$(basename "$0"): $1" >&2
    ps_usage >&2
    exit 2
}

# ps_option_value OPTION ARGUMENT-COUNT [VALUE]: checks that an option that takes a value got one.
ps_option_value() {
    [ "$2" -ge 2 ] || ps_bad_usage "$1 needs a value"
}

# ps_whole_number OPTION VALUE [MIN]: checks that VALUE is a whole number, at least MIN (default 1).
ps_whole_number() {
    local min="${3:-1}"
    [[ "$2" =~ ^-?[0-9]+$ ]] || ps_bad_usage "$1 takes a whole number, not '$2'"
    [ "$2" -ge "$min" ] || ps_bad_usage "$1 must be at least $min, not $2"
}

# ps_setting ARGUMENT: checks that an argument passed through to the game is a setting
# (-KEY or -KEY=VALUE); anything else is refused with the usage.
ps_setting() {
    [[ "$1" =~ ^-[A-Za-z_][A-Za-z0-9_/]*(=.*)?$ ]] || ps_bad_usage "unknown argument '$1'"
}

# ps_build DIR COMPILER [CMAKE ARGS...]: configures (once) and builds the program and the default
# data set into DIR with g++ or clang++, optimised unless the arguments say otherwise. The build
# shows its progress; when configuring or building fails, its errors are shown and the calling
# script ends with status 1.
ps_build() {
    local dir="$1" cxx="$2"
    shift 2
    local cc=gcc
    [ "$cxx" = clang++ ] && cc=clang
    if ! command -v "$cxx" >/dev/null; then
        echo "Installing $cc"
        DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$([ "$cc" = clang ] && echo clang || echo g++)"
    fi
    if [ ! -f "$dir/build.ninja" ]; then
        mkdir -p "$dir"
        echo "Configuring $dir ($cxx)"
        if ! CC="$cc" CXX="$cxx" cmake -S "$PS_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DPITCHSIDE_BENCH=OFF "$@" >"$dir/configure.log" 2>&1; then
            cat "$dir/configure.log" >&2
            echo "configuring $dir failed" >&2
            exit 1
        fi
    fi
    echo "Building $dir (the program and its data)"
    if ! cmake --build "$dir" -j "${PS_JOBS:-$(nproc)}" --target pitchside default_data; then
        echo "building $dir failed (the errors are above)" >&2
        exit 1
    fi
}

# ps_run PROGRAM WORKDIR [SETTINGS...]: plays the matches that the settings ask for, headless,
# from WORKDIR (created; the user's folders inside it), with the data set beside PROGRAM. The
# first match is played to its end; the automatic exit ends the run as the next match begins
# (-AUTO_EXIT_BE_PASSES given later wins). Standard output and error go to WORKDIR/out.txt and
# WORKDIR/err.txt; returns the program's status. With PS_TIMEOUT set, a run that lasts longer than
# that many seconds is stopped (and fails).
ps_run() {
    # The run happens inside WORKDIR: paths given relative to where the script was called from are
    # made absolute first.
    local program work
    program=$(realpath -m "$1")
    work=$(realpath -m "$2")
    shift 2
    mkdir -p "$work"
    local limit=()
    [ -n "${PS_TIMEOUT:-}" ] && limit=(timeout "$PS_TIMEOUT")
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY PITCHSIDE_CONFIG_DIR="$work/config" \
        PITCHSIDE_DOCUMENTS_DIR="$work/documents" "${limit[@]}" "$program" -HEADLESS=1 -SKIP_FE=1 \
        -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 "$@" \
        >"$work/out.txt" 2>"$work/err.txt")
}

# ps_fixture_plan COUNT FIRST_SEED [PAIRS]: prints the plan of COUNT matches, one line each:
# "<index> <home team> <away team> <seed>", seeds FIRST_SEED, FIRST_SEED+1, ... The fixtures are
# PAIRS (HOME-AWAY team numbers separated by commas) in turn, or by default the default world's
# teams, two leagues of eight numbered 1-8 and 11-18, each meeting a different opponent in each
# round of sixteen matches.
ps_fixture_plan() {
    local count="$1" seed="$2" pairs="${3:-}" i offset fixture
    local fixtures=()
    if [ -n "$pairs" ]; then
        IFS=, read -r -a fixtures <<<"$pairs"
    else
        local teams=(1 2 3 4 5 6 7 8 11 12 13 14 15 16 17 18)
        local n=${#teams[@]}
        for ((i = 0; i < count; i++)); do
            offset=$((1 + (i / n) % (n - 1)))
            fixtures+=("${teams[i % n]}-${teams[(i + offset) % n]}")
        done
    fi
    for ((i = 0; i < count; i++)); do
        fixture=${fixtures[i % ${#fixtures[@]}]}
        echo "$i ${fixture%-*} ${fixture#*-} $((seed + i))"
    done
}

# ps_program: sets `program` and `build`: PS_PROGRAM when it names an already built program (its
# data set beside it; nothing is built), else the optimised build in PS_GCC_BUILD (default
# build-gcc/), built first.
ps_program() {
    if [ -n "${PS_PROGRAM:-}" ]; then
        program=$(realpath -m "$PS_PROGRAM")
        [ -x "$program" ] || { echo "PS_PROGRAM $PS_PROGRAM is not a program" >&2; exit 2; }
        build=$(dirname "$program")
    else
        bash "$PS_ROOT/scripts/install-deps.sh"
        build=$(realpath -m "${PS_GCC_BUILD:-$PS_ROOT/build-gcc}")
        ps_build "$build" g++
        program="$build/pitchside"
    fi
}

# ps_play_plan PLAN JOBS [SETTINGS...]: plays each match of a plan (ps_fixture_plan) with
# `program`, JOBS at once, from <work>/<index>/, with its teams, its seed and the settings. A run
# that fails or is stopped (PS_TIMEOUT, default 600 seconds) leaves its mark in
# <work>/<index>/failed.
ps_play_plan() {
    local plan="$1" jobs="$2"
    shift 2
    local extra=""
    [ $# -gt 0 ] && extra=$(printf ' %q' "$@")
    export -f ps_run
    export PS_TIMEOUT="${PS_TIMEOUT:-600}"
    export program work
    xargs -P "$jobs" -L 1 bash -c 'ps_run "$program" "$work/$0" -HOME_TEAM=$1 -AWAY_TEAM=$2 \
        -SIMRAND_SEED=$3'"$extra"' || echo "status $?" >"$work/$0/failed"' <"$plan" || true
}

# ps_match_failure DIR: why the match played in DIR (by ps_play_plan, with
# -MATCH_STATS_FILE=stats.csv) did not end normally; nothing when it did.
ps_match_failure() {
    local dir="$1" status
    if [ -f "$dir/failed" ]; then
        status=$(cut -d' ' -f2 "$dir/failed")
        if [ "$status" = 124 ]; then
            echo "stopped after ${PS_TIMEOUT} seconds"
        else
            echo "the program ended with status $status"
        fi
    elif [ ! -s "$dir/stats.csv" ]; then
        echo "it wrote no statistics line"
    elif [ "$(awk -F, 'NR == 1 { for (i = 1; i <= NF; i++) if ($i == "completed") c = i }
                      NR == 2 { print $c }' "$dir/stats.csv")" != 1 ]; then
        echo "it was not completed"
    fi
}

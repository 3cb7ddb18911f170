# Shared by the measuring scripts (determinism.sh, match-stats.sh, soak.sh): building a program
# of the game and running it headless. Source it; it changes nothing by itself.

# The repository root.
PS_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# ps_build DIR COMPILER [CMAKE ARGS...]: configures (once) and builds the program and the default
# data set into DIR with g++ or clang++, optimised unless the arguments say otherwise.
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
        CC="$cc" CXX="$cxx" cmake -S "$PS_ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DPITCHSIDE_BENCH=OFF "$@" >/dev/null
    fi
    cmake --build "$dir" -j "${PS_JOBS:-3}" --target pitchside default_data >/dev/null
}

# ps_run PROGRAM WORKDIR [SETTINGS...]: plays the matches that the settings ask for, headless,
# from WORKDIR (created; the user's folders inside it), with the data set beside PROGRAM. The
# first match is played to its end; the automatic exit ends the run as the next match begins
# (-AUTO_EXIT_BE_PASSES given later wins). Standard output and error go to WORKDIR/out.txt and
# WORKDIR/err.txt; returns the program's status. With PS_TIMEOUT set, a run that lasts longer than
# that many seconds is stopped (and fails).
ps_run() {
    local program="$1" work="$2"
    shift 2
    mkdir -p "$work"
    local limit=()
    [ -n "${PS_TIMEOUT:-}" ] && limit=(timeout "$PS_TIMEOUT")
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY PITCHSIDE_CONFIG_DIR="$work/config" \
        PITCHSIDE_DOCUMENTS_DIR="$work/documents" "${limit[@]}" "$program" -HEADLESS=1 -SKIP_FE=1 \
        -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_BE_PASSES=2 -AUTO_EXIT_TIMEOUT_IN_FRAMES=0 "$@" \
        >"$work/out.txt" 2>"$work/err.txt")
}

#!/usr/bin/env bash
# The scripts as a newcomer runs them, one case per call:
#   scripts_test.sh usage                 --help prints each script's usage and builds nothing;
#                                         an argument that is no setting is refused (status 2)
#   scripts_test.sh play-builds           play.sh builds every program the README shows
#   scripts_test.sh frames-seed           frames.sh takes the README's frames on their seed
#   scripts_test.sh frames-check          frames.sh --check compares the frames with docs/, leaves
#                                         docs/ as it was and fails on a frame that differs
#   scripts_test.sh soak PROGRAM          soak.sh runs the program PS_PROGRAM names
#   scripts_test.sh determinism PROGRAM   determinism.sh with build folders named relative to
#                                         where it is run
# Builds are never run: a stand-in `cmake` (and compilers) on the PATH records what would have
# been built, and the runs use the program already built.
set -uo pipefail
case=${1:?usage: scripts_test.sh CASE [PROGRAM]}
program=${2:-}
[ -n "$program" ] && program=$(realpath "$program")
source_root=$(cd "$(dirname "$0")/../.." && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/scripts-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Stand-ins that record their calls in $work/calls.txt and build nothing.
mkdir -p "$work/bin"
for tool in cmake g++ clang++; do
    printf '#!/usr/bin/env bash\necho "%s $*" >> "%s/calls.txt"\n' "$tool" "$work" \
        > "$work/bin/$tool"
    chmod +x "$work/bin/$tool"
done
export PATH="$work/bin:$PATH"
: > "$work/calls.txt"

# A copy of the scripts in a tree of its own, so that what they write stays in it.
copy_scripts() {
    mkdir -p "$work/tree/scripts"
    cp "$source_root"/scripts/*.sh "$work/tree/scripts/"
    cp "$source_root/README.md" "$work/tree/"
}

case $case in
usage)
    for script in play.sh test.sh frames.sh soak.sh match-stats.sh restart-soak.sh determinism.sh \
        goal-sound.sh install-deps.sh menu-match-frames.sh layering.sh hook-tables.sh \
        structure-picture.sh; do
        for asked in --help -h; do
            out=$(bash "$source_root/scripts/$script" "$asked" 2>&1)
            status=$?
            [ "$status" -eq 0 ] || fail "$script $asked: status $status"
            grep -q "bash scripts/$script" <<<"$out" || fail "$script $asked printed no usage: $out"
        done
        out=$(bash "$source_root/scripts/$script" not-a-setting 2>&1)
        status=$?
        [ "$status" -eq 2 ] || fail "$script not-a-setting: status $status, not 2"
        grep -q "not-a-setting" <<<"$out" || fail "$script did not name the argument: $out"
    done
    # build-game.sh takes target names: --help is its usage, an option it does not know is
    # refused.
    for asked in --help -h; do
        out=$(bash "$source_root/scripts/build-game.sh" "$asked" 2>&1)
        status=$?
        [ "$status" -eq 0 ] || fail "build-game.sh $asked: status $status"
        grep -q "bash scripts/build-game.sh" <<<"$out" || fail "build-game.sh $asked: $out"
    done
    out=$(bash "$source_root/scripts/build-game.sh" --not-an-option 2>&1)
    [ $? -eq 2 ] || fail "build-game.sh --not-an-option was not refused: $out"
    [ -s "$work/calls.txt" ] && fail "a build was started: $(cat "$work/calls.txt")"
    ;;
play-builds)
    copy_scripts
    # The stand-in builds nothing, so the game cannot start: only the build asked for counts.
    (cd "$work/tree" && env -u DISPLAY -u WAYLAND_DISPLAY bash scripts/play.sh) > "$work/out.txt" 2>&1
    grep -q -- "--build build .*frameshot" "$work/calls.txt" ||
        fail "play.sh did not build frameshot: $(cat "$work/calls.txt")"
    grep -q -- "--build build .*pitchside" "$work/calls.txt" ||
        fail "play.sh did not build the game: $(cat "$work/calls.txt")"
    # Every program the README shows under build/ is built by play.sh.
    for program in $(grep -oE '`build/[a-z/]+[` ]' "$source_root/README.md" |
        sed 's|`build/||; s|[` ]$||' | grep -v '/$' | sort -u); do
        [ -z "$program" ] && continue
        name=$(basename "$program")
        case $name in run | data) continue ;; esac
        grep -q -- "--build build .*\b$name\b" "$work/calls.txt" ||
            fail "play.sh did not build $name, which the README shows: $(cat "$work/calls.txt")"
    done
    ;;
frames-seed)
    copy_scripts
    # A stand-in frameshot: it records its arguments and writes the frames asked for.
    cat > "$work/frameshot" <<EOF
#!/usr/bin/env bash
echo "\$*" > "$work/frameshot-args.txt"
out=.
while [ \$# -gt 0 ]; do
    case \$1 in
    --out) out=\$2; shift 2 ;;
    --at) echo picture > "\$out/\${2#*=}.png"; shift 2 ;;
    *) shift ;;
    esac
done
EOF
    chmod +x "$work/frameshot"
    # The seed the README says its frames are of.
    seed=$(grep -o 'match of seed [0-9]*' "$work/tree/README.md" | grep -o '[0-9]*$')
    [ -n "$seed" ] || fail "the README names no seed for its frames"
    (cd "$work" && FRAMESHOT=frameshot bash tree/scripts/frames.sh) > "$work/out.txt" 2>&1 ||
        fail "frames.sh failed: $(cat "$work/out.txt")"
    grep -q -- "-SIMRAND_SEED=$seed\b" "$work/frameshot-args.txt" ||
        fail "frames.sh did not play seed $seed: $(cat "$work/frameshot-args.txt")"
    [ -f "$work/tree/docs/frame-goal.png" ] || fail "frames.sh left no frames in docs/"
    # Another seed given wins, as the settings after it do.
    (cd "$work" && FRAMESHOT=frameshot bash tree/scripts/frames.sh -SIMRAND_SEED=5) \
        > "$work/out.txt" 2>&1 || fail "frames.sh -SIMRAND_SEED=5 failed: $(cat "$work/out.txt")"
    grep -q -- "-SIMRAND_SEED=$seed -SIMRAND_SEED=5$" "$work/frameshot-args.txt" ||
        fail "the seed given does not come last: $(cat "$work/frameshot-args.txt")"
    [ -s "$work/calls.txt" ] && fail "a build was started: $(cat "$work/calls.txt")"
    ;;
frames-check)
    copy_scripts
    mkdir -p "$work/tree/docs" "$work/tools"
    for frame in kickoff open-play corner goal hud; do
        echo committed > "$work/tree/docs/frame-$frame.png"
    done
    # Stand-ins: frameshot writes the frames asked for (the corner one moved when $work/moved
    # exists); framecheck records what it compared and fails on a frame that moved.
    cat > "$work/frameshot" <<EOF
#!/usr/bin/env bash
out=.
while [ \$# -gt 0 ]; do
    case \$1 in
    --out) out=\$2; shift 2 ;;
    --at) echo same > "\$out/\${2#*=}.png"; shift 2 ;;
    *) shift ;;
    esac
done
[ -f "$work/moved" ] && echo moved > "\$out/frame-corner.png"
exit 0
EOF
    cat > "$work/tools/framecheck" <<EOF
#!/usr/bin/env bash
echo "\$1 \$2 \$(basename "\$3")" >> "$work/compared.txt"
grep -q moved "\$3" && { echo FAIL; exit 1; }
echo pass
EOF
    chmod +x "$work/frameshot" "$work/tools/framecheck"
    (cd "$work" && FRAMESHOT=frameshot bash tree/scripts/frames.sh --check) > "$work/out.txt" 2>&1 ||
        fail "frames.sh --check failed on the same frames: $(cat "$work/out.txt")"
    [ "$(grep -c '^same docs/frame-' "$work/compared.txt")" -eq 5 ] ||
        fail "frames.sh --check did not compare the five steady frames: $(cat "$work/compared.txt")"
    grep -q "banner\|replay" "$work/compared.txt" && fail "the banner's or replay's frame was compared"
    grep -q committed "$work/tree/docs/frame-goal.png" || fail "frames.sh --check changed docs/"
    touch "$work/moved"
    (cd "$work" && FRAMESHOT=frameshot bash tree/scripts/frames.sh --check) > "$work/out.txt" 2>&1 &&
        fail "frames.sh --check passed a frame that differs: $(cat "$work/out.txt")"
    [ -s "$work/calls.txt" ] && fail "a build was started: $(cat "$work/calls.txt")"
    ;;
soak)
    [ -x "$program" ] || { echo "FAIL: no program"; exit 1; }
    out=$(cd "$work" && PS_PROGRAM="$program" PS_SOAK_WORK=soak \
        bash "$source_root/scripts/soak.sh" -n 1 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "soak.sh -n 1: status $status"
    grep -q "with $program" <<<"$out" || fail "soak.sh did not run PS_PROGRAM: $out"
    grep -q "soak passed" <<<"$out" || fail "the soak did not pass: $out"
    [ -s "$work/soak/soak.csv" ] || fail "PS_SOAK_WORK holds no statistics"
    # Every setting the script gives is one the game reads.
    grep "nothing in this run read" "$work/soak/err.txt" && fail "a setting of soak.sh is unread"
    [ -s "$work/calls.txt" ] && fail "a build was started: $(cat "$work/calls.txt")"
    ;;
determinism)
    [ -x "$program" ] || { echo "FAIL: no program"; exit 1; }
    # Two "build folders" named relative to the folder the script is run from, each with the
    # program (its data set is found beside the program it links to).
    for build in builds/gcc builds/clang; do
        mkdir -p "$work/$build"
        touch "$work/$build/build.ninja"
        ln -s "$program" "$work/$build/pitchside"
    done
    out=$(cd "$work" && PS_GCC_BUILD=builds/gcc PS_CLANG_BUILD=./builds/clang \
        bash "$source_root/scripts/determinism.sh" -HALF_SECONDS=5 -AUTOSMOKE_90MIN=1 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "determinism.sh: status $status"
    for pair in "gcc / gcc-again" "gcc / clang" "gcc / gcc-replay"; do
        grep -q "^SAME     $pair" <<<"$out" || fail "$pair not compared as the same"
    done
    [ -s "$work/builds/gcc/determinism/0/gcc/commands.bin" ] ||
        fail "the recorded command stream is not in the build folder"
    # Every setting the script gives is one the game reads.
    grep "nothing in this run read" "$work"/builds/gcc/determinism/*/*/err.txt &&
        fail "a setting of determinism.sh is unread"
    # Two matches of the default world's fixtures, each also with the shifted build, which is
    # configured with the unused code and data.
    mkdir -p "$work/builds/shifted"
    ln -s "$program" "$work/builds/shifted/pitchside"
    out=$(cd "$work" && PS_GCC_BUILD=builds/gcc PS_CLANG_BUILD=builds/clang \
        PS_SHIFTED_BUILD=builds/shifted bash "$source_root/scripts/determinism.sh" -n 2 --shifted \
        -s 7 -HALF_SECONDS=5 -AUTOSMOKE_90MIN=1 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "determinism.sh -n 2 --shifted: status $status"
    for pair in "gcc / clang" "gcc / shifted"; do
        [ "$(grep -c "^SAME     $pair (match [01])" <<<"$out")" -eq 2 ] ||
            fail "$pair not compared as the same in both matches"
    done
    grep -q "cmake .*builds/shifted.*-DPITCHSIDE_LAYOUT_PADDING=" "$work/calls.txt" ||
        fail "the shifted build was not configured with unused code: $(cat "$work/calls.txt")"
    # The table of state hashes taken again in a tree of its own: its matches as it lists them,
    # each line completed with the steps and hashes, its comments kept.
    copy_scripts
    mkdir -p "$work/tree/flow/tests/data"
    printf '# a comment\n7 1 11 5\n8 2 12 5 100 stale\n' \
        >"$work/tree/flow/tests/data/state_hashes.txt"
    out=$(cd "$work" && PS_GCC_BUILD=builds/gcc PS_CLANG_BUILD=builds/clang \
        bash "$work/tree/scripts/determinism.sh" --table 2>&1)
    status=$?
    [ "$status" -eq 0 ] || fail "determinism.sh --table: status $status"
    table=$(cat "$work/tree/flow/tests/data/state_hashes.txt")
    [ "$(sed -n 1p <<<"$table")" = "# a comment" ] || fail "the table's comment was lost: $table"
    sed -n '2,3p' <<<"$table" | grep -qv '^[78] [12] 1[12] 5 [0-9]* [0-9a-f]\{16\}' &&
        fail "the table's lines were not taken again: $table"
    hashes=$(sed -n '/^match 1$/,/^match 2$/p' "$work"/builds/gcc/determinism/7/gcc/hashes.txt |
        grep -v '^match' | tail -n 1 | cut -d' ' -f2)
    [ "$(sed -n 2p <<<"$table" | awk '{ print $NF }')" = "$hashes" ] ||
        fail "the table's last hash is not the match's: $table"
    ;;
*)
    echo "unknown case $case"
    exit 2
    ;;
esac
if [ "$failures" -ne 0 ]; then
    [ -f "$work/out.txt" ] && tail -n 30 "$work/out.txt"
    [ -n "${out:-}" ] && tail -n 30 <<<"$out"
    exit 1
fi
echo "PASS: $case"

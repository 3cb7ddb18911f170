#!/usr/bin/env bash
# scripts/layering.sh on a small build of two folders made here: a match object that calls a
# function only flow defines is refused and named; the same call from flow down to match passes.
# And docs/architecture.md gives the folder order of docs/layers.txt.
#   layering_test.sh COMPILER
set -uo pipefail
compiler=${1:?usage: layering_test.sh COMPILER}
source_root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/layering-test.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# object FOLDER NAME SOURCE: compiles SOURCE into the build's object folder of FOLDER.
object() {
    mkdir -p "$work/$4/CMakeFiles/ps_$1.dir"
    echo "$3" >"$work/$2.cpp"
    "$compiler" -c "$work/$2.cpp" -o "$work/$4/CMakeFiles/ps_$1.dir/$2.o" || fail "compiling $2"
}

object match kick 'int FLOW_onlyHere(); int kick() { return FLOW_onlyHere(); }' up
object flow loop 'int FLOW_onlyHere() { return 1; }' up
out=$(bash "$source_root/scripts/layering.sh" "$work/up" 2>&1)
[ $? -ne 0 ] || fail "an upward call passed: $out"
grep -q "match -> flow: .*FLOW_onlyHere()" <<<"$out" || fail "the upward call was not named: $out"

object match kick 'int MATCH_onlyHere() { return 2; }' down
object flow loop 'int MATCH_onlyHere(); int loop() { return MATCH_onlyHere(); }' down
out=$(bash "$source_root/scripts/layering.sh" "$work/down" 2>&1)
[ $? -eq 0 ] || fail "a downward call was refused: $out"
grep -q "0 upward" <<<"$out" || fail "no summary: $out"

# docs/architecture.md lists the folders in the order of docs/layers.txt.
listed=$(sed -n '/<!-- layers begin -->/,/<!-- layers end -->/s/^1\. //p' "$source_root/docs/architecture.md")
ordered=$(grep -v '^#' "$source_root/docs/layers.txt")
[ "$listed" = "$ordered" ] || fail "docs/architecture.md lists the folders as: $listed"

[ "$failures" -eq 0 ] && echo "layering check: all cases pass"
exit $((failures > 0))

#!/usr/bin/env bash
# The README's tool commands run as written (build/ standing for the build folder given), and
# the tools refuse what they cannot do:
#   figureshot   the README's contact sheet, textured (no texture page missing); --help is its
#                usage; a frame that is no number or past the clip's end is refused
#   vexmovie     a default screen into a folder that is not there yet; a source of nothing is
#                refused and writes nothing
#   nativecall   the README's example reply
set -uo pipefail
build=$(realpath "${1:?usage: readme_tools_test.sh BUILD_FOLDER}")
source_root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/readme-tools.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
export PITCHSIDE_CONFIG_DIR="$work/config" PITCHSIDE_DOCUMENTS_DIR="$work/documents"
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# A command of the README (the first line that starts with its program), on this build.
readme_command() {
    grep -m1 "^$1 " "$source_root/README.md" | sed "s|^build/|$build/|"
}

command=$(readme_command build/tools/figureshot)
[ -n "$command" ] || fail "the README shows no figureshot command"
eval "$command" > out.txt 2> err.txt || fail "figureshot as the README shows it: $(cat err.txt)"
[ -s sheet.png ] || fail "figureshot wrote no sheet.png"
grep -q "texture" err.txt && fail "figureshot drew untextured figures: $(cat err.txt)"
"$build/tools/figureshot" --help > out.txt 2>&1 || fail "figureshot --help: status $?"
grep -q "usage: figureshot" out.txt || fail "figureshot --help printed no usage: $(cat out.txt)"
for item in KI_THROW_IN@abc KI_THROW_IN@99999 run:fast@10; do
    "$build/tools/figureshot" --out bad.png "$item" > out.txt 2>&1 && fail "figureshot took $item"
    grep -q "${item%@*}" out.txt || fail "figureshot did not say why $item is refused: $(cat out.txt)"
    [ -e bad.png ] && fail "figureshot drew $item"
done

"$build/tools/vexmovie" "$source_root/data/ui/screens/credits.txt" new/screens > out.txt 2>&1 ||
    fail "vexmovie into a new folder: $(cat out.txt)"
[ -s new/screens/credits.big ] || fail "vexmovie wrote no new/screens/credits.big"
printf '; nothing but a comment\n\n' > empty.txt
"$build/tools/vexmovie" empty.txt empty-out > out.txt 2>&1 && fail "vexmovie took an empty source"
grep -q "empty.txt holds no statement" out.txt || fail "vexmovie did not say why: $(cat out.txt)"
[ -e empty-out/empty.big ] && fail "vexmovie wrote an archive of nothing"

command=$(grep -o '`build/nativecall "GuiGetLanguageString[^`]*`' "$source_root/README.md" |
    tr -d '`' | sed "s|^build/|$build/|")
[ -n "$command" ] || fail "the README shows no nativecall example"
reply=$(eval "$command" 2> err.txt) || fail "nativecall as the README shows it: $(cat err.txt)"
[ "$reply" = "May 12 2026" ] || fail "nativecall's example replies '$reply'"

[ "$failures" -eq 0 ] && echo "the README's tool commands run as written"
exit $((failures > 0))

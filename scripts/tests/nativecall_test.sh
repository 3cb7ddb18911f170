#!/usr/bin/env bash
# nativecall on the default data set: replies one a line, from arguments and from the standard
# input, and a request the native cannot take (here without its argument) refused with a line
# naming it.
set -euo pipefail
tool="$1"
err=$(mktemp)
trap 'rm -f "$err"' EXIT
out=$("$tool" gPlatform "GuiGetLanguageString?id=147&args=12,May,2026" GuiGetScrapbook \
    "GuiSetInt?key=GUI/PROBE&value=7" "GuiGetInt?key=gui/probe" 2>"$err")
expected=$'PC\nMay 12 2026\n\n\n7'
if [ "$out" != "$expected" ]; then
    echo "replies differ:"; printf '%s\n' "$out"; exit 1
fi
grep -q "GuiGetScrapbook takes 1 argument" "$err" || { echo "no line names the refused native"; cat "$err"; exit 1; }
piped=$(printf 'gWidescreenMode\n\ngetTandemLeague\n' | "$tool" 2>/dev/null)
[ "$piped" = $'1\n-1' ] || { echo "requests from the standard input: $piped"; exit 1; }
echo "nativecall answers"

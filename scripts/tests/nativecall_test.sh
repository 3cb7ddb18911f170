#!/usr/bin/env bash
# nativecall on the default data set: replies one a line, from arguments and from the standard
# input; a request the native cannot take (here without its argument) and one that names no
# native are answered with an empty line, named on the standard error, and end the run with
# status 1.
set -euo pipefail
tool="$1"
err=$(mktemp)
trap 'rm -f "$err"' EXIT
status=0
out=$("$tool" gPlatform "GuiGetLanguageString?id=147&args=12,May,2026" GuiGetScrapbook \
    "GuiSetInt?key=GUI/PROBE&value=7" "GuiGetInt?key=gui/probe" "NoSuchNative?x=1" 2>"$err") ||
    status=$?
# (the unknown native's empty reply is the last line, which the command substitution drops)
expected=$'PC\nMay 12 2026\n\n\n7'
if [ "$out" != "$expected" ]; then
    echo "replies differ:"; printf '%s\n' "$out"; exit 1
fi
[ "$status" = 1 ] || { echo "status $status where a request was refused"; exit 1; }
grep -q "GuiGetScrapbook takes 1 argument" "$err" || { echo "no line names the refused native"; cat "$err"; exit 1; }
grep -q '"NoSuchNative?x=1" names no native' "$err" || { echo "no line names the unknown native"; cat "$err"; exit 1; }
piped=$(printf 'gWidescreenMode\n\ngetTandemLeague\n' | "$tool" 2>/dev/null)
[ "$piped" = $'1\n-1' ] || { echo "requests from the standard input: $piped"; exit 1; }
echo "nativecall answers"

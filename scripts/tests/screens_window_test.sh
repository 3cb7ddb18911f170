#!/usr/bin/env bash
# The default screens in the game's window on a virtual display (Xvfb), driven by keys sent with
# xdotool: the title screen, the main menu, the friendly match set-up (halves of one minute, the
# computer playing both sides), the match with its half-time menu, the full-time screen with the
# score the match statistics record, and back to the main menu. Then the options screen: an
# option changed and saved, the game started again, and the option still set; then the credits
# and the create-player screen.
#   screens_window_test.sh PROGRAM
# Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
source "$(dirname "$0")/virtual_display.sh"
begin_window_test screens-window "${1:?usage: screens_window_test.sh PROGRAM}" || exit $?

# Whether the window shows something other than the menu's dark background over a good part of
# the right side, below the title and above the hint, where the create-player screen's viewer
# stands its person and the menu draws nothing (true without xwd, which reads the window).
person_drawn() {
    command -v xwd >/dev/null 2>&1 || return 0
    local window
    window=$(xdotool search --name Pitchside | head -n 1)
    [ -n "$window" ] || return 1
    xwd -silent -id "$window" | python3 -c '
import struct, sys
data = sys.stdin.buffer.read()
f = struct.unpack(">25I", data[:100])
header, width, height, order, bpp, line, ncolours = f[0], f[4], f[5], f[7], f[11], f[12], f[19]
step, at = bpp // 8, header + 12 * ncolours
lit = total = 0
for y in range(height * 20 // 100, height * 85 // 100):
    row = data[at + y * line: at + y * line + width * step]
    for x in range(width * 60 // 100, width * 90 // 100):
        p = row[x * step: x * step + step]
        total += 1
        lit += max(p[:3]) > 96
sys.exit(0 if lit * 100 > total * 3 else 1)
'
}

# 1. Title, main menu, set-up, match, half time, full time, main menu.
start_game -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_FE_PASSES=2 -AUTO_EXIT_BE_PASSES=9 \
    -AUTO_EXIT_TIMEOUT_IN_FRAMES=240 -MATCH_STATS_FILE="$work/stats.csv"
if wait_for "GUI/CURRENT_SCREEN&value=title" 120; then
    sleep 1
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return || fail "Enter did not leave the title"
    sleep 1
    # The main menu's first row: the friendly match.
    press_until "GUI/CURRENT_SCREEN&value=friendly" Return || fail "the set-up screen was not shown"
    wait_for "GuiGetInt?key=OPTIONS/CAMERA" || fail "the set-up screen did not read its values"
    sleep 1
    focus side
    press_until "GuiSetInt?key=FE_FRIENDLY_SIDE&value=1" Right
    press_until "GuiSetInt?key=FE_FRIENDLY_SIDE&value=2" Right ||
        fail "the side did not change to watching"
    focus half
    for minutes in 3 2 1; do
        press_until "GuiSetInt?key=OPTIONS/HALF_LENGTH&value=$minutes" Left
    done
    grep -qF "GuiSetInt?key=OPTIONS/HALF_LENGTH&value=1" out.txt ||
        fail "the halves did not come to 1 minute"
    focus start
    press_until "script command game_start" Return
    wait_for "* Entering Game: 1" 120 || fail "the match did not start"
    if wait_for "In-match menu opened: reason 1" 180; then
        wait_for "GuiGetString?key=GUI/BE_RETURN_SCREEN -> \"MATCHFACTS\"" ||
            fail "the half-time screen was not shown"
        sleep 1
        # One press of Down moves the focus one row (Continue to Replay), not two; Up goes back.
        focus_window
        press Down
        sleep 1
        grep -qF "GUI/FOCUS&value=replay" out.txt || fail "Down did not move to Replay"
        grep -qF "GUI/FOCUS&value=quitMatch" out.txt && fail "one press of Down moved two rows"
        focus continue Up
        press_until "In-match menu closed: reason 1" Return ||
            fail "Enter did not close the half-time menu"
    else
        fail "no half-time menu"
    fi
    end_match
    if wait_for "Full time: " 60; then
        wait_for "GUI/CURRENT_SCREEN&value=fulltime" || fail "the full-time screen was not shown"
        sleep 2
        press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return ||
            fail "Continue did not lead back to the main menu"
    else
        fail "the match did not end"
    fi
else
    fail "the title screen was not shown"
fi
finish_game
cp out.txt first-run.txt
# The full-time screen shows the score the match statistics file records, and one scorer a goal.
facts=$(grep -F 'GUI - variables GuiGetMatchFacts -> ' out.txt | tail -n 1)
scoring=$(grep -F 'GUI - variables GuiGetScoring -> ' out.txt | tail -n 1)
if [ ! -s "$work/stats.csv" ] || [ -z "$facts" ]; then
    fail "no statistics file or no match facts on the full-time screen"
else
    header=$(head -n 1 "$work/stats.csv")
    row=$(tail -n 1 "$work/stats.csv")
    column() { # the value of a named column of the statistics line
        local n
        n=$(tr ',' '\n' <<< "$header" | grep -nx "$1" | cut -d: -f1)
        cut -d, -f"$n" <<< "$row"
    }
    home=$(column home_goals)
    away=$(column away_goals)
    grep -qF "home_goals=$home&away_goals=$away&" <<< "$facts" ||
        fail "the full-time screen's score is not the file's $home - $away: $facts"
    scorers=$(grep -o 'goalName[0-9]*=' <<< "$scoring" | wc -l)
    [ "$scorers" -eq $((home + away)) ] ||
        fail "$scorers scorers listed for $((home + away)) goals: $scoring"
fi

# Ends a run that has no automatic exit.
stop_game() {
    kill "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
    game_pid=
}
# From the title to the options screen (the main menu's sixth row).
to_options() {
    wait_for "GUI/CURRENT_SCREEN&value=title" 120 || return 1
    sleep 1
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return || return 1
    sleep 1
    focus options && press_until "GUI/CURRENT_SCREEN&value=options" Return
}

# 2. An option changed and saved, the game started again, and the option still set. The options
# screen is opened with the mouse: the pointer onto the main menu's Options row (stage 190-670 by
# 270-300), which takes the focus, and a click there.
start_game
if wait_for "GUI/CURRENT_SCREEN&value=title" 120 && sleep 1 &&
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return && sleep 1; then
    for _ in 1 2 3; do
        click_stage 300 285
        wait_for "GUI/CURRENT_SCREEN&value=options" 10 && break
    done
    grep -qF "GUI/FOCUS&value=options" out.txt || fail "the pointer on the Options row did not focus it"
    grep -qF "GUI/CURRENT_SCREEN&value=options" out.txt || fail "a click on Options did not open it"
fi
if grep -qF "GUI/CURRENT_SCREEN&value=options" out.txt; then
    wait_for "GuiGetInt?key=OPTIONS/DIFFICULTY_LEVEL -> \"2\"" || fail "the difficulty was not 2"
    press_until "GuiSetInt?key=OPTIONS/DIFFICULTY_LEVEL&value=3" Right || fail "Right did not change it"
    focus save
    press_until "GUI - options saved to $work/config/options.txt" Return ||
        fail "the options were not saved"
else
    fail "the options screen was not reached"
fi
stop_game
cp out.txt second-run.txt
start_game
if to_options; then
    wait_for "GuiGetInt?key=OPTIONS/DIFFICULTY_LEVEL -> \"3\"" ||
        fail "the saved difficulty was not set after the restart"
    # 3. The credits (the main menu's seventh row) show the data set's credits file.
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Escape || fail "Escape did not leave the options"
    focus credits && press_until "GUI/CURRENT_SCREEN&value=credits" Return ||
        fail "the credits screen was not shown"
    wait_for "line14=Thanks for playing!" || fail "the credits screen did not read the credits"
    # 4. The create-player screen (the fifth row): the viewer starts and the person stands on the
    # right of the window, a taller body and a longer nose reach the viewed person, and Create
    # player stores him.
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Escape || fail "Escape did not leave the credits"
    focus createplayer && press_until "GUI/CURRENT_SCREEN&value=createplayer" Return ||
        fail "the create-player screen was not shown"
    wait_for "native call GuiInit3DPlayer" || fail "the create-player screen did not start the viewer"
    sleep 1
    person_drawn || fail "no person was drawn in the viewer's area of the create-player screen"
    focus_window
    press_until "GuiSetPersonalInfo?item=2&text=185" Right || fail "Right did not make him taller"
    focus nose
    press_until "GuiSetFaceParam?d=0&dw=0&u=1&uw=1" Right || fail "Right did not change his nose"
    focus create
    press_until "GuiInsertCreatedPlayer?" Return || fail "Create player did not store him"
    grep -F "native call GuiInsertCreatedPlayer?" out.txt | grep -qF -- '-> "-1"' &&
        fail "the created player was refused"
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Escape ||
        fail "Escape did not leave the create-player screen"
    grep -qF "native call GuiShutdown3DPlayer" out.txt || fail "leaving did not stop the viewer"
else
    fail "the options screen was not reached after the restart"
fi
stop_game

if [ "$failures" -ne 0 ]; then
    echo "--- the first run's output:"
    grep -v "PlaySound" first-run.txt | tail -n 40
    echo "--- the last run's output:"
    grep -v "PlaySound" out.txt | tail -n 30
    exit 1
fi
echo "PASS: title, main menu, set-up, match, half time, full time and back to the main menu;" \
    "the options opened with the mouse; an option saved and still set after a restart; the credits;" \
    "a player made on the create-player screen"

#!/usr/bin/env bash
# The team sheet and the substitutions in the game's window on a virtual display (Xvfb), driven by
# keys sent with xdotool: a player made on the create-a-player screen, his name typed on the
# keyboard, is stored in the home team and its team sheet lists him by that name; on the main
# menu's team sheet the home side takes another formation and
# brings a bench player in for a starter; a friendly is played (the computer playing both sides,
# halves of one minute); in the half-time menu the substitution screen queues a substitution.
# The match's statistics line then names the formation and the men chosen.
#   teamsheet_window_test.sh PROGRAM
# Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
source "$(dirname "$0")/virtual_display.sh"
begin_window_test teamsheet-window "${1:?usage: teamsheet_window_test.sh PROGRAM}" || exit $?

# The value of a named column of the statistics file's last line.
stat_column() {
    local header row n
    header=$(head -n 1 "$work/stats.csv")
    row=$(tail -n 1 "$work/stats.csv")
    n=$(tr ',' '\n' <<< "$header" | grep -nx "$1" | cut -d: -f1)
    [ -n "$n" ] && cut -d, -f"$n" <<< "$row"
}
# The last request of a native the screen made, e.g. "GuiSubPlayers?t=1&s=0&a=2&b=12".
last_request() {
    grep -o "native call $1?[^ ]*" out.txt | tail -n 1 | sed 's/^native call //'
}
argument() { # the value of one argument of a request
    sed -n "s/.*[?&]$1=\([0-9]*\).*/\1/p" <<< "$2"
}

start_game -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_FE_PASSES=2 -AUTO_EXIT_BE_PASSES=9 \
    -AUTO_EXIT_TIMEOUT_IN_FRAMES=240 -MATCH_STATS_FILE="$work/stats.csv"
before= in_match=
if wait_for "GUI/CURRENT_SCREEN&value=title" 120; then
    sleep 1
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return || fail "Enter did not leave the title"
    sleep 1
    # A player made with a typed name (the keyboard's A and D, which also stand for the pad's
    # back and accept, are letters on the name row), then his team's sheet.
    focus createplayer && press_until "GUI/CURRENT_SCREEN&value=createplayer" Return ||
        fail "the create-a-player screen was not shown"
    sleep 1
    focus name Up
    focus_window
    xdotool type --delay 150 "Dave Adams"
    sleep 1
    [ "$(seen "GUI/CURRENT_SCREEN&value=mainmenu")" -eq 1 ] || fail "typing the name left the screen"
    focus create
    press_until "native call GuiInsertCreatedPlayer?" Return || fail "Enter did not make the player"
    made=$(grep -o "native call GuiInsertCreatedPlayer?[^ ]*" out.txt | tail -n 1)
    [[ $made == *"&c=Dave,Adams,"* ]] || fail "the player was not made with the typed name: $made"
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Escape || fail "Escape did not leave the screen"
    sleep 1
    focus teamsheet && press_until "GUI/CURRENT_SCREEN&value=teamsheet" Return ||
        fail "the team sheet was not shown"
    wait_for "GuiGetFormationData?t=1&s=0&f=0 -> \"rtype=obj&playerid0=" ||
        fail "the team sheet did not read the home side's roster"
    grep -q "GuiGetFormationData?t=1&s=0&f=0 -> .*name[0-9]*=D. Adams&" out.txt ||
        fail "the home side's squad does not list the player made, D. Adams"
    sleep 1
    # Right on the formation row: 4-3-3, read back from the database.
    focus formation
    press_until "GuiSetFormation?t=1&s=0&f=1" Right || fail "Right did not change the formation"
    wait_for "GuiGetFormation?t=1&s=0 -> \"rtype=obj&formation=1&" ||
        fail "the formation read back is not the one chosen"
    # The second starter (a defender) off for the second bench player (a defender).
    focus playerOut
    press Right
    sleep 0.5
    focus playerIn
    press Right
    sleep 0.5
    focus change
    press_until "native call GuiSubPlayers?t=1&s=0" Return || fail "Enter did not make the change"
    before=$(last_request GuiSubPlayers)
    # The captain: Right takes the first of the kicker list, and the sheet reads it back.
    focus captain
    press_until "GuiSetSpecialTeamPlayer?t=1&s=0&r=captain" Right || fail "the captain was not set"
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Escape || fail "Escape did not leave the team sheet"
    sleep 1
    focus friendly Up
    press_until "GUI/CURRENT_SCREEN&value=friendly" Return || fail "the set-up screen was not shown"
    wait_for "GuiGetInt?key=OPTIONS/CAMERA" || fail "the set-up screen did not read its values"
    sleep 1
    focus side
    press_until "GuiSetInt?key=FE_FRIENDLY_SIDE&value=1" Right
    press_until "GuiSetInt?key=FE_FRIENDLY_SIDE&value=2" Right || fail "the side did not change to watching"
    focus half
    for minutes in 3 2 1; do
        press_until "GuiSetInt?key=OPTIONS/HALF_LENGTH&value=$minutes" Left
    done
    focus start
    press_until "script command game_start" Return
    wait_for "* Entering Game: 1" 120 || fail "the match did not start"
    if wait_for "In-match menu opened: reason 1" 180; then
        wait_for "GuiGetString?key=GUI/BE_RETURN_SCREEN -> \"MATCHFACTS\"" ||
            fail "the half-time screen was not shown"
        sleep 1
        focus subs && press_until "GUI/CURRENT_SCREEN&value=subs" Return ||
            fail "the substitution screen was not shown"
        wait_for "GuiGetSubsLeft?s=0 -> \"rtype=obj&subsleft=3\"" || fail "three substitutions were not left"
        sleep 1
        # The third man on the pitch off for the first on the bench.
        focus playerOff
        press Right
        sleep 0.5
        press Right
        sleep 0.5
        focus sub
        press_until "native call GuiSubPlayers?t=0&s=0" Return || fail "Enter did not queue the substitution"
        in_match=$(last_request GuiSubPlayers)
        [ "$(grep -c "native call GuiSubPlayers?t=0" out.txt)" -eq 1 ] ||
            fail "one press of Enter made more than one substitution"
        wait_for "GuiGetSubsLeft?s=0 -> \"rtype=obj&subsleft=2\"" ||
            fail "the substitution was not counted"
        wait_for "GuiIsPlayerBeingSubbed?s=0&p=$(argument a "$in_match") -> \"1\"" ||
            fail "the player going off is not marked as being substituted"
        press_until "GUI/CURRENT_SCREEN&value=mainbe" Escape || fail "Escape did not return to the menu"
        sleep 1
        focus continue Up
        press_until "In-match menu closed: reason 1" Return || fail "Enter did not close the half-time menu"
    else
        fail "no half-time menu"
    fi
    end_match
    wait_for "GUI/CURRENT_SCREEN&value=fulltime" 60 && sleep 1 &&
        press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return
else
    fail "the title screen was not shown"
fi
finish_game

# The match played the shape and the men chosen.
if [ ! -s "$work/stats.csv" ] || [ -z "$before" ] || [ -z "$in_match" ]; then
    fail "no statistics file, or no change made on the screens"
else
    shape=$(stat_column home_formation)
    [[ $shape == 4_3_3* ]] || fail "the home side played $shape, not 4-3-3"
    men=" $(stat_column home_on_pitch) "
    # Who came on and who went off, the change before the match first (a player the substitution
    # undid is not counted).
    on=$(argument b "$before") off=$(argument a "$before")
    on2=$(argument b "$in_match") off2=$(argument a "$in_match")
    [ "$on" = "$off2" ] && on=
    [ "$off" = "$on2" ] && off=
    for id in $on $on2; do
        [[ $men == *" $id "* ]] || fail "player $id, brought on, is not on the pitch: $men"
    done
    for id in $off $off2; do
        [[ $men == *" $id "* ]] && fail "player $id, taken off, is still on the pitch: $men"
    done
fi

if [ "$failures" -ne 0 ]; then
    echo "--- the run's output:"
    grep -v "PlaySound" out.txt | tail -n 60
    exit 1
fi
echo "PASS: the team sheet's formation, change and captain, and a substitution in the match, played"

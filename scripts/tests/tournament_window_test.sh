#!/usr/bin/env bash
# A cup through the default screens in the game's window on a virtual display (Xvfb), driven by
# keys sent with xdotool: the main menu's Tournament row, the set-up (a four-team cup, the other
# teams drawn), the tournament's screen with the computer's games simulated, the player's first
# game played as a match to its full-time screen and back, the player's later game simulated from
# the screen, and the cup to its winner, then back to the main menu.
#   tournament_window_test.sh PROGRAM     (PS_TEST_KEEP_OUTPUT=FILE keeps a copy of the game's output)
# Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
source "$(dirname "$0")/virtual_display.sh"
begin_window_test tournament-window "${1:?usage: tournament_window_test.sh PROGRAM}" || exit $?

hub="GUI/CURRENT_SCREEN&value=tournamenthub"
ended='GuiIsEndOfTournament -> "1"'

start_game
if wait_for "GUI/CURRENT_SCREEN&value=title" 120; then
    sleep 1
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return || fail "Enter did not leave the title"
    sleep 1
    focus tournament && press_until "GUI/CURRENT_SCREEN&value=tournament " Return ||
        fail "the Tournament row did not open the set-up"
    wait_for "GuiTournamentGetRandomTeams?chosen=" || fail "the other teams were not drawn"
    sleep 1
    focus start && press_until "$hub" Return || fail "Start did not open the tournament's screen"
    wait_for "GuiTournamentCmnSimNonUserGames" || fail "the computer's games were not played out"
    wait_for "GuiIsEndOfTournament -> " || fail "the screen did not ask whether the cup is over"
    grep -qF "$ended" out.txt && fail "the cup was over before the player's first game"
    sleep 1
    # The player's first game, played as a match (the halves are short).
    play_match_to_full_time_screen
    press_until "GuiSetString?key=FE_RETURN_SCREEN&value= ->" Return ||
        fail "Continue did not take the return screen"
    wait_for_more "$hub" 1 60 || fail "Continue did not lead back to the tournament's screen"
    # The rest of the cup: the player's later games simulated from the screen, the others by
    # the screen itself, until the winner is shown.
    for _ in 1 2 3; do
        wait_for_more "GuiIsEndOfTournament -> " "$(($(seen "GuiIsEndOfTournament -> ") - 1))" 30
        grep -qF "$ended" out.txt && break
        sleep 1
        before=$(seen "GuiIsEndOfTournament -> ")
        focus play Up && focus simMine && press Return
        wait_for_more "GuiIsEndOfTournament -> " "$before" 30 || fail "Simulate did not play the game"
    done
    grep -qF "$ended" out.txt || fail "the cup did not come to its end"
    winner=$(grep -F "GuiGetTournamentStandings" out.txt | tail -n 1)
    grep -qE "teamname0=[^&]+" <<< "$winner" || fail "no winner in the final's table: $winner"
    sleep 1
    focus play Up && press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return ||
        fail "the cup's end did not lead back to the main menu"
    grep -qF "GuiTournamentQuit" out.txt || fail "the finished cup was not left"
else
    fail "the title screen was not shown"
fi
stop_game_and_report "a four-team cup set up from the main menu, the player's game played as a match," \
    "the other games simulated, to its winner and back to the main menu"

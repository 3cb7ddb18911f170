#!/usr/bin/env bash
# The story's tables in the game's window on a virtual display (Xvfb), driven by keys sent with
# xdotool: the main menu's Story row starts a story, its first match is played by the computer
# (short halves) to the full-time screen and back to the story, and then the story's screens
# show what the match left: the league table and results with the two clubs that played and their
# points, the match summary of the user's players, the squad with a player's biography, and the
# transfer market's list of players with their prices.
#   story_tables_window_test.sh PROGRAM     (PS_TEST_KEEP_OUTPUT=FILE keeps a copy of the game's output)
# Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
source "$(dirname "$0")/virtual_display.sh"
begin_window_test story-tables-window "${1:?usage: story_tables_window_test.sh PROGRAM}" || exit $?

# The reply of the last call of a native, as the trace prints it.
reply_of() { grep -F -- "$1" out.txt | tail -n 1; }
# A value of a reply line ("name=value&..."), empty when the reply has none.
value_of() { grep -oE "[&=?\"]$2=[^&\"]*" <<< "$1" | head -n 1 | sed 's/^.[^=]*=//'; }
story="GUI/CURRENT_SCREEN&value=story "
menu_rows=(friendly lan tournament career story teamsheet createplayer options credits database online quit)
story_rows=(play tables summary squad transfers rewards)
# Opens one of the story's screens from its row and waits for it; back to the story with Escape.
open_screen() {
    local row=$1 screen=$2
    sleep 1
    focus_in "$row" Left Right "${story_rows[@]}" && press_until "GUI/CURRENT_SCREEN&value=$screen " Return ||
        { fail "the row $row did not open the screen $screen"; return 1; }
}
back_to_story() {
    local before
    before=$(seen "$story")
    sleep 1
    focus_window
    press Escape
    wait_for_more "$story" "$before" 30 || { press Escape; wait_for_more "$story" "$before" 30; } ||
        fail "Escape did not lead back to the story"
}

# The default data set holds the season of the English league (13); its first club is the user's.
start_game -OPTIONS/MYLEAGUE=13 -OPTIONS/MYTEAM=21
if wait_for "GUI/CURRENT_SCREEN&value=title" 120; then
    sleep 1
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return || fail "Enter did not leave the title"
    sleep 1
    focus_in story Up Down "${menu_rows[@]}" && press_until "$story" Return || fail "the Story row did not open the story"
    wait_for "GuiGetOwnerMessage" 30 || fail "the story screen did not ask for the owner's message"
    # Before the match the table has the story's clubs and no game played.
    open_screen tables storytable
    wait_for "GuiGetLeagueNewsTable" 30 || fail "the table screen did not ask for the league table"
    before=$(reply_of "GuiGetLeagueNewsTable")
    [ "$(value_of "$before" userTeamGamePlayed)" = 0 ] ||
        fail "the user's club had played before the story's first match: $before"
    back_to_story
    # The first match, played by the computer in the window, from its pre-match information (on
    # which the first row plays the match).
    sleep 1
    focus_in play Left Right "${story_rows[@]}" &&
        press_until "GUI/CURRENT_SCREEN&value=prematch " Return ||
        fail "the row play did not open the pre-match information"
    sleep 1
    press_until "script command game_start" Return || fail "the pre-match screen did not start the match"
    wait_for "* Entering Game: 1" 120 || fail "the story's match did not start"
    # The story's first event starts late in the match: it may have no half-time.
    play_to_full_time 400 || fail "the story's match did not come to its final whistle"
    end_match
    wait_for "GUI/CURRENT_SCREEN&value=fulltime" 60 || fail "the full-time screen was not shown"
    score=$(grep -oE "Full time: [^\"]*" out.txt | tail -n 1)
    sleep 2
    back=$(seen "$story")
    press_until "GuiSetString?key=FE_RETURN_SCREEN&value= ->" Return ||
        fail "Continue did not take the return screen"
    # The match's newspaper comes first; Enter on it leads back to the story.
    wait_for "GUI/CURRENT_SCREEN&value=newspaper" 60 || fail "Continue did not lead to the newspaper"
    sleep 1
    focus_window
    press Return
    wait_for_more "$story" "$back" 30 || { press Return; wait_for_more "$story" "$back" 30; } ||
        fail "the newspaper did not lead back to the story"
    # The table after the match: the user's club has played once, and the points of the match
    # are in the table: 3 for a win (a loser's 0 points stand below the clubs yet to play), 1
    # each for a draw.
    open_screen tables storytable
    wait_for_more "GuiGetLeagueNewsTable" 1 30 || fail "the table was not asked for again"
    after=$(reply_of "GuiGetLeagueNewsTable")
    [ "$(value_of "$after" userTeamGamePlayed)" = 1 ] ||
        fail "the user's club has not one game after the match: $after"
    grep -qF "not found" <<< "$after" && fail "the table names a club the world lacks: $after"
    home=$(sed -E 's/.* ([0-9]+) - ([0-9]+) .*/\1/' <<< "$score")
    away=$(sed -E 's/.* ([0-9]+) - ([0-9]+) .*/\2/' <<< "$score")
    points=0
    for i in 0 1 2 3; do
        [ "$(value_of "$after" "gamePlayed$i")" = 1 ] && points=$((points + $(value_of "$after" "points$i")))
    done
    user=$(value_of "$after" userTeamPoints)
    if [ "$home" = "$away" ]; then
        [ "$points" = 2 ] && [ "$user" = 1 ] || fail "a draw ($score) is not 1 point each: $after"
    else
        [ "$points" = 3 ] && { [ "$user" = 3 ] || [ "$user" = 0 ]; } ||
            fail "a win ($score) is not 3 points: $after"
    fi
    # The last match on the same screen: the clubs and the score of the full-time screen.
    paper=$(reply_of "GuiGetNewspaper?event=")
    [ "$(value_of "$paper" homeTeamScore)" = "$home" ] && [ "$(value_of "$paper" awayTeamScore)" = "$away" ] ||
        fail "the last match is not the one played ($score): $paper"
    [ -n "$(value_of "$paper" homeTeamName)" ] || fail "the last match names no home club: $paper"
    echo "after the match ($score): $after"
    back_to_story
    open_screen summary storysummary
    wait_for "GuiSeasonGetMatchSummary" 30 || fail "the summary screen did not ask for the summary"
    summary=$(reply_of "GuiSeasonGetMatchSummary")
    [ -n "$(value_of "$summary" playerName0)" ] || fail "the match summary lists no player: $summary"
    back_to_story
    open_screen squad squad
    wait_for "GuiGetPlayerBio?id=" 30 || fail "the squad screen showed no biography"
    squad=$(reply_of "GuiGetSquadData")
    [ "$(value_of "$squad" numRows)" -ge 18 ] 2>/dev/null || fail "the squad table is short: $squad"
    bio=$(reply_of "GuiGetPlayerBio?id=")
    [ -n "$(value_of "$bio" fullname)" ] || fail "the biography has no name: $bio"
    # Down moves to the next player and his biography.
    before=$(seen "GuiGetPlayerBio?id=")
    focus_in p1 Up Down p0 p1 p2
    wait_for_more "GuiGetPlayerBio?id=" "$before" 20 || fail "Down did not show the next biography"
    back_to_story
    open_screen transfers transfers
    wait_for "GuiGetTopPlayers" 30 || fail "the transfer screen did not ask for the players"
    market=$(reply_of "GuiGetTopPlayers")
    [ -n "$(value_of "$market" data_0_3)" ] && [ -n "$(value_of "$market" data_0_6)" ] ||
        fail "the market lists no player with a price: $market"
    back_to_story
else
    fail "the title screen was not shown"
fi
stop_game_and_report "the story's first match played, and its table, results, summary, squad and transfer" \
    "market shown from the story"

#!/usr/bin/env bash
# A career through the default screens in the game's window on a virtual display (Xvfb), driven by
# keys sent with xdotool: the main menu's Career row, the league (13) and a club chosen with their
# whole names drawn, the season's screen with the club's fixtures, a game simulated and its result
# drawn as the last match and in the fixtures, the league table opened and left, the rest of the
# season simulated to its end, the season's end with the champions and the final table drawn as
# the table's reply ranks it, the next season started (season 2, its fixtures a year on, nothing
# played) and the career left for the main menu. With --play the club's first game is played as a
# match instead (short halves), and its full-time score comes back to the season's screen as the
# last match and in the fixtures.
#   career_window_test.sh PROGRAM [--play]   (PS_TEST_KEEP_OUTPUT=FILE keeps the game's output)
# Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
source "$(dirname "$0")/virtual_display.sh"
begin_window_test career-window "${1:?usage: career_window_test.sh PROGRAM [--play]}" || exit $?
play=0
[ "${2:-}" = --play ] && play=1

# Whether the host drew the text (the whole line as the screen laid it out) since line FROM of
# the output (1 unless given).
drawn() {
    tail -n +"${2:-1}" out.txt | grep -qxF "GUI - text drawn: $1"
}
lines() { wc -l < out.txt; }

start_game
if wait_for "GUI/CURRENT_SCREEN&value=title" 120; then
    sleep 1
    press_to_screen mainmenu Return || fail "Enter did not leave the title"
    sleep 1
    focus career && press_to_screen career Return || fail "the Career row did not open the set-up"
    wait_for "GUI - variables GuiGetTeams?id=" || fail "the set-up did not list the clubs"
    sleep 1
    # League 13 ("Corwick League"): Right on the league row until it is the one shown.
    for _ in 1 2 3; do
        [ "$(grep -o 'GuiGetTeams?id=[0-9]*' out.txt | tail -n 1)" = "GuiGetTeams?id=13" ] && break
        focus league Up && press Right
        sleep 1
    done
    [ "$(grep -o 'GuiGetTeams?id=[0-9]*' out.txt | tail -n 1)" = "GuiGetTeams?id=13" ] ||
        fail "league 13 could not be chosen"
    # The league's clubs by their whole names, the short forms nowhere.
    drawn "Corwick League" || fail "the league's name was not drawn"
    drawn "Cormouth Wanderers" || fail "the whole name Cormouth Wanderers was not drawn"
    drawn "Cormouth Wdrs." && fail "a club's name was drawn cut short"
    # The next club.
    focus team && press Right
    sleep 1
    focus start && press_to_screen careerhub Return || fail "Start did not open the season"
    request=$(grep -o 'GuiCareerStart?league=[0-9]*&team=[0-9]*' out.txt | tail -n 1)
    [ "${request%&*}" = "GuiCareerStart?league=13" ] || fail "the career started as $request"
    grep -qF "native call $request -> \"1\"" out.txt || fail "the career did not start: $request"
    wait_for "GUI - variables GuiGetUserFixtures" 30 || fail "the season's screen did not list the fixtures"
    club=$(reply_field GuiGetUserFixtures homeName0)
    [ "$(reply_field GuiGetUserFixtures homeId0)" = "${request##*=}" ] ||
        club=$(reply_field GuiGetUserFixtures awayName0)
    games=$(reply_field GuiGetUserFixtures numFixtures)
    [ "$games" = 14 ] || fail "the club has $games fixtures, not 14 (8 clubs, home and away)"
    sleep 1
    drawn "$club" || fail "the club's name $club was not drawn as the title"
    drawn "Corwick League, season 1" || fail "the league and season were not drawn"
    first_home=$(reply_field GuiGetUserFixtures homeName0)
    first_away=$(reply_field GuiGetUserFixtures awayName0)
    first="$first_home v $first_away"
    drawn "$first" || fail "the first fixture ($first) was not drawn"
    drawn "Next match, $(reply_field GuiGetUserFixtures dateAsString0): $first" ||
        fail "the next match was not drawn"
    drawn "next" || fail "the next fixture was not marked"

    if [ "$play" = 1 ]; then
        # The first game played as a match; its score back on the season's screen.
        play_match_to_full_time_screen
        from=$(lines)
        press_to_screen careerhub Return || fail "Continue did not lead back to the season"
        wait_for_more "GUI - variables GuiGetUserFixtures" 1 30 || fail "the season's screen did not come back"
        sleep 1
        result=$(grep -o "^Full time: .* [0-9]* - [0-9]* " out.txt | tail -n 1)
        score=$(grep -o "[0-9]* - [0-9]*" <<< "$result")
        [ "$(reply_field GuiGetUserFixtures result0)" != -1 ] || fail "the match played was not recorded"
        [ "$(reply_field GuiGetUserFixtures homeScore0) - $(reply_field GuiGetUserFixtures awayScore0)" = "$score" ] ||
            fail "the fixture's score is not the match's ($result)"
        tail -n +"$from" out.txt | grep -qE "^GUI - text drawn: Last match: $first_home $score $first_away \((won|drawn|lost)\)$" ||
            fail "the match's score $score was not drawn as the last match"
        stop_game_and_report "a career's first game played as a match from the season's screen, its score" \
            "back on the screen"
        exit 0
    fi

    # One game simulated: its result drawn in the fixtures and as the last match.
    from=$(lines)
    focus sim && press Return
    wait_for "GUI - variables GuiCareerSimulateGame" 30 || fail "Simulate did not simulate the game"
    wait_for_more "GUI - variables GuiGetUserFixtures" 1 30 || fail "the screen did not show the result"
    sleep 1
    home=$(reply_field GuiCareerSimulateGame homeName)
    away=$(reply_field GuiCareerSimulateGame awayName)
    score="$(reply_field GuiCareerSimulateGame homegoals) - $(reply_field GuiCareerSimulateGame awaygoals)"
    [ "$home v $away" = "$first" ] || fail "the game simulated ($home v $away) was not the next one ($first)"
    tail -n +"$from" out.txt | grep -qE "^GUI - text drawn: Last match: $home $score $away \((won|drawn|lost)\)$" ||
        fail "the last match was not drawn as $home $score $away"
    tail -n +"$from" out.txt | grep -qE "^GUI - text drawn: $score  [WDL]$" ||
        fail "the fixture's result $score was not drawn"

    # The league table, opened and left: every club by its whole name, the club marked.
    from=$(lines)
    focus table && press_to_screen careertable Return || fail "the league table did not open"
    wait_for "GUI - variables GuiGetTournamentTable" 30 || fail "the table screen did not read the table"
    sleep 1
    for i in 0 1 2 3 4 5 6 7; do
        name=$(reply_field GuiGetTournamentTable "teamnamelong$i")
        drawn "$name" "$from" || fail "the table's row $i ($name) was not drawn"
    done
    press_to_screen careerhub Escape || fail "Escape did not leave the table"
    sleep 1

    # The rest of the season simulated, game by game, until the screen says it is over.
    focus sim
    for _ in $(seq 16); do
        drawn "The season is over" && break
        before=$(seen "GUI - variables GuiCareerSimulateGame")
        focus_window
        press Return
        wait_for_more "GUI - variables GuiCareerSimulateGame" "$before" 30 || fail "Simulate did not play the game"
        sleep 0.3
    done
    drawn "The season is over" || fail "the season did not come to its end"
    [ "$(seen "GUI - variables GuiCareerSimulateGame")" = 14 ] ||
        fail "$(seen "GUI - variables GuiCareerSimulateGame") games simulated, not 14"

    # The season's end: the champions and the final table, every club having played 14.
    from=$(lines)
    focus play Up && press_to_screen careerend Return || fail "the season's end did not open"
    wait_for "GUI - variables GuiGetTournamentTable" 30 || fail "the season's end did not read the table"
    sleep 1
    [ "$(reply_field GuiCareerGetSeasonSummary over)" = 1 ] || fail "the summary says the season is not over"
    champion=$(reply_field GuiCareerGetSeasonSummary championName)
    [ "$champion" = "$(reply_field GuiGetTournamentTable teamnamelong0)" ] ||
        fail "the champions $champion do not top the final table"
    drawn "Season 1 is over" "$from" || fail "the season's end was not drawn"
    drawn "Champions: $champion" "$from" || fail "the champions were not drawn"
    tail -n +"$from" out.txt | grep -qE "^GUI - text drawn: $club finished [0-9]+(st|nd|rd|th) of 8 with [0-9]+ points$" ||
        fail "the club's place was not drawn"
    for i in 0 1 2 3 4 5 6 7; do
        name=$(reply_field GuiGetTournamentTable "teamnamelong$i")
        drawn "$name" "$from" || fail "the final table's row $i ($name) was not drawn"
        [ "$(reply_field GuiGetTournamentTable "_totalgamesplayed$i")" = 14 ] ||
            fail "$name played $(reply_field GuiGetTournamentTable "_totalgamesplayed$i") games, not 14"
    done
    drawn "Start season 2" "$from" || fail "the next season was not offered"

    # The next season: season 2, a year on, nothing played yet.
    from=$(lines)
    press_to_screen careerhub Return || fail "Start season 2 did not open the new season"
    grep -qF 'native call GuiCareerStartNextSeason -> "2"' out.txt || fail "the next season did not start"
    wait_for_more "GUI - variables GuiGetUserFixtures" 16 30
    sleep 1
    [ "$(reply_field GuiGetUserFixtures numPlayed)" = 0 ] || fail "the new season has games played"
    drawn "Corwick League, season 2" "$from" || fail "the new season was not drawn"
    tail -n +"$from" out.txt | grep -qE "^GUI - text drawn: Next match, [0-9]+ August 2005: .+ v .+$" ||
        fail "the new season's first match (August 2005) was not drawn"

    # Escape goes to Quit, which leaves the career.
    press Escape
    sleep 1
    press_to_screen mainmenu Return || fail "Quit did not lead back to the main menu"
    grep -qF "GuiCareerQuit" out.txt || fail "the career was not left"
else
    fail "the title screen was not shown"
fi
stop_game_and_report "a career of league 13 from the main menu: a club chosen, the season simulated to its" \
    "final table, and the next season started"

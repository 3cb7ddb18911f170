#!/usr/bin/env bash
# The database browsed from the main menu in the game's window on a virtual display (Xvfb),
# driven by keys sent with xdotool: the Database row, the leagues, a league's clubs (to the one
# with the longest name, its badge asking for the club's colours), a club's squad and a player's
# card. Each list is checked as drawn (the chosen line marked) and the card's texts (whole name,
# club, position, ratings) as drawn, with the player in the 3-D viewer in his club's kit; then
# Escape climbs back to the main menu.
#   database_window_test.sh PROGRAM     (PS_TEST_KEEP_OUTPUT=FILE keeps a copy of the game's output)
# Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
source "$(dirname "$0")/virtual_display.sh"
begin_window_test database-window "${1:?usage: database_window_test.sh PROGRAM}" || exit $?

# reply NATIVE: the last traced reply of a native (its request starting with NATIVE).
reply() { grep -F "$1" out.txt | grep -F ' -> "' | tail -n 1; }
# field REPLY NAME: a property's value in a reply.
field() { grep -o "&$2=[^&\"]*" <<< "$1" | head -n 1 | cut -d= -f2-; }
drawn() { wait_for "GUI - text drawn: $1" "${2:-10}"; }
# Down until the line LINE is drawn marked as the chosen one.
choose() { press_until "GUI - text drawn: >  $1" Down || fail "Down did not mark \"$1\""; }

start_game
if wait_for "GUI/CURRENT_SCREEN&value=title" 120; then
    sleep 1
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return || fail "Enter did not leave the title"
    sleep 1
    focus database && press_until "GUI/CURRENT_SCREEN&value=database" Return ||
        fail "the Database row did not open the database screen"
    wait_for 'GuiDatabaseLeagues -> "' 20 || fail "the leagues were not asked for"
    leagues=$(reply "GuiDatabaseLeagues")
    drawn "Leagues: $(field "$leagues" count)" || fail "the leagues' heading was not drawn"
    drawn ">  $(field "$leagues" leaguename0)" || fail "the first league was not drawn chosen"
    sleep 1
    # The second league, its clubs.
    choose "$(field "$leagues" leaguename1)"
    sleep 1
    press_until "GuiDatabaseClubs?league=$(field "$leagues" leagueid1)" Return ||
        fail "Enter did not open the second league's clubs"
    sleep 1
    clubs=$(reply "GuiDatabaseClubs")
    count=$(field "$clubs" count)
    [ "${count:-0}" -gt 1 ] || fail "the league listed ${count:-no} clubs: $clubs"
    drawn ">  $(field "$clubs" teamname0)" || fail "the first club was not drawn chosen"
    # The chosen club's card shows its badge in its kit's colours.
    wait_for "GuiGetVLKits?t=$(field "$clubs" teamid0)" 10 ||
        fail "the first club's badge did not ask for its kit colours"
    # The club with the longest name, whole (the pick lists cut names at 15 characters).
    best=0
    longest=0
    for i in $(seq 0 $((${count:-1} - 1))); do
        candidate=$(field "$clubs" "teamname$i")
        [ "${#candidate}" -gt "$longest" ] && best=$i longest=${#candidate}
    done
    for i in $(seq 1 "$best"); do
        choose "$(field "$clubs" "teamname$i")"
        sleep 0.5
    done
    club=$(field "$clubs" "teamname$best")
    [ "${#club}" -gt 15 ] || fail "no club name longer than 15 characters to show whole: $club"
    press_until "GuiDatabaseSquad?team=$(field "$clubs" "teamid$best")" Return ||
        fail "Enter did not open the squad of $club"
    sleep 1
    squad=$(reply "GuiDatabaseSquad")
    drawn "Leagues  >  $(field "$leagues" leaguename1)  >  $club" || fail "the path to the squad was not drawn"
    line() { echo "$(field "$squad" "number$1")   $(field "$squad" "name$1"),  $(field "$squad" "position$1")"; }
    drawn ">  $(line 0)" || fail "the squad's first player was not drawn chosen: $(line 0)"
    # The third player of the squad, his card.
    choose "$(line 1)"
    sleep 0.5
    choose "$(line 2)"
    sleep 1
    player=$(field "$squad" playerid2)
    press_until "GuiGetPlayerRating?player=$player" Return || fail "Enter did not open the card"
    rating=$(reply "GuiGetPlayerRating?player=$player")
    info=$(reply "GuiGetPlayerInfo?")
    name=$(field "$rating" fullname)
    [ "$name" = "$(field "$squad" name2)" ] || fail "the card is of $name, not $(field "$squad" name2)"
    drawn "Player card" || fail "the card's heading was not drawn"
    # Beside the card the player stands in the 3-D viewer, dressed in his club's kit.
    wait_for "GuiInit3DPlayer" 10 || fail "the player viewer was not started beside the card"
    wait_for "GuiSetTeamAttrib?a=4&v=$(field "$clubs" "teamid$best")" 20 ||
        fail "the viewer's player was not dressed in his club's kit"
    drawn "$name" || fail "the player's whole name ($name) was not drawn"
    drawn "Club: $club" || fail "the card's club ($club) was not drawn whole"
    drawn "Position: $(field "$squad" position2)" || fail "the card's position was not drawn"
    drawn "Shirt $(field "$info" number)    Age $(field "$info" age)" ||
        fail "the card's shirt and age were not drawn: $info"
    drawn "Overall $(field "$rating" overall)    Stars $(field "$rating" stars) of 10" ||
        fail "the card's overall rating was not drawn: $rating"
    drawn "Attack $(field "$rating" offense)    Midfield $(field "$rating" midfield)    Defence $(field "$rating" defense)" ||
        fail "the card's ratings were not drawn: $rating"
    # Back up the lists to the main menu.
    sleep 1
    for _ in 1 2 3; do
        focus_window
        press Escape
        sleep 0.5
    done
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Escape ||
        fail "Escape did not lead back to the main menu"
else
    fail "the title screen was not shown"
fi
stop_game_and_report "the database browsed from the main menu: a league, its clubs, a club's squad" \
    "and a player's card drawn, and back to the main menu"

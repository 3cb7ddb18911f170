#!/usr/bin/env bash
# The season story through the default screens in the game's window on a virtual display (Xvfb),
# driven by keys sent with xdotool: the main menu's Story row starts a story and shows the club
# owner's message for its first match (the opponent's name as its subject, the objectives in its
# body). Three events follow to their newspapers: the first match (it starts from a situation, a
# lead late in the game) and the second are simulated from their pre-match information, and each
# paper names the date, both clubs and the simulated score, which keeps at least the goals the
# situation started with; the third event is a transfer window, whose market buys a player and
# sells one (the money left moves with each deal) before its paper. Then the scrapbook shows the
# chapter's papers, the chapter card its title and the coming event, and Escape leaves the story.
# Each screen's texts are checked as they are drawn.
#   story_window_test.sh PROGRAM     (PS_TEST_KEEP_OUTPUT=FILE keeps a copy of the game's output)
# Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
source "$(dirname "$0")/virtual_display.sh"
begin_window_test story-window "${1:?usage: story_window_test.sh PROGRAM}" || exit $?

# Whether a text was drawn after the given line of out.txt: LINE TEXT.
drawn_since() {
    tail -n "+$1" out.txt | grep -F "GUI - text drawn: " | grep -qF -- "$2"
}
# Waits until a text is drawn after the given line of out.txt: LINE TEXT [SECONDS].
wait_drawn() {
    for _ in $(seq $((${3:-20} * 10))); do
        drawn_since "$1" "$2" && return 0
        sleep 0.1
    done
    return 1
}
lines() { wc -l < out.txt; }
story_rows=(play tables summary squad transfers rewards)

# A story match from the story screen: its pre-match information, simulated from there, and its
# newspaper. The paper's result is the simulated one, and a match that starts from a situation
# ends with at least the goals each side had at its start.
simulate_event() {
    local event=$1 header home away start startHome startAway simHome simAway paper date
    local info sims papers bonuses
    info=$(seen "GUI - variables GuiGetMatchInfo")
    sims=$(seen "GUI - variables GuiStorySimulateMatch")
    papers=$(seen "GUI - variables GuiGetNewspaper")
    bonuses=$(seen "GUI - variables GuiGetBonusMessage")
    sleep 1
    focus_in play Left Right "${story_rows[@]}" && press_to_screen prematch Return ||
        { fail "event $event: the match ahead did not open the pre-match information"; return 1; }
    wait_for_more "GUI - variables GuiGetMatchInfo" "$info" 60 ||
        { fail "event $event: the pre-match screen did not ask for the match information"; return 1; }
    header=$(reply_field GuiGetMatchInfo header)
    home=$(reply_field GuiGetMatchInfo homeTeamName)
    away=$(reply_field GuiGetMatchInfo awayTeamName)
    start=$(reply_field GuiGetMatchInfo score)
    [ -n "$header" ] && [ -n "$home" ] && [ -n "$away" ] ||
        fail "event $event: the pre-match information lacks the event or a club: $header / $home / $away"
    sleep 1
    paper=$(lines)
    focus sim && press_to_screen newspaper Return || { fail "event $event: Simulate did not lead to the newspaper"; return 1; }
    wait_for_more "GUI - variables GuiStorySimulateMatch" "$sims" 60 || { fail "event $event: the match was not simulated"; return 1; }
    wait_for_more "GUI - variables GuiGetNewspaper" "$papers" 60 || { fail "event $event: no newspaper"; return 1; }
    simHome=$(reply_field GuiStorySimulateMatch homegoals)
    simAway=$(reply_field GuiStorySimulateMatch awaygoals)
    [ "$(reply_field GuiGetNewspaper homeTeamScore)-$(reply_field GuiGetNewspaper awayTeamScore)" = \
        "$simHome-$simAway" ] || fail "event $event: the paper's result is not the simulated $simHome-$simAway"
    # The page names the clubs by their short names; the result line under the headline in full.
    local paperHome paperAway
    paperHome=$(reply_field GuiGetNewspaper homeTeamName)
    paperAway=$(reply_field GuiGetNewspaper awayTeamName)
    [ -n "$paperHome" ] && [[ "$home" == "$paperHome"* ]] && [ -n "$paperAway" ] &&
        [[ "$away" == "$paperAway"* ]] ||
        fail "event $event: the paper's clubs $paperHome, $paperAway are not those of the match ($home, $away)"
    date=$(reply_field GuiGetNewspaper date)
    grep -qE '(19|20)[0-9][0-9]' <<< "$date" || fail "event $event: the paper's date is not the season's: $date"
    local headline
    headline=$(reply_field GuiGetNewspaper title)
    [ -n "$headline" ] && ! grep -qi "not found" <<< "$headline" ||
        fail "event $event: the headline is missing: $headline"
    if [ -n "$start" ] && [ "$start" != " - " ]; then
        startHome=${start%% - *}
        startAway=${start##* - }
        [ "$simHome" -ge "$startHome" ] && [ "$simAway" -ge "$startAway" ] ||
            fail "event $event: started at $start, simulated to $simHome-$simAway"
        echo "event $event: started at $start, simulated to $simHome-$simAway"
    fi
    wait_drawn "$paper" "$simHome - $simAway" || fail "event $event: the paper's score was not drawn"
    wait_drawn "$paper" "$home" && wait_drawn "$paper" "$away" || fail "event $event: the clubs were not drawn"
    wait_drawn "$paper" "$date" || fail "event $event: the paper's date was not drawn"
    wait_for_more "GUI - variables GuiGetBonusMessage" "$bonuses" 60 || fail "event $event: the owner's bonus was not reckoned"
}
# On from a newspaper to the story's next event and its owner's message.
next_event() {
    local events
    events=$(seen "GUI - variables GuiGetOwnerMessage")
    sleep 1
    press_to_screen story Return || { fail "Enter on the newspaper did not go back to the story"; return 1; }
    wait_for_more "GUI - variables GuiGetOwnerMessage" "$events" 30 || fail "no message for the next event"
}
# The money left in the market, in tenths.
money_left() {
    local left
    left=$(reply_field GuiGetTransferBudgetLeft budgetLeftStr)
    awk -v m="$left" 'BEGIN { printf "%d", m * 10 + (m < 0 ? -0.5 : 0.5) }'
}
# Presses Enter on each row of one of the market's lists until a deal is made: KIND (buy/sell).
deal() {
    local kind=$1 other=$2 row before confirmed at
    if [ "$kind" = sell ]; then
        # Over to the column of the sales.
        focus_window
        press Right
        sleep 1
    fi
    for row in 0 1 2 3 4; do
        sleep 1
        focus_in "$kind$row" Up Down "${kind}0" "${kind}1" "${kind}2" "${kind}3" "${kind}4" || return 1
        before=$(seen "GUI - variables GuiGetTransferBudgetLeft")
        confirmed=$(seen "native call GuiTRConfirmTransfer")
        at=$(lines)
        focus_window
        press Return
        wait_for_more "GUI - variables GuiGetTransferBudgetLeft" "$before" 20 ||
            { fail "Enter on $kind$row did not ask for the money left"; return 1; }
        sleep 1
        if [ "$(seen "native call GuiTRConfirmTransfer")" -gt "$confirmed" ]; then
            wait_drawn "$at" "$other" || fail "the market did not say the $kind was made"
            return 0
        fi
        echo "$kind$row refused: $(tail -n "+$at" out.txt | grep -F "GUI - text drawn: " | tail -n 3 | tr '\n' ' ')"
    done
    fail "no player of the market's $kind list could be dealt"
    return 1
}

start_game
if wait_for "GUI/CURRENT_SCREEN&value=title" 180; then
    sleep 1
    press_to_screen mainmenu Return || fail "Enter did not leave the title"
    sleep 1
    focus story && press_to_screen story Return || fail "the Story row did not open the story"
    if wait_for "GUI - variables GuiGetOwnerMessage" 120; then
        subject=$(reply_field GuiGetOwnerMessage subj)
        [ -n "$subject" ] || fail "the owner's message has no subject"
        grep -qi "not found" <<< "$subject" && fail "the owner's subject is a missing text: $subject"
        grep -F -A 12 "GUI - variables GuiGetOwnerMessage" out.txt | grep -qF "The chairman expects" ||
            fail "the owner's message does not list the objectives"
    else
        fail "the story screen did not ask for the owner's message"
    fi
    # Event 10 starts from a situation; event 20 from the kick-off.
    simulate_event 10
    [ -n "$(reply_field GuiGetMatchInfo score | tr -d ' -')" ] || fail "the first event started from no situation"
    owner=$(reply_field GuiGetOwnerMessage subj)
    home=$(reply_field GuiGetMatchInfo homeTeamName)
    away=$(reply_field GuiGetMatchInfo awayTeamName)
    [ "$owner" = "$home" ] || [ "$owner" = "$away" ] ||
        fail "the owner's subject $owner is neither club of the match ($home, $away)"
    next_event
    grep -qF "GuiStoryAdvanceToNextState" out.txt || fail "the story did not move on"
    simulate_event 20
    next_event
    # Event 30: the transfer window's market from the match row.
    sleep 1
    focus_in play Left Right "${story_rows[@]}" && press_to_screen market Return ||
        fail "the transfer event's row did not open the market"
    wait_for "GUI - variables GuiGetSquadDataByObjective" 30 || fail "the market did not list the squad"
    sleep 1
    user=$(grep -F "native call GuiGetVLUserTeamId" out.txt | tail -n 1 | grep -o '"[0-9]*"' | tr -d '"')
    start=$(money_left)
    deal buy "Bought " && {
        bought=$(money_left)
        [ "$bought" -lt "$start" ] || fail "buying did not spend money: $start then $bought tenths"
        grep -F "native call GuiTRConfirmTransfer" out.txt | tail -n 1 | grep -qF "&t=$user&" ||
            fail "the player bought did not join the user's club"
    }
    before=$(money_left)
    deal sell "Sold " && {
        sold=$(money_left)
        [ "$sold" -gt "$before" ] || fail "selling did not bring money: $before then $sold tenths"
        grep -F "native call GuiTRConfirmTransfer" out.txt | tail -n 1 | grep -qF "&f=$user&" ||
            fail "the player sold did not leave the user's club"
    }
    history=$(seen "GUI - variables GuiGetNewspaper")
    focus done Down && press_to_screen newspaper Return || fail "Done did not close the transfer window"
    if wait_for_more "GUI - variables GuiGetNewspaper" "$history" 30; then
        [ "$(reply_field GuiGetNewspaper isTransferEvent)" = 1 ] || fail "the window's paper is a match's"
        date=$(reply_field GuiGetNewspaper date)
        grep -qE '(19|20)[0-9][0-9]' <<< "$date" || fail "the window's paper has no season date: $date"
        [ -n "$(reply_field GuiGetNewspaper title)" ] || fail "the window's paper has no headline"
    else
        fail "the transfer window had no newspaper"
    fi
    next_event
    # The scrapbook of the first chapter holds the three events' papers.
    sleep 1
    at=$(lines)
    focus_in play Left Right "${story_rows[@]}" && focus scrapbook Down &&
        press_to_screen scrapbook Return || fail "the Scrapbook row did not open it"
    if wait_for_more "GUI - variables GuiGetScrapbook" 0 30; then
        [ "$(reply_field GuiGetScrapbook numEvents)" -ge 3 ] 2>/dev/null ||
            fail "the scrapbook does not hold the three events: $(grep -F "variables GuiGetScrapbook" out.txt | tail -n 1)"
        wait_drawn "$at" "Transfer window" || fail "the scrapbook did not show the transfer window"
        first=$(reply_field GuiGetScrapbook newstitle0)
        wait_drawn "$at" "$first" || fail "the scrapbook did not show the first paper's headline $first"
    else
        fail "the scrapbook did not ask for its papers"
    fi
    sleep 1
    press_to_screen story Escape || fail "Escape did not leave the scrapbook"
    # The chapter card with the story's calendar.
    sleep 1
    at=$(lines)
    focus_in play Left Right "${story_rows[@]}" && focus scrapbook Down &&
        focus chapter Right && press_to_screen chapter Return || fail "the Chapter row did not open the card"
    if wait_for "GUI - variables GuiGetChapterTransition" 30; then
        title=$(reply_field GuiGetChapterTransition chapterTitle)
        [ -n "$title" ] || fail "the chapter card has no title"
        wait_drawn "$at" "$title" || fail "the chapter's title $title was not drawn"
        wait_drawn "$at" "$(reply_field GuiGetChapterTransition eventDate)" ||
            fail "the coming event's date was not drawn"
    else
        fail "the chapter card did not ask for the chapter"
    fi
    sleep 1
    press_to_screen story Escape || fail "Escape did not leave the chapter card"
    sleep 1
    press_to_screen mainmenu Escape || fail "Escape did not leave the story"
    wait_for "GuiStoryReset" 30 || fail "leaving the story did not end it"
else
    fail "the title screen was not shown"
fi
stop_game_and_report "three story events to their newspapers (the simulated scores kept the situation's" \
    "start), a player bought and one sold in the transfer window, the scrapbook and the chapter card"

#!/usr/bin/env bash
# The season story through the default screens in the game's window on a virtual display (Xvfb),
# driven by keys sent with xdotool: the main menu's Story row starts a story and shows the club
# owner's message for its first match (the opponent's name as its subject, the objectives in its
# body), the match ahead shows its pre-match information, the match is simulated from there and
# the newspaper reports it; Enter moves the story on to the owner's next message, Escape leaves
# the story for the main menu.
#   story_window_test.sh PROGRAM     (PS_TEST_KEEP_OUTPUT=FILE keeps a copy of the game's output)
# Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
source "$(dirname "$0")/virtual_display.sh"
begin_window_test story-window "${1:?usage: story_window_test.sh PROGRAM}" || exit $?

# Presses the key until the screen has been shown more times than before; each press waits for
# the screen, so that a loaded machine is not sent presses faster than it takes them.
press_to_screen() {
    local screen="GUI/CURRENT_SCREEN&value=$1 " key=$2 before
    before=$(seen "$screen")
    for _ in 1 2 3; do
        focus_window
        press "$key"
        for _ in $(seq 300); do
            [ "$(seen "$screen")" -gt "$before" ] && return 0
            kill -0 "$game_pid" 2>/dev/null || return 1
            sleep 0.1
        done
    done
    return 1
}
# The value of a field in the last reply of a native: NAME FIELD.
reply_field() {
    grep -F "GUI - variables $1" out.txt | tail -n 1 | grep -o "[&\"]$2=[^&\"]*" | head -n 1 |
        cut -d= -f2-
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
    sleep 1
    press_to_screen prematch Return || fail "the match ahead did not open the pre-match information"
    if wait_for "GUI - variables GuiGetMatchInfo" 60; then
        header=$(reply_field GuiGetMatchInfo header)
        home=$(reply_field GuiGetMatchInfo homeTeamName)
        away=$(reply_field GuiGetMatchInfo awayTeamName)
        [ -n "$header" ] && [ -n "$home" ] && [ -n "$away" ] ||
            fail "the pre-match information lacks the event or a club: $header / $home / $away"
        # The owner's subject names the first match's opponent: one of its two clubs.
        [ "$subject" = "$home" ] || [ "$subject" = "$away" ] ||
            fail "the owner's subject $subject is neither club of the match ($home, $away)"
    else
        fail "the pre-match screen did not ask for the match information"
    fi
    sleep 1
    focus sim && press_to_screen newspaper Return || fail "Simulate did not lead to the newspaper"
    wait_for "GUI - variables GuiStorySimulateMatch" 60 || fail "the match was not simulated"
    if wait_for "GUI - variables GuiGetNewspaper" 60; then
        headline=$(reply_field GuiGetNewspaper title)
        homeScore=$(reply_field GuiGetNewspaper homeTeamScore)
        awayScore=$(reply_field GuiGetNewspaper awayTeamScore)
        [ -n "$headline" ] || fail "the newspaper has no headline"
        grep -qi "not found" <<< "$headline" && fail "the headline is a missing text: $headline"
        simHome=$(reply_field GuiStorySimulateMatch homegoals)
        simAway=$(reply_field GuiStorySimulateMatch awaygoals)
        [ "$homeScore-$awayScore" = "$simHome-$simAway" ] ||
            fail "the paper's result $homeScore-$awayScore is not the simulated $simHome-$simAway"
    else
        fail "the newspaper screen did not ask for its page"
    fi
    wait_for "GUI - variables GuiGetBonusMessage" 60 || fail "the owner's bonus was not reckoned"
    sleep 1
    # On with the story: the next event's message.
    events=$(seen "GUI - variables GuiGetOwnerMessage")
    press_to_screen story Return || fail "Enter on the newspaper did not go back to the story"
    grep -qF "GuiStoryAdvanceToNextState" out.txt || fail "the story did not move on"
    for _ in $(seq 300); do
        [ "$(seen "GUI - variables GuiGetOwnerMessage")" -gt "$events" ] && break
        sleep 0.1
    done
    [ "$(reply_field GuiGetOwnerMessage subj)" != "" ] || fail "no message for the next event"
    sleep 1
    press_to_screen mainmenu Escape || fail "Escape did not leave the story"
    wait_for "GuiStoryReset" 30 || fail "leaving the story did not end it"
else
    fail "the title screen was not shown"
fi
stop_game_and_report "the story's owner's message names the first opponent, its match is simulated from" \
    "the pre-match information and the newspaper reports its result"

# Sourced after virtual_display.sh by the window tests and scripts that play a match started
# from the menus, for the game started as $game_pid writing out.txt (the natives traced):
#   walk_into_match       title, main menu, the friendly set-up with other teams than the defaults
#                         (Right on each side's team) and the computer playing both, and the match
#   replay_at_half_time   at the half-time menu: its Replay row, then the replay panel's Rewind and
#                         Play, each key on the panel taken at its first press and each Up moving
#                         one row while the replay winds back
#   last_set KEY          the last value the screens gave the setting
# Each says what failed through `fail` and returns non-zero.

friendly_rows=(homeLeague homeTeam awayLeague awayTeam side half diff cam start backRow)

# The last value a setting was given on the screen.
last_set() { grep -o "GuiSetInt?key=$1&value=[0-9]*" out.txt | tail -n 1 | sed 's/.*value=//'; }

# Presses the key until the setting's last value is the one wanted (a press the loop takes twice
# moves it on by two).
press_to_value() {
    local key=$1 value=$2 press=$3
    for _ in 1 2 3 4 5 6; do
        [ "$(last_set "$key")" = "$value" ] && return 0
        local before
        before=$(seen "GuiSetInt?key=$key&value=")
        focus_window
        press "$press"
        wait_for_more "GuiSetInt?key=$key&value=" "$before" 5
    done
    [ "$(last_set "$key")" = "$value" ]
}

# Title, main menu, the friendly set-up with another team on each side (the next in its list) and
# the computer on both sides, and the match.
walk_into_match() {
    wait_for "GUI/CURRENT_SCREEN&value=title" 120 || { fail "the title screen was not shown"; return 1; }
    sleep 1
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return || { fail "Enter did not leave the title"; return 1; }
    sleep 1
    press_until "GUI/CURRENT_SCREEN&value=friendly" Return || { fail "no friendly set-up"; return 1; }
    wait_for "GuiGetInt?key=OPTIONS/CAMERA" || fail "the set-up screen did not read its values"
    sleep 1
    local side before changed
    for side in home away; do
        focus_in "${side}Team" Up Down "${friendly_rows[@]}" || return 1
        # A press the busy loop missed is pressed again.
        before=$(seen "GuiSetInt?key=${side^^}_TEAM&value=")
        changed=0
        for _ in 1 2 3; do
            focus_window
            press Right
            wait_for_more "GuiSetInt?key=${side^^}_TEAM&value=" "$before" 10 && { changed=1; break; }
        done
        [ "$changed" = 1 ] || { fail "Right did not change the $side team"; return 1; }
    done
    focus_in side Up Down "${friendly_rows[@]}" || return 1
    press_to_value FE_FRIENDLY_SIDE 2 Right || { fail "the side did not change to watching"; return 1; }
    focus_in start Up Down "${friendly_rows[@]}" || return 1
    press_until "script command game_start" Return || { fail "Play did not start the match"; return 1; }
    wait_for "* Entering Game: 1" 120 || { fail "the match did not start"; return 1; }
}

# The row that last named itself in "GUI/FOCUS".
focused_row() {
    local now
    now=$(grep -o 'GUI/FOCUS&value=[A-Za-z0-9]*' out.txt | tail -n 1)
    echo "${now#*value=}"
}

# One press of the key moves the focus one row, to the row named: taken at once (within ten
# seconds, not pressed again) and no further.
press_one_row() {
    local row=$1 key=$2 seen
    seen=$(seen 'GUI/FOCUS&value=')
    focus_window
    press "$key"
    wait_for_more 'GUI/FOCUS&value=' "$seen" 10 || { fail "$key on the way to $row was not taken"; return 1; }
    sleep 1
    [ "$(seen 'GUI/FOCUS&value=')" -eq $((seen + 1)) ] && [ "$(focused_row)" = "$row" ] ||
        { fail "one press of $key did not move one row to $row (now on $(focused_row))"; return 1; }
}

# Enter on the focused row gives the line at its first press (within ten seconds).
enter_once() {
    local line=$1 before
    before=$(seen "$line")
    focus_window
    press Return
    wait_for_more "$line" "$before" 10 || { fail "Enter on $(focused_row) was not taken"; return 1; }
}

# The half-time menu's Replay row opens the replay panel; Rewind winds it back, Play plays it. On
# the panel the keys count at their first press: Enter on Rewind, then, while the replay winds
# back, Up three times to Play (one row each) and Enter.
replay_at_half_time() {
    wait_for "In-match menu opened: reason 1" 120 || { fail "no half-time menu"; return 1; }
    wait_for "GUI/CURRENT_SCREEN&value=mainbe" 30 || { fail "the half-time menu was not shown"; return 1; }
    sleep 1
    focus_in replay Up Down continue replay subs quitMatch &&
        press_until "GUI/CURRENT_SCREEN&value=replay" Return ||
        { fail "the replay panel was not opened"; return 1; }
    sleep 1
    local row
    focus_in fr Up Down play pause ff fr sf sr cam backRow || return 1
    enter_once "native call GuiReplayFR" || return 1
    for row in ff pause play; do
        press_one_row "$row" Up || return 1
    done
    enter_once "native call GuiReplayPlay" || return 1
}


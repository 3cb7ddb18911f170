#!/usr/bin/env bash
# The default screens in the game's window on a virtual display (Xvfb), driven by keys sent with
# xdotool: the title screen, the main menu, the friendly match set-up (halves of one minute, the
# computer playing both sides), the match with its half-time menu, the full-time screen with the
# score the match statistics record, and back to the main menu. On the way, the set-up screen
# that came with both sides set to one team offers two different teams, never the home team on
# the away side, and a tap of an arrow moves its focus one row. Then the options screen: an option
# changed and saved, the game started again, and the option still set; then the credits, the team
# sheet, and the create-player screen, whose viewer draws its person after the team sheet; last a
# match played from the menus as a penalty shoot-out: the controlled player's marker is drawn over
# him, and the full-time screen gives the shoot-out's score.
#   screens_window_test.sh PROGRAM [match|options|shootout]
# The parts share nothing (each starts from an empty configuration), so that the test run can run
# them side by side: "match" is the first match from the title screen, "options" the option saved
# over a restart and the screens after it, "shootout" the shoot-out's match; all three when no
# part is given.
# Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
source "$(dirname "$0")/virtual_display.sh"
part=${2:-all}
case $part in
match | options | shootout | all) ;;
*) echo "usage: screens_window_test.sh PROGRAM [match|options|shootout]" >&2; exit 2 ;;
esac
# The display as large as the game's window, whose pixels the test reads.
begin_window_test screens-window "${1:?usage: screens_window_test.sh PROGRAM}" 1280x720 || exit $?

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

# The window's pixels as rows of (red, green, blue) for python3 (reads the dump on its input).
window_dump() {
    local window
    window=$(xdotool search --name Pitchside | head -n 1)
    [ -n "$window" ] && xwd -silent -id "$window"
}
pixels_py='
import struct, sys
data = sys.stdin.buffer.read()
f = struct.unpack(">25I", data[:100])
header, width, height, order, bpp, line, ncolours = f[0], f[4], f[5], f[7], f[11], f[12], f[19]
masks = f[14:17]
step, at = bpp // 8, header + 12 * ncolours
def shift(m):
    s = 0
    while m and not m & 1:
        m >>= 1
        s += 1
    return s
shifts = [shift(m) for m in masks]
def pixel(x, y):
    p = data[at + y * line + x * step: at + y * line + x * step + step]
    v = int.from_bytes(p, "little" if order == 0 else "big")
    return [((v & m) >> s) & 0xFF for m, s in zip(masks, shifts)]
'

# Whether the controlled player's marker is drawn where the game says it put it: its box (the
# arrow's frame, w x h about x, y) holds the arrow's light rim and the controller's colour filling
# it, a colour the band round the box hardly has (so it is not the stand behind) (true without
# xwd).
marker_drawn() {
    command -v xwd >/dev/null 2>&1 || return 0
    window_dump | python3 -c "$pixels_py"'
x, y, w, h, tint = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
want = [int(tint[2:4], 16), int(tint[4:6], 16), int(tint[6:8], 16)]
inside = rim = around = 0
for j in range(y - h // 2 - 8, y + h // 2 + 8):
    for i in range(x - w // 2 - 8, x + w // 2 + 8):
        if not (0 <= i < width and 0 <= j < height):
            continue
        p = pixel(i, j)
        tinted = all(abs(a - b) < 28 for a, b in zip(p, want))
        if abs(i - x) <= w // 2 + 1 and abs(j - y) <= h // 2 + 2:
            inside += tinted
            rim += min(p) > 150
        else:
            around += tinted
print("marker box: %d pixels of the controller colour (%d round it), %d light" % (inside, around, rim))
sys.exit(0 if inside >= 12 and rim >= 8 and around * 4 <= inside else 1)
' "$@"
}

# Whether the full-time screen draws a line under the score (its note of the shoot-out): yellow
# text pixels in the band between the score and the statistics (true without xwd).
note_drawn() {
    command -v xwd >/dev/null 2>&1 || return 0
    window_dump | python3 -c "$pixels_py"'
lit = 0
for j in range(height * 103 // 480, height * 120 // 480):
    for i in range(width // 4, width * 3 // 4):
        r, g, b = pixel(i, j)
        lit += r > 160 and g > 140 and b < 140
sys.exit(0 if lit > 20 else 1)
'
}

match_part() {
    # 1. Title, main menu, set-up, match, half time, full time, main menu. The game starts with the
    # away side set to the home side's team (1), as another screen may leave it.
    start_game -AUTO_EXIT_ENABLED=1 -AUTO_EXIT_FE_PASSES=2 -AUTO_EXIT_BE_PASSES=9 \
        -AUTO_EXIT_TIMEOUT_IN_FRAMES=240 -MATCH_STATS_FILE="$work/stats.csv" -HOME_TEAM=1 -AWAY_TEAM=1
    if wait_for "GUI/CURRENT_SCREEN&value=title" 120; then
        sleep 1
        press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return || fail "Enter did not leave the title"
        sleep 1
        # The main menu's first row: the friendly match.
        press_until "GUI/CURRENT_SCREEN&value=friendly" Return || fail "the set-up screen was not shown"
        wait_for "GuiGetInt?key=OPTIONS/CAMERA" || fail "the set-up screen did not read its values"
        sleep 1
        # Two different teams on the screen: the away side moved on from the home side's team, and
        # the home team's name drawn once (on the home row only).
        away=$(grep -o 'GuiSetInt?key=AWAY_TEAM&value=[0-9]*' out.txt | tail -n 1)
        [ -n "$away" ] && [ "${away##*=}" != 1 ] || fail "the set-up screen kept team 1 on both sides"
        # A tap of an arrow (no longer than a keyboard's own) moves the focus one row, each time: Up
        # stays on the first row, which the screen shows chosen, and each Down goes one row on.
        for row in homeLeague homeTeam awayLeague awayTeam; do
            key=Down
            [ "$row" = homeLeague ] && key=Up
            seen=$(grep -c 'GUI/FOCUS&value=' out.txt)
            focus_window
            xdotool key "$key"
            wait_for_more 'GUI/FOCUS&value=' "$seen" 10 || fail "a tap of $key was not seen"
            sleep 1
            moved=$(grep -o 'GUI/FOCUS&value=[A-Za-z]*' out.txt | tail -n +$((seen + 1)) | tr '\n' ' ')
            [ "$moved" = "GUI/FOCUS&value=$row " ] ||
                fail "a tap of $key moved the focus to '$moved', not to $row"
        done
        # The away team (in the home team's league, teams 1 to 8) stepped round the whole league:
        # every team but the home team is offered, and the home team never.
        before=$(grep -c 'GuiSetInt?key=AWAY_TEAM&value=' out.txt)
        for _ in $(seq 8); do
            seen=$(grep -c 'GuiSetInt?key=AWAY_TEAM&value=' out.txt)
            focus_window
            press Right
            wait_for_more 'GuiSetInt?key=AWAY_TEAM&value=' "$seen" 10 || fail "Right did not change the team"
        done
        offered=$(grep -o 'GuiSetInt?key=AWAY_TEAM&value=[0-9]*' out.txt | tail -n +$((before + 1)) |
            sed 's/.*=//' | sort -un | tr '\n' ' ')
        [ "$offered" = "2 3 4 5 6 7 8 " ] ||
            fail "the away side was offered the teams $offered of the home team's league (1 to 8)"
        [ "$(grep -cE 'GUI - text drawn: Riwick W(drs\.|anderers)$' out.txt)" -eq 1 ] ||
            fail "the home team's name was drawn on the away side"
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
            # A tap of Escape pauses the match (a first one may skip the presentation on screen);
            # Enter plays on.
            sleep 2
            # The first taps may only skip the kick-off's presentation, and a pause is taken only
            # after a second of quiet presentation ticks, which a busy machine draws slowly: taps go
            # on until the match pauses or its second half is over.
            for _ in $(seq 20); do
                grep -qE "In-match menu opened: reason [23]$|Full time: " out.txt && break
                focus_window
                xdotool key Escape
                wait_for "In-match menu opened: reason 0" 3 && break
            done
            if grep -qF "In-match menu opened: reason 0" out.txt; then
                sleep 1
                press_until "In-match menu closed: reason 0" Return || fail "Enter did not play on"
            else
                fail "a tap of Escape did not pause the match"
            fi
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
}


# Ends a run that has no automatic exit.
stop_game() {
    kill "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
    game_pid=
}
# Escape until the main menu has come once more (a busy loop misses a key).
back_to_main_menu() {
    local count
    count=$(seen "GUI/CURRENT_SCREEN&value=mainmenu ")
    for _ in 1 2 3; do
        focus_window
        press Escape
        wait_for_more "GUI/CURRENT_SCREEN&value=mainmenu " "$count" 10 && return 0
    done
    return 1
}
# From the title to the options screen (the main menu's sixth row).
to_options() {
    wait_for "GUI/CURRENT_SCREEN&value=title" 120 || return 1
    sleep 1
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return || return 1
    sleep 1
    focus options && press_until "GUI/CURRENT_SCREEN&value=options" Return
}

options_part() {
    # 2. An option changed and saved, the game started again, and the option still set. The options
    # screen is opened with the mouse: the pointer onto the main menu's Options row (stage 190-670 by
    # 282-312), which takes the focus, and a click there.
    start_game
    if wait_for "GUI/CURRENT_SCREEN&value=title" 120 && sleep 1 &&
        press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return && sleep 1; then
        for _ in 1 2 3; do
            click_stage 300 297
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
    # The third run (started as the shoot-out's run is) finds the option still set, then shows
    # the credits, the team sheet and the create-player screen.
    PRINT_CHANNEL=graphics start_game -DEBUG_SHOOTOUT=1 -AUTOSMOKE_90MIN=0
    if to_options; then
        wait_for "GuiGetInt?key=OPTIONS/DIFFICULTY_LEVEL -> \"3\"" ||
            fail "the saved difficulty was not set after the restart"
        # 3. The credits (the main menu's seventh row) show the data set's credits file.
        press_until "GUI/CURRENT_SCREEN&value=mainmenu" Escape || fail "Escape did not leave the options"
        focus credits && press_until "GUI/CURRENT_SCREEN&value=credits" Return ||
            fail "the credits screen was not shown"
        wait_for "line14=Thanks for playing!" || fail "the credits screen did not read the credits"
        # 4. The team sheet (the fourth row), which waits for the game's common data, and back.
        press_until "GUI/CURRENT_SCREEN&value=mainmenu" Escape || fail "Escape did not leave the credits"
        focus teamsheet && press_until "GUI/CURRENT_SCREEN&value=teamsheet" Return ||
            fail "the team sheet was not shown"
        sleep 2
        back_to_main_menu || fail "Escape did not leave the team sheet"
        # 5. The create-player screen (the fifth row): the viewer starts and the person stands on the
        # right of the window (after the team sheet too), a taller body and a longer nose reach the
        # viewed person, and Create player stores him.
        focus createplayer && press_until "GUI/CURRENT_SCREEN&value=createplayer" Return ||
            fail "the create-player screen was not shown"
        wait_for "native call GuiInit3DPlayer" || fail "the create-player screen did not start the viewer"
        sleep 1
        person_drawn || fail "no person was drawn in the viewer's area of the create-player screen"
        grep -F "no request pools" out.txt && fail "the viewer's files were refused"
        focus_window
        press_until "GuiSetPersonalInfo?item=2&text=185" Right || fail "Right did not make him taller"
        focus nose
        press_until "GuiSetFaceParam?d=0&dw=0&u=1&uw=1" Right || fail "Right did not change his nose"
        focus create
        press_until "GuiInsertCreatedPlayer?" Return || fail "Create player did not store him"
        grep -F "native call GuiInsertCreatedPlayer?" out.txt | grep -qF -- '-> "-1"' &&
            fail "the created player was refused"
        back_to_main_menu || fail "Escape did not leave the create-player screen"
        grep -qF "native call GuiShutdown3DPlayer" out.txt || fail "leaving did not stop the viewer"
    else
        fail "the options screen was not reached after the restart"
    fi
    stop_game
}

shootout_part() {
    # The shoot-out's run plays its match as a penalty shoot-out (a period of its own from the
    # start) and says where the controlled player's marker is drawn.
    PRINT_CHANNEL=graphics start_game -DEBUG_SHOOTOUT=1 -AUTOSMOKE_90MIN=0
    if wait_for "GUI/CURRENT_SCREEN&value=title" 120 && sleep 1 &&
        press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return && sleep 1; then
        # 6. A match from the friendly row, the player on the home side, as a penalty shoot-out: the
        # marker over his man is drawn where the game says, in his controller's colour (looked at
        # until his kicker waits for him, as it is hidden while a kick is shown); D shoots his kicks;
        # the full-time screen says the shoot-out's score under the level score.
        focus friendly Up && press_until "GUI/CURRENT_SCREEN&value=friendly" Return &&
            focus start && press_until "script command game_start" Return ||
            fail "the match was not started"
        if wait_for "IND - marker of person" 180; then
            drawn=
            for _ in $(seq 40); do
                marker=$(grep -o 'IND - marker of person [0-9]* drawn at [0-9]*,[0-9]* ([0-9]*x[0-9]*, tint [0-9A-F]*)' out.txt | tail -n 1)
                read -r x y w h tint <<< "$(sed 's/.* at \([0-9]*\),\([0-9]*\) (\([0-9]*\)x\([0-9]*\), tint \([0-9A-F]*\))/\1 \2 \3 \4 \5/' <<< "$marker")"
                marker_drawn "$x" "$y" "$w" "$h" "$tint" && drawn=1 && break
                sleep 1
            done
            [ -n "$drawn" ] || fail "the marker was not drawn over the controlled player ($marker)"
        else
            fail "no marker was drawn over the controlled player"
        fi
        # D is the pad's A, which also chooses a menu's row: the presses stop when the menu at the
        # end of the match opens, so that none reaches the full-time screen and leaves it. That menu
        # is left with one Enter (unless a last D left it already).
        for _ in $(seq 300); do
            grep -qE "In-match menu opened: reason [23]$|Full time: " out.txt && break
            kill -0 "$game_pid" 2>/dev/null || break
            focus_window
            press d
        done
        # A busy loop may take the last D late, closing the menu by itself: Enter is pressed only once
        # no D can still be on its way, or it would reach the full-time screen and leave it.
        for _ in $(seq 100); do
            grep -qE "In-match menu closed: reason [23]$|Full time: " out.txt && break
            kill -0 "$game_pid" 2>/dev/null || break
            sleep 0.1
        done
        if ! grep -qE "In-match menu closed: reason [23]$|Full time: " out.txt; then
            focus continue Up && press Return
        fi
        wait_for "Full time: " 60
        result=$(grep -o 'Full time: .* ([0-9]* - [0-9]* on penalties)' out.txt | tail -n 1)
        if [ -n "$result" ] && wait_for "GUI/CURRENT_SCREEN&value=fulltime" 60; then
            penalties=$(grep -o '[0-9]* - [0-9]* on penalties' <<< "$result")
            wait_for "GUI - text drawn: $penalties" 10 ||
                fail "the full-time screen did not say \"$penalties\" after \"$result\""
            sleep 1
            note_drawn || fail "no note was drawn under the full-time screen's score"
        else
            fail "the shoot-out did not end on the full-time screen ($result)"
        fi
    else
        fail "the main menu was not reached"
    fi
    stop_game
}

passed=()
if [ "$part" != options ]; then
    match_part
    passed+=("title, main menu, set-up (two different teams, a tap moves one row), match, half" \
        "time, full time and back to the main menu")
fi
# Run alone each part starts from an empty configuration: no part leaves anything there that
# another reads.
if [ "$part" = options ] || [ "$part" = all ]; then
    options_part
    passed+=("the options opened with the mouse; an option saved and still set after a restart;" \
        "the credits; a player made on the create-player screen after the team sheet")
fi
if [ "$part" = shootout ] || [ "$part" = all ]; then
    shootout_part
    passed+=("the marker over the controlled player and the shoot-out's score")
fi

if [ "$failures" -ne 0 ]; then
    cp out.txt "${PS_TEST_KEEP_OUTPUT:-/dev/null}" 2>/dev/null
    if [ -f first-run.txt ]; then
        echo "--- the first run's output:"
        grep -v "PlaySound" first-run.txt | tail -n 40
    fi
    echo "--- the last run's output:"
    grep -v "PlaySound" out.txt | tail -n 30
    exit 1
fi
echo "PASS: ${passed[*]}"

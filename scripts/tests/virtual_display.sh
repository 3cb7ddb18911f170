# Sourced by the tests and scripts that run the game on a virtual X server.
#   start_virtual_display FOLDER [WxH]  starts Xvfb (640x480 unless given, 24 bits) and sets
#                                   xvfb_pid and display_number; false (with a FAIL line) when it
#                                   does not start
#   stop_virtual_display            ends it
#   check_display_run PROGRAM...    returns 77 (skip) when Xvfb or xdotool is not installed, 1
#                                   when a program given is not built, each with a line saying so
# and, for a game started as $game_pid writing out.txt in the current folder:
#   wait_for LINE [SECONDS]         waits for a line of out.txt (60 s unless given); false when the
#                                   run ended or time ran out
#   focus_window                    gives the game's window the keyboard
#   press KEY...                    each key tapped in turn (the game sees a tap however short
#                                   it is; a key held down on a busy machine, its release late,
#                                   would repeat)
#   click_stage X Y                 moves the pointer onto the point (X, Y) of the screens' 854x480
#                                   stage in the game's window, then clicks there (held as a key is)
# and, for the window tests of the screens:
#   begin_window_test NAME PROGRAM [WxH]  checks the tools and the program (returns 77 or 1 as
#                                   check_display_run does), makes the work folder $work, starts the
#                                   virtual display (640x480 unless given), exports DISPLAY and
#                                   enters $work; the display, the game and the folder are cleaned
#                                   up at exit
#   fail MESSAGE                    prints a FAIL line and counts it in $failures
#   start_game ARGS...              starts the game on the front end in its window (six-second
#                                   halves, natives traced), writing out.txt; the in-match menu is
#                                   left to its screen
#   press_until LINE KEY            presses the key until the line comes (three tries)
#   focus ROW [KEY]                 moves the focus with the key (Down unless given) until the row
#                                   named ROW in "GUI/FOCUS" has it
#   focus_in ROW BACK FORWARD ROWS...  moves the focus to the row named ROW of the screen's rows
#                                   (ROWS in their order) with the keys toward it, robust to a
#                                   press that moves the focus more than once
#   play_to_full_time [SECONDS]     waits for the menu after the final whistle (400 s unless given),
#                                   closing the half-time menu when the match has one
#   end_match                       ends the match at the menu after the final whistle
#   finish_game                     waits for the game's end; a failing exit status is counted
#   press_to_screen SCREEN KEY [S]  presses the key until the screen comes once more
#   play_match_to_full_time_screen  plays the match a screen's "play" row starts to the full-time
#                                   screen
#   start_guest_display             a second machine's folder and virtual display beside the first
#   reply_field NAME FIELD          a field of the last reply of a native

# Xvfb picks a free display and writes its number to the descriptor it is given.
start_virtual_display() {
    local folder=$1 size=${2:-640x480}
    exec 3> "$folder/display"
    Xvfb -displayfd 3 -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 150); do
        [ -s "$folder/display" ] && break
        sleep 0.1
    done
    display_number=$(head -n 1 "$folder/display")
    if [ -z "$display_number" ]; then
        echo "FAIL: Xvfb did not start"
        return 1
    fi
}

stop_virtual_display() {
    [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=
}

check_display_run() {
    local tool built
    for tool in Xvfb xdotool; do
        command -v "$tool" >/dev/null 2>&1 && continue
        echo "$tool is not installed: skipped"
        return 77
    done
    for built in "$@"; do
        [ -x "$built" ] && continue
        echo "FAIL: $built is not built"
        return 1
    done
}

wait_for() {
    local tenths=$((${2:-60} * 10))
    for _ in $(seq "$tenths"); do
        grep -qF -- "$1" out.txt && return 0
        kill -0 "$game_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

focus_window() {
    local window
    window=$(xdotool search --name Pitchside | head -n 1)
    [ -n "$window" ] && xdotool windowfocus --sync "$window" >/dev/null 2>&1
}

press() {
    local key
    for key in "$@"; do
        xdotool key "$key"
        sleep 0.6
    done
}

click_stage() {
    local window geometry width height
    window=$(xdotool search --name Pitchside | head -n 1)
    [ -n "$window" ] || return 1
    geometry=$(xdotool getwindowgeometry "$window" | grep -o '[0-9]*x[0-9]*' | tail -n 1)
    width=${geometry%x*}
    height=${geometry#*x}
    xdotool mousemove --window "$window" $(($1 * width / 854)) $(($2 * height / 480))
    sleep 0.4
    xdotool mousedown 1
    sleep 0.3
    xdotool mouseup 1
    sleep 0.3
}

begin_window_test() {
    local name=$1
    check_display_run "$2" || return $?
    program=$(realpath "$2")
    work=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
    game_pid=
    failures=0
    trap end_window_test EXIT
    start_virtual_display "$work" "${3:-640x480}" || return 1
    export DISPLAY=":$display_number" SDL_AUDIODRIVER=dummy
    unset WAYLAND_DISPLAY
    cd "$work" || return 1
}

end_window_test() {
    [ -n "${game_pid:-}" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null
    stop_virtual_display
    rm -rf "$work"
}

fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

start_game() {
    : > out.txt
    PITCHSIDE_CONFIG_DIR="$work/config" PITCHSIDE_DOCUMENTS_DIR="$work/documents" \
        "$program" -WINDOWED=1 -VIDEO=0 -GUI/TRACE_NATIVES=1 -INMATCH_MENU_SCRIPT= \
        -HALF_SECONDS=6 -AUTOSMOKE_90MIN=1 "$@" > out.txt 2>&1 &
    game_pid=$!
}

# A key pressed while the match's loop is busy loading or between ticks can be missed.
press_until() {
    local line=$1 key=$2
    for _ in 1 2 3; do
        focus_window
        press "$key"
        wait_for "$line" 10 && return 0
    done
    return 1
}

# Each row names itself in "GUI/FOCUS" when the focus comes to it. After each press the loop
# waits for the focus to move before pressing again, so that a slow loop is not sent presses
# faster than it takes them; a press the loop missed is pressed again.
focus() {
    local row=$1 key=${2:-Down} seen
    for _ in $(seq 14); do
        [ "$(grep -o 'GUI/FOCUS&value=[A-Za-z]*' out.txt | tail -n 1)" = "GUI/FOCUS&value=$row" ] &&
            return 0
        seen=$(grep -c 'GUI/FOCUS&value=' out.txt)
        focus_window
        press "$key"
        for _ in $(seq 25); do
            sleep 0.2
            [ "$(grep -c 'GUI/FOCUS&value=' out.txt)" -gt "$seen" ] && break
        done
    done
    fail "the focus did not come to the row $row"
    return 1
}

# Moves the focus to a row of a screen's rows (given in their order), pressing the key toward it
# (the forward key while the focus is before the row or on another screen, the back key after
# it) and waiting after each press for the moves it makes, so that a busy machine that takes a
# press late, or the first press on a screen that focuses the first row and moves on, does not
# leave the focus past the row.
focus_in() {
    local row=$1 back=$2 forward=$3 want=-1 at now seen k
    shift 3
    local order=("$@")
    for k in "${!order[@]}"; do [ "${order[$k]}" = "$row" ] && want=$k; done
    for _ in $(seq 20); do
        now=$(grep -o 'GUI/FOCUS&value=[A-Za-z0-9]*' out.txt | tail -n 1)
        now=${now#*value=}
        at=-1
        for k in "${!order[@]}"; do [ "${order[$k]}" = "$now" ] && at=$k; done
        [ "$at" = "$want" ] && return 0
        seen=$(grep -c 'GUI/FOCUS&value=' out.txt)
        focus_window
        if [ "$at" -lt "$want" ]; then press "$forward"; else press "$back"; fi
        for _ in $(seq 25); do
            sleep 0.2
            [ "$(grep -c 'GUI/FOCUS&value=' out.txt)" -gt "$seen" ] && break
        done
        sleep 0.5
    done
    fail "the focus did not come to the row $row"
    return 1
}

# A match that starts in its second half (a story event's situation) has no half-time menu.
play_to_full_time() {
    local tenths=$((${1:-400} * 10))
    for _ in $(seq "$tenths"); do
        grep -qF 'GUI/BE_RETURN_SCREEN -> "POSTGAME"' out.txt && return 0
        if grep -qF "In-match menu opened: reason 1" out.txt &&
            ! grep -qF "In-match menu closed: reason 1" out.txt; then
            sleep 1
            press_until "In-match menu closed: reason 1" Return || return 1
        fi
        kill -0 "$game_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Plays the match that the screen's "play" row starts, closes its half-time menu, ends it at its
# final whistle and waits for the full-time screen (each step that fails is counted).
play_match_to_full_time_screen() {
    focus play Up && press_until "script command game_start" Return || fail "Play did not start the match"
    wait_for "* Entering Game: 1" 120 || fail "the match did not start"
    if wait_for "In-match menu opened: reason 1" 180; then
        sleep 1
        press_until "In-match menu closed: reason 1" Return || fail "the half-time menu stayed"
    else
        fail "no half-time menu"
    fi
    end_match
    wait_for "GUI/CURRENT_SCREEN&value=fulltime" 60 || fail "the full-time screen was not shown"
    sleep 2
}

# A second machine beside the first: its folder (guest/, the first's host/), its own virtual
# display; the first's display and server are kept as host_display and host_xvfb.
start_guest_display() {
    base=$work
    mkdir -p host guest
    host_display=$DISPLAY
    host_xvfb=$xvfb_pid
    start_virtual_display "$work/guest" || return 1
    guest_display=":$display_number"
    guest_xvfb=$xvfb_pid
    xvfb_pid=$host_xvfb
    host_pid=
    guest_pid=
}

# After the final whistle the match's own menu comes; Enter ends the match.
end_match() {
    if wait_for "GuiGetString?key=GUI/BE_RETURN_SCREEN -> \"POSTGAME\"" 180; then
        sleep 1
        press_until "Full time: " Return || fail "Enter did not end the match"
    else
        fail "no menu after the final whistle"
    fi
}

finish_game() {
    wait "$game_pid"
    local status=$?
    game_pid=
    [ "$status" -eq 0 ] || fail "exit status $status"
}

# How many times a line has been printed.
seen() { grep -cF -- "$1" out.txt; }
# Presses a key until the screen named in "GUI/CURRENT_SCREEN" comes once more (three tries,
# each waiting SECONDS, 30 unless given): SCREEN KEY [SECONDS].
press_to_screen() {
    local screen="GUI/CURRENT_SCREEN&value=$1 " key=$2 tenths=$((${3:-30} * 10)) before
    before=$(seen "$screen")
    for _ in 1 2 3; do
        focus_window
        press "$key"
        for _ in $(seq "$tenths"); do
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
# Waits until a line has been printed more than a number of times.
wait_for_more() {
    local line=$1 count=$2 tenths=$((${3:-60} * 10))
    for _ in $(seq "$tenths"); do
        [ "$(seen "$line")" -gt "$count" ] && return 0
        kill -0 "$game_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# Stops the game and ends the test: the run's output when a step failed, else the pass line
# (the words given). PS_TEST_KEEP_OUTPUT=FILE keeps the whole output.
stop_game_and_report() {
    cp out.txt "${PS_TEST_KEEP_OUTPUT:-/dev/null}" 2>/dev/null
    kill "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
    game_pid=
    if [ "$failures" -ne 0 ]; then
        echo "--- the run's output:"
        grep -v "PlaySound" out.txt | tail -n 60
        exit 1
    fi
    echo "PASS: $*"
}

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
#   press KEY...                    each key held long enough for the input sampling to see it
#   click_stage X Y                 moves the pointer onto the point (X, Y) of the screens' 854x480
#                                   stage in the game's window, then clicks there (held as a key is)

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
        xdotool keydown "$key"
        sleep 0.3
        xdotool keyup "$key"
        sleep 0.3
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

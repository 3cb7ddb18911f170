# Sourced by the tests that run the game on a virtual X server.
#   start_virtual_display FOLDER    starts Xvfb (640x480, 24 bits) and sets xvfb_pid and
#                                   display_number; false (with a FAIL line) when it does not start
#   stop_virtual_display            ends it
#   check_display_run PROGRAM...    returns 77 (skip) when Xvfb or xdotool is not installed, 1
#                                   when a program given is not built, each with a line saying so

# Xvfb picks a free display and writes its number to the descriptor it is given.
start_virtual_display() {
    local folder=$1
    exec 3> "$folder/display"
    Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp >/dev/null 2>&1 &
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

# Sourced by the tests that run the game on a virtual X server.
#   start_virtual_display FOLDER    starts Xvfb (640x480, 24 bits) and sets xvfb_pid and
#                                   display_number; false (with a FAIL line) when it does not start
#   stop_virtual_display            ends it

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

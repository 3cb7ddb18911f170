#!/usr/bin/env bash
# Two players on one network through the default screens: two games, each in its own window on
# its own virtual display, driven by keys sent with xdotool. The host hosts a LAN game, the guest
# finds it in the list and joins, both say a line and see both lines, the host starts the match;
# both play it on the host's seed and options, the half-time menu pauses both and Continue on
# each resumes both, and both end with the same result. The games' LAN lists talk to each other
# on loopback.
#   lan_window_test.sh PROGRAM
# Run by hand: on a heavily loaded machine a game can fall so far behind that keys are missed or
# a link is dropped as silent, so it is not among the registered tests yet.
# Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
source "$(dirname "$0")/virtual_display.sh"
begin_window_test lan-window "${1:?usage: lan_window_test.sh PROGRAM}" || exit $?

# A free TCP/UDP port on loopback.
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
game_port=$(free_port)
host_list=$(free_port)
guest_list=$(free_port)

# Each machine has its own folder (its out.txt), display and game; "as NAME" switches the shared
# helpers to it.
base=$work
mkdir -p host guest
host_display=$DISPLAY
host_xvfb=$xvfb_pid
start_virtual_display "$work/guest" || exit 1
guest_display=":$display_number"
guest_xvfb=$xvfb_pid
xvfb_pid=$host_xvfb
host_pid=
guest_pid=
as() {
    case $1 in
    host) export DISPLAY=$host_display; game_pid=$host_pid ;;
    guest) export DISPLAY=$guest_display; game_pid=$guest_pid ;;
    esac
    cd "$base/$1" || exit 1
}
end_lan_test() {
    local pid
    for pid in "${host_pid:-}" "${guest_pid:-}"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    game_pid=
    [ -n "${guest_xvfb:-}" ] && kill "$guest_xvfb" 2>/dev/null && wait "$guest_xvfb" 2>/dev/null
    end_window_test
}
trap end_lan_test EXIT

# Both games, each with its own configuration folder (one game a folder may run); the host asks
# for difficulty 3, the guest for 1.
as host
work=$base/host
start_game -RESOLUTION=640x360x32 -STATE_HASH_FILE=hashes.txt -ONLINE_MACHINE_NAME=Hosty -OPTIONS/DIFFICULTY_LEVEL=3 -LAN_GAME_PORT="$game_port" \
    -LAN_LIST_PORT="$host_list" -LAN_LIST_PEER=127.0.0.1:"$guest_list"
host_pid=$game_pid
as guest
work=$base/guest
start_game -RESOLUTION=640x360x32 -STATE_HASH_FILE=hashes.txt -ONLINE_MACHINE_NAME=Guesty -OPTIONS/DIFFICULTY_LEVEL=1 \
    -LAN_LIST_PORT="$guest_list" -LAN_LIST_PEER=127.0.0.1:"$host_list"
guest_pid=$game_pid
work=$base

# From the title to the LAN screen (the main menu's second row).
to_lan() {
    as "$1"
    wait_for "GUI/CURRENT_SCREEN&value=title" 120 || return 1
    sleep 1
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return || return 1
    sleep 1
    focus lan && press_until "GUI/CURRENT_SCREEN&value=lan" Return
}
to_lan host || fail "the host did not reach the LAN screen"
to_lan guest || fail "the guest did not reach the LAN screen"

# The host hosts; the guest sees the game listed with one player and joins it.
as host
sleep 1
press_until "Creating game: ;G:Hosty!" Return || fail "the host did not host a game"
as guest
wait_for "names0=Hosty&numplayers0=1" 30 || fail "the guest did not list the host's game"
sleep 1
focus game && press_until "LAN: joining \"Hosty\"" Return || fail "the guest did not join"
as host
wait_for ";N:2;P:$game_port;" 30 || fail "the host did not advertise two players"

# Each says its line; each sees both.
for machine in host guest; do
    as "$machine"
    focus say && press_until "Network_SendMessage?text=" Return || fail "$machine did not chat"
done
for machine in host guest; do
    as "$machine"
    for line in "Hosty: Hello!" "Guesty: Hello!"; do
        wait_for "msgstr=$line" 30 || fail "$machine did not see \"$line\""
    done
    wait_for "names1=Guesty" 10 || fail "$machine did not list the guest"
done

# The host starts; both start on the same seed, the guest on the host's difficulty.
as host
focus start && press_until "Network session: shared seed" Return || fail "the host did not start"
for machine in host guest; do
    as "$machine"
    wait_for "Game states updated!" 60 || fail "$machine did not start the match"
done
seeds=$(grep -h "Network session: shared seed" "$work"/host/out.txt "$work"/guest/out.txt | sort -u)
[ "$(grep -c "shared seed" "$work/guest/out.txt")" -ge 1 ] && [ "$(wc -l <<< "$seeds")" -eq 1 ] ||
    fail "the machines did not share one seed: $seeds"

# Half time: both menus open; Continue on each closes both and play goes on.
for machine in host guest; do
    as "$machine"
    wait_for "In-match menu opened: reason 1" 180 || fail "$machine had no half-time menu"
done
for machine in host guest; do
    as "$machine"
    sleep 1
    focus_window
    press Return
done
for machine in host guest; do
    as "$machine"
    wait_for "In-match menu closed: reason 1" 60 || fail "$machine's half-time menu did not close"
done
# The final whistle: both menus, Enter on each ends the match; the same result on both.
for machine in host guest; do
    as "$machine"
    wait_for "GuiGetString?key=GUI/BE_RETURN_SCREEN -> \"POSTGAME\"" 180 ||
        fail "$machine had no menu after the final whistle"
done
for machine in host guest; do
    as "$machine"
    sleep 1
    focus_window
    press Return
done
for machine in host guest; do
    as "$machine"
    wait_for "Full time: " 60 || fail "$machine did not end the match"
done
host_result=$(grep -h "Full time: " "$work/host/out.txt" | head -n 1)
guest_result=$(grep -h "Full time: " "$work/guest/out.txt" | head -n 1)
[ -n "$host_result" ] && [ "$host_result" = "$guest_result" ] ||
    fail "the results differ: host \"$host_result\", guest \"$guest_result\""
# Step by step the same match: one seed, the host's options, the same inputs.
steps=$(grep -vc '^match' "$work/host/hashes.txt" 2>/dev/null)
[ "${steps:-0}" -gt 1000 ] || fail "the host kept ${steps:-no} step hashes"
cmp -s "$work/host/hashes.txt" "$work/guest/hashes.txt" ||
    fail "the machines' matches differ: $(diff "$work/host/hashes.txt" "$work/guest/hashes.txt" | head -n 3)"

if [ "$failures" -ne 0 ]; then
    for machine in host guest; do
        echo "--- the $machine's output:"
        grep -v "PlaySound\|GUI/FOCUS" "$work/$machine/out.txt" | tail -n 40
    done
    exit 1
fi
echo "PASS: hosted, listed, joined, chatted, started on one seed, paused and resumed together"

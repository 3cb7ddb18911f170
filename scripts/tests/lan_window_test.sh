#!/usr/bin/env bash
# Two players on one network through the default screens: two games, each in its own window on
# its own virtual display, driven by keys sent with xdotool. The host hosts a LAN game, the guest
# finds it in the list and joins, both say a line and see both lines, the host starts the match;
# both play it on the host's seed and options, the half-time menu pauses both and Continue on
# each resumes both, and their step hashes agree. The games' LAN lists talk to each other
# on loopback.
#   lan_window_test.sh PROGRAM
# Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
source "$(dirname "$0")/virtual_display.sh"
begin_window_test lan-window "${1:?usage: lan_window_test.sh PROGRAM}" || exit $?

# free_port NAME: NAME takes a port no TCP or UDP socket of this machine uses (from the kernel's
# socket tables) and none picked before.
picked=" "
free_port() {
    local port
    while :; do
        port=$((20000 + RANDOM % 12000)) # below the ephemeral ports
        case $picked in *" $port "*) continue ;; esac
        grep -qi "$(printf ':%04X ' "$port")" /proc/net/tcp /proc/net/udp /proc/net/tcp6 \
            /proc/net/udp6 2>/dev/null && continue
        picked+="$port "
        printf -v "$1" '%s' "$port"
        return
    done
}
free_port game_port
free_port host_list
free_port guest_list

# Each machine has its own folder (its out.txt), display and game; "as NAME" switches the shared
# helpers to it.
start_guest_display || exit 1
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
    if [ "${failures:-0}" -ne 0 ] && [ -n "${LAN_TEST_KEEP:-}" ]; then
        mkdir -p "$LAN_TEST_KEEP" && cp -r "$base/host" "$base/guest" "$LAN_TEST_KEEP/"
    fi
    [ -n "${guest_xvfb:-}" ] && kill "$guest_xvfb" 2>/dev/null && wait "$guest_xvfb" 2>/dev/null
    end_window_test
}
trap end_lan_test EXIT

# Both games, each with its own configuration folder (one game a folder may run), play halves
# of 30 seconds so that half time comes soon on a slow machine; the host asks
# for difficulty 3, the guest for 1.
as host
work=$base/host
start_game -RESOLUTION=640x360x32 -HALF_SECONDS=30 -STATE_HASH_FILE=hashes.txt -ONLINE_MACHINE_NAME=Hosty -OPTIONS/DIFFICULTY_LEVEL=3 -LAN_GAME_PORT="$game_port" \
    -LAN_LIST_PORT="$host_list" -LAN_LIST_PEER=127.0.0.1:"$guest_list"
host_pid=$game_pid
as guest
work=$base/guest
start_game -RESOLUTION=640x360x32 -HALF_SECONDS=30 -STATE_HASH_FILE=hashes.txt -ONLINE_MACHINE_NAME=Guesty -OPTIONS/DIFFICULTY_LEVEL=1 \
    -LAN_LIST_PORT="$guest_list" -LAN_LIST_PEER=127.0.0.1:"$host_list"
guest_pid=$game_pid
work=$base

# Each step waits for the games to answer (their output, not the clock); the first step that
# fails ends the test, so a lost game does not hold it through every later wait.
must() { # MESSAGE COMMAND...: the command, or the message (when given) and the end of the test
    local message=$1
    shift
    "$@" && return 0
    [ -n "$message" ] && fail "$message"
    [ "$failures" -ne 0 ] || fail "$*"
    finish_lan_test
}
finish_lan_test() {
    if [ "$failures" -eq 0 ]; then
        echo "PASS: hosted, listed, joined, chatted, started on one seed with the host's options," \
            "paused and resumed together"
        exit 0
    fi
    for machine in host guest; do
        echo "--- the $machine's output:"
        grep -v "PlaySound\|GUI/FOCUS\|GetMachineListAndMessages\|GetGameList" \
            "$base/$machine/out.txt" | tail -n 25
    done
    exit 1
}
expect() { # MACHINE LINE SECONDS MESSAGE
    as "$1"
    wait_for "$2" "$3" || { fail "$4"; return 1; }
}

# From the title to the LAN screen (the main menu's second row).
to_lan() {
    as "$1"
    wait_for "GUI/CURRENT_SCREEN&value=title" 120 &&
        press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return &&
        focus lan && press_until "GUI/CURRENT_SCREEN&value=lan" Return && return 0
    fail "the $1 did not reach the LAN screen"
    return 1
}
must "" to_lan host
must "" to_lan guest

# The host hosts; the guest sees the game listed with one player and joins it.
as host
must "the host did not host a game" press_until "Creating game: ;G:Hosty!" Return
must "" expect guest "names0=Hosty&numplayers0=1" 60 "the guest did not list the host's game"
as guest
must "" focus game
must "the guest did not join" press_until "LAN: joining \"Hosty\"" Return
must "" expect host ";N:2;P:$game_port;" 60 "the host did not advertise two players"

# Each says its line; each sees both lines and both machines.
say() {
    as "$1"
    focus say && press_until "Network_SendMessage?text=$2: Hello!" Return && return 0
    fail "the $1 did not chat"
    return 1
}
must "" say host Hosty
must "" say guest Guesty
for machine in host guest; do
    for line in "Hosty: Hello!" "Guesty: Hello!"; do
        must "" expect "$machine" "msgstr=$line" 60 "the $machine did not see \"$line\""
    done
    must "" expect "$machine" "names1=Guesty" 10 "the $machine did not list the guest"
done

# The host starts; both start on the same seed, the guest with the host's options (difficulty 3
# where its own was 1).
as host
must "" focus start
must "the host did not start" press_until "Network session: shared seed" Return
for machine in host guest; do
    must "" expect "$machine" "Game states updated!" 120 "the $machine did not start the match"
done
seeds=$(grep -ho "Network session: shared seed [0-9]*" "$base"/host/out.txt "$base"/guest/out.txt |
    sort | uniq -c)
[ "$(wc -l <<< "$seeds")" -eq 1 ] && [ "$(awk '{print $1}' <<< "$seeds")" -eq 2 ] ||
    fail "the machines did not share one seed: $seeds"
for machine in host guest; do
    grep -q "LAN: the match's options: difficulty 3," "$base/$machine/out.txt" ||
        fail "the $machine did not play with the host's options: $(grep -h "match's options" \
            "$base/$machine/out.txt")"
    # Each machine plays with its first controller, the host on the home side, the guest away.
    for line in "Assigning machine 0's controller 0 to side 0" \
        "Assigning machine 1's controller 0 to side 1"; do
        grep -q "$line" "$base/$machine/out.txt" || fail "the $machine did not say \"$line\""
    done
done

# Half time: the menu pauses both machines; Continue on each resumes both.
for machine in host guest; do
    must "" expect "$machine" "In-match menu opened: reason 1" 400 "the $machine had no half-time menu"
done
# The host's Continue waits for the guest's before either plays on.
as host
sleep 1
focus_window
press Return
as guest
sleep 1
must "Continue did not resume the guest" press_until "In-match menu closed: reason 1" Return
for machine in host guest; do
    must "" expect "$machine" "In-match menu closed: reason 1" 60 "the $machine's match did not resume"
done
# Both played the same steps: one seed, the host's options and the same inputs give the same
# match, step by step, as far as both have gone.
sleep 2
host_steps=$(grep -vc '^match' "$base/host/hashes.txt" 2>/dev/null)
guest_steps=$(grep -vc '^match' "$base/guest/hashes.txt" 2>/dev/null)
common=$((host_steps < guest_steps ? host_steps : guest_steps))
[ "${common:-0}" -gt 100 ] || fail "the machines kept ${common:-no} common step hashes"
cmp -s <(grep -v '^match' "$base/host/hashes.txt" | head -n "$common") \
    <(grep -v '^match' "$base/guest/hashes.txt" | head -n "$common") ||
    fail "the machines' matches differ within their first $common steps"
finish_lan_test

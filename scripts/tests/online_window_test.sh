#!/usr/bin/env bash
# An online game from the main menu over the scripted lobby (the stand-in for the online service,
# which the screen names): two games, each in its own window on its own virtual display, driven by
# keys sent with xdotool. On each, the main menu's "Online game" row, the online screen and "Enter
# the lobby"; each lobby's script says who hosts, the players and the teams and presses Play; the
# two machines link, each comes back to the online match screen, which starts the match, and the
# loading screen shows the lobby's two clubs; both play the same steps. A few seconds of match are
# played, not a whole one.
#   online_window_test.sh PROGRAM     (PS_TEST_KEEP_OUTPUT=FILE keeps a copy of the game's output)
# Exits 77 (skipped) where Xvfb or xdotool is not installed.
set -uo pipefail
source "$(dirname "$0")/virtual_display.sh"
begin_window_test online-window "${1:?usage: online_window_test.sh PROGRAM}" || exit $?

# A port no TCP or UDP socket of this machine uses (from the kernel's socket tables).
while :; do
    port=$((20000 + RANDOM % 12000))
    grep -qi "$(printf ':%04X ' "$port")" /proc/net/tcp /proc/net/udp /proc/net/tcp6 \
        /proc/net/udp6 2>/dev/null || break
done
# One machine's lobby page: its side, the players, the teams, the settings, and Play.
lobby() { # FILE HOST(-1 or 0) ME OPPONENT MYTEAM THEIRTEAM
    cat > "$1" <<LOBBY
SetIsGameHost $2
SetMyPlayerId $3-id
SetOpponentPlayerId $4-id
SetUserName $3
SetOpponentUserName $4
SetTeamId $5
SetOpponentTeamId $6
SetPeerIP 127.0.0.1
SetQVSOGameType 1
SetHalfLength 5
SetSkill 2
SetSpeed 3
SetInjuries 1
SetBookings 1
GetPlayerIP
Play
LOBBY
}
lobby "$work/host.lobby" -1 Ann Gus 1 11
lobby "$work/guest.lobby" 0 Gus Ann 11 1
# Each machine has its own folder (its out.txt), display and game; "as NAME" switches the shared
# helpers to it.
start_guest_display || exit 1
as() {
    case $1 in
    host) export DISPLAY=$host_display; game_pid=$host_pid ;;
    guest) export DISPLAY=$guest_display; game_pid=$guest_pid ;;
    esac
    work=$base/$1
    cd "$work" || exit 1
}
end_online_test() {
    local pid machine
    if [ "${failures:-0}" -ne 0 ]; then
        for machine in host guest; do
            echo "--- the $machine's output:"
            grep -v "PlaySound\|^Lobby\|GUI/FOCUS" "$base/$machine/out.txt" 2>/dev/null | tail -n 25
        done
    fi
    for pid in "${host_pid:-}" "${guest_pid:-}"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    game_pid=
    [ -n "${guest_xvfb:-}" ] && kill "$guest_xvfb" 2>/dev/null && wait "$guest_xvfb" 2>/dev/null
    work=$base
    end_window_test
}
trap end_online_test EXIT
finish() {
    [ "$failures" -eq 0 ] || exit 1
    echo "PASS: the main menu's online game through the scripted lobby (named a stand-in) on two" \
        "machines, into a match that both play step for step"
    exit 0
}
must() { # MESSAGE COMMAND...: the command, or the message and the end of the test
    local message=$1
    shift
    "$@" && return 0
    fail "$message"
    finish
}

as host
start_game -CPU_ONLINE=1 -CONNECT_PORT="$port" -QVSO_LOBBY_SCRIPT="$base/host.lobby" \
    -STATE_HASH_FILE="$base/host/hashes.txt"
host_pid=$game_pid
as guest
start_game -CPU_ONLINE=1 -CONNECT_PORT="$port" -QVSO_LOBBY_SCRIPT="$base/guest.lobby" \
    -STATE_HASH_FILE="$base/guest/hashes.txt"
guest_pid=$game_pid

# Each from the title to the online screen (its text naming the lobby a stand-in drawn); then into
# the lobby, the guest soon after the host (the host waits 30 seconds for the guest's call).
to_online() {
    as "$1"
    wait_for "GUI/CURRENT_SCREEN&value=title" 120 &&
        press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return &&
        focus online && press_until "GUI/CURRENT_SCREEN&value=online" Return || return 1
    wait_for "GUI - text drawn: The online service here is a stand-in: a scripted lobby" 20 ||
        { fail "the $1's online screen did not say that its lobby is a stand-in"; return 1; }
    sleep 1
    focus lobby Up
}
must "the host did not reach the online screen" to_online host
must "the guest did not reach the online screen" to_online guest
as host
must "the host did not enter the lobby" press_until 'MainMenu_LaunchQvso -> "1"' Return
must "the host's lobby did not press Play" wait_for "CFEBGameInterface::Play()" 60
must "the host did not wait for the guest" wait_for "Attempting connection" 60
as guest
must "the guest did not enter the lobby" press_until 'MainMenu_LaunchQvso -> "1"' Return
for machine in host guest; do
    as $machine
    must "the $machine did not link" wait_for "**********Connected!" 60
    must "the $machine did not come back to the online match screen" \
        wait_for "GUI/CURRENT_SCREEN&value=onlinematch" 60
    must "the $machine's online match screen did not start the match" wait_for 'GuiStartGame -> ' 30
done
as host
must "the host was not named the host" grep -qF 'GuiIsLocalMachineTheHost -> "1"' out.txt
as guest
must "the guest was named the host" grep -qF 'GuiIsLocalMachineTheHost -> "0"' out.txt
# The lobby's clubs (1 at home, 11 away) drawn on each machine's loading screen by whole name.
for machine in host guest; do
    as $machine
    home=$(grep -o 'GuiGetLanguageString?id=30000010&args= -> "[^"]*"' out.txt | head -n 1)
    home=${home#*-> \"}
    home=${home%\"}
    away=$(grep -o 'GuiGetLanguageString?id=30000110&args= -> "[^"]*"' out.txt | head -n 1)
    away=${away#*-> \"}
    away=${away%\"}
    [ -n "$home" ] && [ -n "$away" ] || fail "the $machine did not ask for the clubs' names"
    must "the $machine's loading screen did not show $home v $away" \
        wait_for "GUI - text drawn: $home  v  $away" 60
    must "the match did not start on the $machine" wait_for "* Entering Game: 1" 120
done
# Seconds of match on both machines, the same steps on each.
steps() {
    local n
    n=$(grep -vc '^match' "$1" 2>/dev/null)
    echo "${n:-0}"
}
for _ in $(seq 300); do
    [ "$(steps "$base/host/hashes.txt")" -gt 300 ] && [ "$(steps "$base/guest/hashes.txt")" -gt 300 ] &&
        break
    kill -0 "$host_pid" 2>/dev/null && kill -0 "$guest_pid" 2>/dev/null || break
    sleep 0.2
done
host_steps=$(steps "$base/host/hashes.txt")
guest_steps=$(steps "$base/guest/hashes.txt")
common=$((host_steps < guest_steps ? host_steps : guest_steps))
if [ "$common" -gt 100 ]; then
    cmp -s <(grep -v '^match' "$base/host/hashes.txt" | head -n "$common") \
        <(grep -v '^match' "$base/guest/hashes.txt" | head -n "$common") ||
        fail "the machines' matches differ within their first $common steps"
else
    fail "the machines played $common common steps"
fi
finish

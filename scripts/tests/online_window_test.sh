#!/usr/bin/env bash
# An online game from the main menu, in the game's window on a virtual display (Xvfb), driven by
# keys sent with xdotool, over the scripted lobby (the stand-in for the online service, which the
# screen names): the main menu's "Online game" row, the online screen, "Enter the lobby"; the
# lobby's script says who hosts, the players and the teams and presses Play; a second game (the
# guest, headless, with its own lobby script) links with it; the online match screen shows this
# machine as host and the two clubs, and the match starts on both machines, which play the same
# steps. A few seconds of match are played, not a whole one.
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
guest_pid=
end_online_test() {
    [ -n "$guest_pid" ] && kill "$guest_pid" 2>/dev/null && wait "$guest_pid" 2>/dev/null
    end_window_test
}
trap end_online_test EXIT

start_game -CPU_ONLINE=1 -CONNECT_PORT="$port" -DIRECT_TIMEOUT_MS=60000 \
    -QVSO_LOBBY_SCRIPT="$work/host.lobby" -STATE_HASH_FILE="$work/host-hashes.txt"
if wait_for "GUI/CURRENT_SCREEN&value=title" 120; then
    sleep 1
    press_until "GUI/CURRENT_SCREEN&value=mainmenu" Return || fail "Enter did not leave the title"
    sleep 1
    focus online && press_until "GUI/CURRENT_SCREEN&value=online" Return ||
        fail "the Online game row did not open the online screen"
    # The screen says the lobby is a stand-in.
    wait_for "GUI - text drawn: The online service here is a stand-in: a scripted lobby" 20 ||
        fail "the online screen did not say that its lobby is a stand-in"
    sleep 1
    focus lobby Up && press_until 'MainMenu_LaunchQvso -> "1"' Return ||
        fail "Enter the lobby did not start the lobby"
    wait_for "CFEBGameInterface::Play()" 60 || fail "the lobby did not press Play"
    wait_for "Attempting connection" 60 || fail "the host did not wait for the guest"
    mkdir -p "$work/guest"
    (cd "$work/guest" && PITCHSIDE_CONFIG_DIR="$work/guest/config" \
        PITCHSIDE_DOCUMENTS_DIR="$work/guest/documents" "$program" -HEADLESS=1 -SKIP_FE=1 \
        -CPU_ONLINE=1 -CONNECT_PORT="$port" -DIRECT_TIMEOUT_MS=60000 -HALF_SECONDS=6 \
        -AUTOSMOKE_90MIN=1 -QVSO_LOBBY_SCRIPT="$work/guest.lobby" \
        -STATE_HASH_FILE="$work/guest-hashes.txt" > out.txt 2>&1) &
    guest_pid=$!
    wait_for "**********Connected!" 60 || fail "the machines did not link"
    # Back in the menus: the online match screen with this machine the host and both clubs.
    wait_for "GUI/CURRENT_SCREEN&value=onlinematch" 60 || fail "the online match screen was not shown"
    wait_for "GUI - text drawn: Linked through the lobby: this machine is the host" 20 ||
        fail "the online match screen did not say this machine hosts"
    home=$(grep -o 'GuiGetLanguageString?id=30000010&args= -> "[^"]*"' out.txt | head -n 1)
    home=${home#*-> \"}
    home=${home%\"}
    away=$(grep -o 'GuiGetLanguageString?id=30000110&args= -> "[^"]*"' out.txt | head -n 1)
    away=${away#*-> \"}
    away=${away%\"}
    [ -n "$home" ] && [ -n "$away" ] || fail "the clubs' names were not asked for"
    wait_for "GUI - text drawn: $home  v  $away" 20 || fail "the clubs ($home v $away) were not drawn"
    wait_for 'GuiStartGame -> ' 30 || fail "the online match screen did not start the match"
    wait_for "* Entering Game: 1" 120 || fail "the match did not start on the host"
    # Seconds of match on both machines, the same steps on each.
    for _ in $(seq 600); do
        [ "$(grep -vc '^match' "$work/host-hashes.txt" 2>/dev/null)" -gt 300 ] &&
            [ "$(grep -vc '^match' "$work/guest-hashes.txt" 2>/dev/null)" -gt 300 ] && break
        kill -0 "$game_pid" 2>/dev/null || break
        sleep 0.2
    done
    host_steps=$(grep -vc '^match' "$work/host-hashes.txt" 2>/dev/null)
    guest_steps=$(grep -vc '^match' "$work/guest-hashes.txt" 2>/dev/null)
    common=$((${host_steps:-0} < ${guest_steps:-0} ? ${host_steps:-0} : ${guest_steps:-0}))
    if [ "$common" -gt 100 ]; then
        cmp -s <(grep -v '^match' "$work/host-hashes.txt" | head -n "$common") \
            <(grep -v '^match' "$work/guest-hashes.txt" | head -n "$common") ||
            fail "the machines' matches differ within their first $common steps"
    else
        fail "the machines played ${common} common steps"
        echo "--- the guest's output:"
        tail -n 25 "$work/guest/out.txt"
    fi
else
    fail "the title screen was not shown"
fi
stop_game_and_report "the main menu's online game through the scripted lobby (named a stand-in)" \
    "into a match linked with a second machine, the same steps on both"

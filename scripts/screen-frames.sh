#!/usr/bin/env bash
# Takes the pictures of the default screens (docs/screen-*.png) in the game's window on a virtual
# display (Xvfb, 1280x720), driving the menus with keys sent by xdotool: the title, the main menu,
# the friendly set-up, the options, the credits, the create-player screen, the "not available yet"
# screen, the loading screen, the half-time menu and the full-time screen; then, in runs of their
# own, the story's owner's message, pre-match information and newspaper after a simulated match,
# and the story's first match played by the computer and the story's screens after it (the table
# and results, the match summary, the squad, the scrapbook, the transfer list and the market); and
# the database (a league's clubs, a player's card), the online screen and a career's season.
# Needs Xvfb, xdotool, xwd (x11-apps)
# and python3 (which turns the window dump into a PNG). Builds the game and its data into build/ first, as play.sh
# does; PITCHSIDE_PROGRAM=PATH uses a program already built beside its data instead.
#
#   bash scripts/screen-frames.sh
#   bash scripts/screen-frames.sh --story     (the story's pictures only)
#   bash scripts/screen-frames.sh --menus     (the database's, online and career pictures only)
#   bash scripts/screen-frames.sh --help      (or -h: this text)
set -uo pipefail
source "$(dirname "$0")/headless-lib.sh"
story_only=0
menus_only=0
failures=0
for argument in "$@"; do
    case $argument in
    -h | --help) ps_usage; exit 0 ;;
    --story) story_only=1 ;;
    --menus) menus_only=1 ;;
    *) echo "screen-frames.sh: unknown argument $argument" >&2; exit 2 ;;
    esac
done
for tool in Xvfb xdotool xwd python3; do
    command -v "$tool" >/dev/null 2>&1 && continue
    echo "screen-frames.sh: $tool is not installed" >&2
    exit 2
done
cd "$PS_ROOT"
program=${PITCHSIDE_PROGRAM:-}
if [ -z "$program" ]; then
    bash scripts/build-game.sh pitchside default_data || exit 1
    program=build/pitchside
fi
program=$(realpath "$program")
docs=$PS_ROOT/docs
work=$(mktemp -d)
game_pid=
cleanup() {
    [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null
    stop_virtual_display
    rm -rf "$work"
}
trap cleanup EXIT
source "$PS_ROOT/scripts/tests/virtual_display.sh"
failures=0
start_virtual_display "$work" 1280x720 || exit 1
export DISPLAY=":$display_number" SDL_AUDIODRIVER=dummy
unset WAYLAND_DISPLAY
cd "$work"
start() { # the game in its window, with the settings given
    : > out.txt
    PITCHSIDE_CONFIG_DIR="$work/config" PITCHSIDE_DOCUMENTS_DIR="$work/documents" \
        "$program" -WINDOWED=1 -VIDEO=0 -GUI/TRACE_NATIVES=1 -INMATCH_MENU_SCRIPT= \
        -AUTOSMOKE_90MIN=1 "$@" > out.txt 2>&1 &
    game_pid=$!
}

tap() { # a short press, for the in-match menu
    focus_window
    xdotool keydown "$1"
    sleep 0.08
    xdotool keyup "$1"
}
screen() { # waits for a screen to say it is up (its n-th showing)
    local count=${2:-1}
    for _ in $(seq 1200); do
        [ "$(grep -cF -- "GUI/CURRENT_SCREEN&value=$1 " out.txt)" -ge "$count" ] && return 0
        kill -0 "$game_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    echo "screen-frames.sh: the screen $1 never came" >&2
    return 1
}
# A window dump (xwd, 24 or 32 bits a pixel, true colour) as a PNG, its channels read by the
# dump's own masks.
cat > "$work/xwd2png.py" <<'PY'
import struct, sys, zlib
data = sys.stdin.buffer.read()
f = struct.unpack('>25I', data[:100])
header, width, height, order, bpp, line = f[0], f[4], f[5], f[7], f[11], f[12]
masks, ncolours = f[14:17], f[19]
at = header + 12 * ncolours
def shift(mask):
    s = 0
    while mask and not mask & 1:
        mask >>= 1
        s += 1
    return s
shifts = [shift(m) for m in masks]
step, end = bpp // 8, '<' if order == 0 else '>'
rows = bytearray()
for y in range(height):
    rows.append(0)
    row = data[at + y * line: at + y * line + width * step]
    for x in range(width):
        p = row[x * step: x * step + step]
        v = int.from_bytes(p, 'little' if end == '<' else 'big')
        rows += bytes(((v & m) >> s) & 0xFF for m, s in zip(masks, shifts))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(bytes(rows), 9)) + chunk(b'IEND', b'')
sys.stdout.buffer.write(png)
PY
shoot() { # the window as docs/screen-NAME.png
    sleep "${2:-1.5}"
    local window
    window=$(xdotool search --name Pitchside | head -n 1)
    xwd -silent -id "$window" | python3 "$work/xwd2png.py" > "$work/$1.png" &&
        mv "$work/$1.png" "$docs/screen-$1.png" && echo "docs/screen-$1.png"
}
# The story: a new story and the owner's message for its first event, the match ahead (its
# first row), the match simulated (the second row) and the newspaper after it. Each row is
# reached with the focus helper, which waits for every press to be taken.
story_pictures() {
    focus story && press Return && screen story && shoot story 2
    press Return && screen prematch && shoot prematch 2
    focus sim && press Return && screen newspaper && shoot newspaper 2
}
# The story after its first match, in a run of its own: the English league's season (the one the
# default data set holds) with its first club, the match played by the computer with short halves
# and back to the story, then each of the story's screens from its row (Left / Right).
story_frames() {
    local rows=(play tables summary squad transfers rewards)
    back() { # Escape until the story screen has shown for the n-th time (a busy loop misses keys)
        for _ in 1 2 3; do
            focus_window
            press Escape
            for _ in $(seq 100); do
                [ "$(grep -cF -- "GUI/CURRENT_SCREEN&value=story " out.txt)" -ge "$1" ] && return 0
                sleep 0.1
            done
        done
        return 1
    }
    open() { # Enter on the focused row until its screen comes (a screen loads slowly when busy)
        for _ in 1 2; do
            focus_window
            press Return
            for _ in $(seq 300); do
                grep -qF -- "GUI/CURRENT_SCREEN&value=$1 " out.txt && return 0
                sleep 0.1
            done
        done
        return 1
    }
    start -HALF_SECONDS=6 -OPTIONS/MYLEAGUE=13 -OPTIONS/MYTEAM=21
    screen title && focus_window && press Return && screen mainmenu &&
        focus_in story Up Down friendly lan tournament story teamsheet && press Return &&
        screen story || return 1
    focus_in play Left Right "${rows[@]}" && press Return && screen prematch &&
        press_until "script command game_start" Return
    play_to_full_time 400 && sleep 1 && press_until "Full time: " Return
    screen fulltime && sleep 2 &&
        press_until "GuiSetString?key=FE_RETURN_SCREEN&value= ->" Return && screen newspaper &&
        press Return && screen story 2 || return 1
    focus_in tables Left Right "${rows[@]}" &&
        open storytable && shoot story-table 2
    back 3
    focus_in summary Left Right "${rows[@]}" &&
        open storysummary && shoot story-summary 2
    back 4
    focus_in squad Left Right "${rows[@]}" &&
        open squad && sleep 2 && press Down && sleep 1 && press Down && shoot squad 4
    back 5
    focus_in play Left Right "${rows[@]}" && focus scrapbook Down &&
        open scrapbook && shoot scrapbook 2
    back 6
    focus_in transfers Left Right "${rows[@]}" &&
        open transfers && shoot transfers 2
    open market && shoot market 2
    kill "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
    game_pid=
}
# The main menu's newer rows, in a run of their own: the database (a league's clubs with the
# chosen club's badge, then a player's card with the player in the viewer: past the goalkeeper),
# the online screen and a career's season.
menu_frames() {
    start -HALF_SECONDS=6
    screen title && focus_window && press Return && screen mainmenu || return 1
    focus database && press Return && screen database && sleep 1 && press Return &&
        shoot database 3
    press Return && sleep 2 && press Down && sleep 1 && press Return && shoot database-card 4
    press Escape Escape Escape && sleep 1 && press Escape && screen mainmenu 2
    focus online && press Return && screen online && shoot online 2
    press Escape && screen mainmenu 3
    focus career && press Return && screen career && focus start && press Return &&
        screen careerhub && shoot careerhub 3
    kill "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
    game_pid=
}
if [ "$menus_only" = 1 ]; then
    menu_frames
    exit $?
fi
if [ "$story_only" = 1 ]; then
    start -HALF_SECONDS=20
    screen title && focus_window && press Return && screen mainmenu && story_pictures
    kill "$game_pid" 2>/dev/null
    wait "$game_pid" 2>/dev/null
    game_pid=
    story_frames
    exit $?
fi
start -HALF_SECONDS=20
screen title && shoot title
focus_window
# The main menu's rows: friendly, LAN game, tournament, story, team sheet, create a player,
# options, credits, quit. Escape comes back to it with the focus on the first row. Rows are
# reached with the focus helper, which presses until the row names itself: a fixed count of
# presses lost step when a loaded machine repeated or missed one.
press Return && screen mainmenu && shoot mainmenu
press Return && screen friendly && shoot friendly
press Escape && screen mainmenu 2
focus lan && press Return && screen lan && shoot lan
press Escape && screen mainmenu 3
# The tournament: its set-up, started as it stands (its Start row), its own screen, and
# Escape then Enter to quit it.
focus tournament && press Return && screen tournament && shoot tournament
focus start && press Return && screen tournamenthub && shoot tournamenthub 2
press Escape Return && screen mainmenu 4
# The story's pictures; Enter moves the story on to the next event's message, Escape leaves the
# story.
story_pictures
press Return && screen story 2
press Escape && screen mainmenu 5
focus teamsheet && press Return && screen teamsheet && shoot teamsheet
press Escape && screen mainmenu 6
# The create-player screen, then the same person taller (the height row), heavier (weight), with
# a wider face (face width), a larger nose, another face (the skin row) and another hair style
# (the hair row, four steps: a round mass of hair); the age row stays.
focus createplayer && press Return && screen createplayer && shoot createplayer 3
press Right Right Right Down Right Right Right Right Right Down Right Right Right Right Right Right \
    Down Right Right Right Right Right Down Down Right Down Right Right Right Right &&
    shoot createplayer-changed 2
press Escape && screen mainmenu 7
focus options && press Return && screen options && shoot options
press Escape && screen mainmenu 8
focus credits && press Return && screen credits && shoot credits
press Escape && screen mainmenu 9
focus friendly Up && press Return && screen friendly 2
# The computer plays both sides (the Side row, twice to the right), then "Play the match".
focus side && press Right Right && focus start && press Return
screen loading && shoot loading 0.5
wait_for "BE_RETURN_SCREEN -> \"MATCHFACTS\"" 300 && screen mainbe && shoot halftime 2
# The replay panel, opened with the mouse on the menu's Replay row (stage 300-554 by 362-388);
# Escape closes it, back to the menu.
focus_window && click_stage 380 375 && screen replay && shoot replay 2
focus_window && tap Escape && screen mainbe 2
# The substitutions (the menu's third row), and back to the menu.
focus subs && press Return && screen subs && shoot subs 2
focus_window && tap Escape && screen mainbe 3
# Back from its screens the menu has the focus on Continue (its first row), which plays the
# second half.
focus continue Up && press_until "In-match menu closed" Return
wait_for "BE_RETURN_SCREEN -> \"POSTGAME\"" 300 && sleep 1 && tap Return
screen fulltime && shoot fulltime 1
kill "$game_pid" 2>/dev/null
wait "$game_pid" 2>/dev/null
game_pid=
story_frames
menu_frames

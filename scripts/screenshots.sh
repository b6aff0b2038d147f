#!/usr/bin/env bash
# Takes the README's pictures: builds the client and the development service, runs both in a virtual X
# server with a fresh data directory, pairs the client by typing a code, and saves the pairing screen, a
# busy room, the sticker room and the find bar over a room as PNG files (docs/screenshots/ unless told
# otherwise). Then it starts the client again at twice the scale (QT_SCALE_FACTOR=2, as on a high-density
# screen) and saves the busy room as room-scale2.png, to look at for clipped text and blurred icons, once
# more at normal scale zoomed to 200 % in a small window (room-zoom200.png), and last the emoji picker
# (emoji-picker.png) and the shortcut sheet (shortcuts.png) over a room. A tool, not a test: nothing runs
# it in CI.
#
# Settings (environment): ZAV_SHOTS_BUILD (build-screenshots), ZAV_SHOTS_PORT (8461; the client is built
# for it), ZAV_SHOTS_OUT (docs/screenshots).
set -euo pipefail
self="$(realpath "$0")"
cd "$(dirname "$self")/.."

say() { printf 'screenshots: %s\n' "$*"; }
fail() {
    say "$*" >&2
    exit 1
}

build="${ZAV_SHOTS_BUILD:-build-screenshots}"
port="${ZAV_SHOTS_PORT:-8461}"
out="${ZAV_SHOTS_OUT:-docs/screenshots}"
app_id=ro.zav.ReziDuri

# The second half runs inside the virtual X server and a private session bus (see the end of the file).
if [ "${ZAV_SHOTS_INNER:-}" != 1 ]; then
    ./scripts/deps.sh
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_BUILD_TESTS=OFF -DZAV_BUILD_BENCH=OFF \
        -DZAV_BASE_URL="https://127.0.0.1:$port" >/dev/null
    cmake --build "$build" --target zav-devservice
    # One CA for every run, kept in the build directory: the client embeds it when it is built, and each run
    # copies it into a fresh data directory so that the rooms always start from the seed.
    ca="$("$build/devservice/zav-devservice" init --data "$PWD/$build/screenshots-ca" | tail -n 1)"
    cmake -S . -B "$build" -DZAV_EXTRA_CA="$ca" >/dev/null
    cmake --build "$build" --target zav-desktop
    mkdir -p "$out"
    out="$(realpath "$out")"
    export ZAV_SHOTS_INNER=1 ZAV_SHOTS_BUILD="$build" ZAV_SHOTS_PORT="$port" ZAV_SHOTS_OUT="$out"
    exec xvfb-run -a -s "-screen 0 2400x1800x24" dbus-run-session -- "$self"
fi

out="$ZAV_SHOTS_OUT"
service="$PWD/$build/devservice/zav-devservice"
client="$PWD/$build/zav-desktop"
scratch="$(mktemp -d)"
data="$scratch/data"
mkdir -m 700 "$data"
cp -r "$build/screenshots-ca/certs" "$data/"

# A user of its own: empty settings, a keyring unlocked with a throwaway password.
mkdir -p "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL 2>/dev/null || true

pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$scratch"
}
trap cleanup EXIT

"$service" serve --data "$data" --port "$port" >"$scratch/service.out" 2>"$scratch/requests" &
pids+=($!)
for _ in $(seq 1 100); do
    grep -q '^listening on ' "$scratch/service.out" && break
    sleep 0.1
done
grep -q '^listening on ' "$scratch/service.out" || fail "the service did not start (is port $port in use?)"

start_client() {
    "$client" >"$scratch/client.log" 2>&1 &
    pids=("$!" "${pids[@]}")
}
start_client

# Waits until the service has answered a request whose line matches $1 (at most $2 seconds).
await_request() {
    for _ in $(seq 1 $(($2 * 10))); do
        grep -q -- "$1" "$scratch/requests" && return 0
        sleep 0.1
    done
    cat "$scratch/client.log" >&2
    fail "no request matching '$1' within $2 s"
}

# Finds the client's window and gives it the keyboard and a size ($1 $2, in device pixels).
find_window() {
    window="$(timeout 30 xdotool search --sync --onlyvisible --classname "$app_id" | head -n 1)" ||
        fail "the client's window did not appear"
    # Without a window manager nothing gives the window the keyboard; the code field then takes the typing.
    xdotool windowfocus --sync "$window"
    xdotool windowsize --sync "$window" "$1" "$2"
}
# A little taller than the default, so that a whole photo fits above the room's newest lines.
find_window 1100 860

# Every picture waits for its screen to settle: fonts, photos and the scroll position.
shot() {
    sleep "$2"
    import -window "$window" "$out/$1.png"
    say "saved $out/$1.png"
}

shot pairing 2

code="$("$service" code --data "$data" | tail -n 1)"
xdotool type --delay 60 "$code"
xdotool key Return
await_request 'GET /group/rooms ' 20

# A live mention and an answer, so that the room's newest lines show both next to the photos.
"$service" say meme "@demo tu ai fost acolo? 😄" --as ioana --data "$data" >/dev/null
open_room() {
    xdotool key ctrl+k
    sleep 0.5
    xdotool type --delay 60 "$1"
    xdotool key Return
    await_request "GET /group/$2/history" 20
}
open_room meme meme
# Photos that arrive after the first layout leave this room a little short of its newest line; End (with
# the timeline focused by a click beside the lines) takes it there, as it would for a user.
sleep 4
xdotool mousemove --window "$window" 1060 130 click 1
sleep 0.3
xdotool key End
shot room 2

open_room sticker stickershop
shot stickers 4

# Find in a room: the bar above the composer, the current match marked in its line.
open_room meme meme
sleep 2
xdotool key ctrl+f
sleep 0.3
xdotool type --delay 60 "acolo"
shot find 2
xdotool key Escape

# The same room at twice the scale: the session is kept, so the client goes straight to the rooms.
kill -TERM "${pids[0]}"
wait "${pids[0]}" 2>/dev/null || true
pids=("${pids[@]:1}")
: >"$scratch/requests"
QT_SCALE_FACTOR=2 start_client
find_window 2200 1720
await_request 'GET /group/rooms ' 20
open_room meme meme
sleep 4
xdotool mousemove --window "$window" 2120 260 click 1
sleep 0.3
xdotool key End
shot room-scale2 2

# The busy room at the largest zoom a user can pick (Ctrl+= five times from 100 %) in a small window, the
# picture to look at for text cut off or overlapping at 200 %. The zoom is kept with the window's state in
# this run's scratch home, so it dies with it.
kill -TERM "${pids[0]}"
wait "${pids[0]}" 2>/dev/null || true
pids=("${pids[@]:1}")
: >"$scratch/requests"
start_client
find_window 1000 760
await_request 'GET /group/rooms ' 20
open_room meme meme
for _ in 1 2 3 4 5; do
    xdotool key ctrl+equal
    sleep 0.3
done
sleep 4
xdotool mousemove --window "$window" 960 200 click 1
sleep 0.3
xdotool key End
shot room-zoom200 2

# Smaller files at the same look: fewer colours (the screens are flat; the photos stay recognisable).
for f in pairing room stickers find room-scale2 room-zoom200; do
    pngquant --force --skip-if-larger --quality 70-100 --ext .png "$out/$f.png" || true
done
ls -l "$out"/pairing.png "$out"/room.png "$out"/stickers.png "$out"/find.png "$out"/room-scale2.png \
    "$out"/room-zoom200.png

# The emoji picker open over a room, at the usual scale and zoom (Ctrl+0 undoes the kept 200 %): the
# recent picks first, then the groups.
kill -TERM "${pids[0]}"
wait "${pids[0]}" 2>/dev/null || true
pids=("${pids[@]:1}")
: >"$scratch/requests"
start_client
find_window 1100 860
await_request 'GET /group/rooms ' 20
open_room meme meme
xdotool key ctrl+0
sleep 3
# Two picks through the completion, typed into the composer (a click on it gives it the keys), so that
# "Folosite recent" has something to show.
xdotool mousemove --window "$window" 700 828 click 1
sleep 0.3
xdotool type --delay 60 ":bucur"
xdotool key Tab
xdotool type --delay 60 " :inim"
xdotool key Tab
xdotool key ctrl+period
shot emoji-picker 2
pngquant --force --skip-if-larger --quality 70-100 --ext .png "$out/emoji-picker.png" || true
ls -l "$out"/emoji-picker.png

# The shortcut sheet over the same room: every key of the window, drawn from the one key map.
xdotool key Escape
sleep 0.5
xdotool key ctrl+slash
shot shortcuts 2
pngquant --force --skip-if-larger --quality 70-100 --ext .png "$out/shortcuts.png" || true
ls -l "$out"/shortcuts.png

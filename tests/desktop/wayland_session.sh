#!/usr/bin/env bash
# The real client in a real Wayland session: a headless sway, the development service on a free port, a
# throwaway keyring. Pairs by typing the code as a user would (wtype), then posts a message and waits for
# the service to have stored it. Usage: wayland_session.sh CLIENT DEVSERVICE
#
# sway refuses to run as root, so under root (CI) everything runs as the unprivileged user "nobody" in a
# scratch directory of its own.
set -euo pipefail

client="$(realpath "$1")"
service="$(realpath "$2")"

fail() {
    echo "FAIL: $*" >&2
    # What the screen showed, for a failure that the logs do not explain.
    if [ -n "${ZAV_WAYLAND_SHOT:-}" ] && [ -n "${WAYLAND_DISPLAY:-}" ]; then
        grim "$scratch/shot.png" && cp "$scratch/shot.png" "$ZAV_WAYLAND_SHOT" || true
    fi
    for log in sway client service; do
        [ -s "$scratch/$log.log" ] && { echo "--- $log.log" >&2; tail -n 40 "$scratch/$log.log" >&2; }
    done
    exit 1
}

# Polls (every 0.1 s, at most $1 seconds) until the command after it succeeds.
await() {
    local seconds="$1"
    shift
    for _ in $(seq 1 $((seconds * 10))); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

if [ "${ZAV_WAYLAND_STAGE:-}" = "" ]; then
    scratch="$(mktemp -d)"
    trap 'rm -rf "$scratch"' EXIT
    mkdir -p "$scratch/home" "$scratch/run"
    chmod 700 "$scratch/run"
    run=()
    if [ "$(id -u)" -eq 0 ]; then
        chown -R nobody:nogroup "$scratch"
        chmod 755 "$scratch"
        run=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    fi
    # A session of its own: nothing of the suite's display, bus or platform choice leaks in, so Qt has
    # to pick Wayland by itself.
    status=0
    env -i PATH="$PATH" LANG=C.UTF-8 HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run" \
        XDG_CONFIG_HOME="$scratch/home/.config" XDG_DATA_HOME="$scratch/home/.local/share" \
        XDG_CACHE_HOME="$scratch/home/.cache" XDG_STATE_HOME="$scratch/home/.local/state" \
        ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="${LSAN_OPTIONS:-}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
        ZAV_WAYLAND_STAGE=session ZAV_WAYLAND_SCRATCH="$scratch" ZAV_WAYLAND_SHOT="${ZAV_WAYLAND_SHOT:-}" \
        "${run[@]}" dbus-run-session -- bash "$0" "$client" "$service" || status=$?
    exit "$status"
fi

scratch="$ZAV_WAYLAND_SCRATCH"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT

eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL

data="$scratch/service"
ca="$("$service" init --data "$data" | tail -n 1)"
"$service" serve --port 0 --data "$data" >"$scratch/service.out" 2>"$scratch/service.log" &
pids+=($!)
await 20 grep -q 'listening on' "$scratch/service.out" || fail "the service did not start"
origin="$(grep -o 'https://127.0.0.1:[0-9]*' "$scratch/service.out" | head -n 1)"

cat >"$scratch/sway.conf" <<'EOF'
output HEADLESS-1 resolution 1280x800
EOF
WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman sway -c "$scratch/sway.conf" \
    >"$scratch/sway.log" 2>&1 &
pids+=($!)
find_socket() {
    socket="$(cd "$XDG_RUNTIME_DIR" && ls wayland-[0-9] 2>/dev/null | head -n 1)" && [ -n "$socket" ] &&
        SWAYSOCK="$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock 2>/dev/null | head -n 1)" && [ -n "$SWAYSOCK" ]
}
await 20 find_socket || fail "sway did not start"
export WAYLAND_DISPLAY="$socket" SWAYSOCK

ZAV_E2E_ORIGIN="$origin" ZAV_E2E_CA="$ca" QT_QUICK_CONTROLS_STYLE=Material "$client" >"$scratch/client.log" 2>&1 &
pids+=($!)

# The window is sway's own (xdg-shell), not one through an X server, and has the keyboard.
native_and_focused() {
    swaymsg -t get_tree | python3 -c '
import json, sys
def views(node):
    yield node
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        yield from views(child)
ok = any(v.get("app_id") == "ro.zav.ReziDuri" and v.get("shell") == "xdg_shell" and v.get("focused")
         for v in views(json.load(sys.stdin)))
sys.exit(0 if ok else 1)'
}
await 30 native_and_focused || fail "no focused native Wayland window of the client"

requested() { grep -q -- "$1" "$scratch/service.log"; }
# Each wtype call sends a keymap of its own, as a layout switch does, and Qt 6.4 on Wayland drops the
# first key after a keymap change whatever the field: a Shift goes first, as a user's next key would.
type_keys() { wtype -k Shift_L "$@"; }
# Does a step's keys until the service sees what they lead to: keys typed before the screen can take
# them (a loaded machine, a popup still opening) are lost, as they would be for a user typing ahead, and
# the user would type them again. Each step starts by selecting what its field holds, so a retry
# replaces rather than adds.
step() {
    local outcome="$1" what="$2"
    shift 2
    for _ in 1 2 3 4 5; do
        "$@"
        await 8 requested "$outcome" && return 0
    done
    fail "$what"
}

code="$("$service" code --data "$data" | tail -n 1)"
pair() { type_keys -M ctrl -k a -m ctrl "$code" -k Return; }
step 'GET /group/rooms ' "pairing by keyboard did not reach the rooms" pair
await 30 requested 'GET /group/general/history' || fail "the first room did not open"

# Popups by keyboard: the room switcher picks the room, then the find bar, whose Esc goes to the composer.
switch_room() {
    type_keys -M ctrl -k k -m ctrl
    sleep 0.3
    type_keys -M ctrl -k a -m ctrl "meme" -k Return
}
step 'GET /group/meme/history' "the switcher did not open the room" switch_room

text="Salut din Wayland, șî ăâ ț $$"
post() {
    type_keys -M ctrl -k f -m ctrl
    sleep 0.3
    type_keys -k Escape
    sleep 0.3
    type_keys -M ctrl -k a -m ctrl "$text" -k Return
}
step 'POST /group/meme/post' "the message was not posted" post
grep 'POST /group/meme/post' "$scratch/service.log" | grep -q ' 200' ||
    fail "the service refused the post: $(grep 'POST /group/meme/post' "$scratch/service.log")"
# Every character typed arrived: the newest of the user's messages in the room is the text, exactly.
stored="$(python3 -c '
import sqlite3, sys
row = sqlite3.connect(sys.argv[1]).execute(
    "SELECT content FROM messages WHERE room = ? AND author = ? ORDER BY id DESC LIMIT 1",
    ("meme", "demo")).fetchone()
print(row[0] if row else "")' "$data/zav.sqlite")"
[ "$stored" = "$text" ] || fail "the room holds '$stored', not '$text'"
echo "paired by keyboard and posted on $socket through $origin"

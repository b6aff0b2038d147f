#!/usr/bin/env bash
# Runs the start-up benchmark as the client meets a desktop: an X server (Xvfb), a private D-Bus
# session with an unlocked keyring, and a fresh HOME. Usage: bench/startup/run.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="$(realpath "${1:-build-rel}")"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
unset QT_QPA_PLATFORM
export ZAV_BENCH="$build/bench/startup/bench_startup"
exec xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -c '
    set -euo pipefail
    eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
    exec "$ZAV_BENCH"
'

#!/usr/bin/env bash
# Runs the desktop client against the local development service: installs what is missing, builds both,
# starts the service with simulated members, prints a pairing code in large type and starts the client.
# The service stops when the client exits (or on Ctrl-C).
#
# Settings (environment): ZAV_DEMO_PORT (8443), ZAV_DEMO_DATA (the service's data directory,
# ~/.local/share/zav-devservice), ZAV_DEMO_BUILD (build-demo), ZAV_DEMO_CHATTER (1; 0 keeps the rooms quiet).
set -euo pipefail
cd "$(dirname "$0")/.."

port="${ZAV_DEMO_PORT:-8443}"
data="${ZAV_DEMO_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/zav-devservice}"
build="${ZAV_DEMO_BUILD:-build-demo}"
chatter="${ZAV_DEMO_CHATTER:-1}"

say() { printf 'demo: %s\n' "$*"; }

# Checked first: a missing display would otherwise surface minutes later as a cryptic Qt platform error.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    say "no display: DISPLAY and WAYLAND_DISPLAY are both empty, so the client has nowhere to open its window."
    say "On a machine without a desktop, run the demo inside a virtual X server:"
    say "    xvfb-run -a ./scripts/demo.sh"
    exit 2
fi

./scripts/deps.sh

say "building the development service in $build"
# A CA remembered from an earlier run whose data directory is gone would stop the configure step.
reset_ca=()
cached_ca="$(sed -n 's/^ZAV_EXTRA_CA:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null || true)"
if [ -n "$cached_ca" ] && [ ! -f "$cached_ca" ]; then reset_ca=(-DZAV_EXTRA_CA=); fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZAV_BUILD_TESTS=OFF -DZAV_BUILD_BENCH=OFF \
    -DZAV_BASE_URL="https://127.0.0.1:$port" "${reset_ca[@]}" >/dev/null
cmake --build "$build" --target zav-devservice
service="$build/devservice/zav-devservice"

# The client embeds the service's CA at build time, so the certificates must exist before it is configured.
ca="$("$service" init --data "$data" | tail -n 1)"
say "service data in $data, CA certificate $ca"

client=""
if grep -q '/zav-desktop\.dir$' "$build/CMakeFiles/TargetDirectories.txt"; then
    say "building the client"
    cmake -S . -B "$build" -DZAV_EXTRA_CA="$ca" >/dev/null
    cmake --build "$build" --target zav-desktop
    client="$build/zav-desktop"
fi

serve_args=(serve --data "$data" --port "$port")
if [ "$chatter" != 0 ]; then serve_args+=(--chatter); fi
log="$(mktemp -d)"
"$service" "${serve_args[@]}" >"$log/out" 2>"$log/requests" &
service_pid=$!
stop_service() {
    if kill -0 "$service_pid" 2>/dev/null; then
        kill -TERM "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
    fi
    rm -rf "$log"
}
trap stop_service EXIT
trap 'exit 130' INT TERM

for _ in $(seq 1 100); do
    if grep -q '^listening on ' "$log/out"; then break; fi
    if ! kill -0 "$service_pid" 2>/dev/null; then
        cat "$log/requests" >&2
        say "the service did not start (is port $port in use? another service may still run; ZAV_DEMO_PORT picks another)"
        exit 1
    fi
    sleep 0.1
done
grep -q '^listening on ' "$log/out" || { say "the service did not answer within 10 seconds"; exit 1; }
say "$(head -n 1 "$log/out")"

code="$("$service" code --data "$data" | tail -n 1)"

# Large digits, five rows high, without any banner program.
big_digits() {
    local rows=(
        "█████   ██  █████ █████ █   █ █████ █████ █████ █████ █████"
        "█   █  ███      █     █ █   █ █     █         █ █   █ █   █"
        "█   █   ██  █████  ████ █████ █████ █████    █  █████ █████"
        "█   █   ██  █         █     █     █ █   █   █   █   █     █"
        "█████  ████ █████ █████     █ █████ █████   █   █████ █████"
    )
    local row line i d
    local LC_ALL=C.UTF-8
    for row in "${rows[@]}"; do
        line=""
        for ((i = 0; i < ${#1}; i++)); do
            d="${1:i:1}"
            line+="${row:d*6:5}   "
        done
        printf '    %s\n' "$line"
    done
}

echo
echo "  Pairing code for the user \"demo\" (valid for 5 minutes; one use):"
echo
big_digits "$code"
echo
echo "  $code"
echo
echo "  Another code:   $service code --data \"$data\" [--user NAME]"
echo "  Moderation:     $service say|system|delete|ban|revoke ... --data \"$data\"   (see --help)"
echo "  Request log:    $log/requests"
echo

if [ -z "$client" ]; then
    say "this tree has no client target (zav-desktop) yet; the service runs until Ctrl-C"
    wait "$service_pid"
    exit 0
fi

say "starting the client; closing its window stops the service"
status=0
"$client" || status=$?
exit "$status"

#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors under AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test headless inside a private D-Bus session with a freshly
# unlocked gnome-keyring, a temporary HOME and XDG_RUNTIME_DIR. Exits non-zero on any failure.
# Arguments go to ctest (e.g. `-R tst_room` for one group of suites while working on it).
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh

# Every tracked C++ file exactly as clang-format (the repository's .clang-format) would leave it.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z -- '*.cpp' '*.h' | xargs -0 --no-run-if-empty clang-format --dry-run --Werror
fi

build="${ZAV_TEST_BUILD:-build-test}"
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
    -DZAV_SANITIZE=ON -DZAV_WERROR=ON -DZAV_BUILD_TESTS=ON -DZAV_BUILD_BENCH=ON
cmake --build "$build" -j"$(nproc)"
# Every QML module through qmllint; a warning fails the run.
cmake --build "$build" --target all_qmllint

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/run"
chmod 700 "$scratch/run"
export HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/run"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
export QT_QPA_PLATFORM=offscreen

export ZAV_TEST_BUILD_DIR="$build"
exec dbus-run-session -- bash -c '
    set -euo pipefail
    # The daemon makes and unlocks a "login" keyring with this throwaway password.
    eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"
    export GNOME_KEYRING_CONTROL SSH_AUTH_SOCK 2>/dev/null || true
    ctest --test-dir "$ZAV_TEST_BUILD_DIR" --output-on-failure -j2 "$@"
' bash "$@"

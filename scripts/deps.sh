#!/usr/bin/env bash
# Installs every package the client, the development service, the tests and the demo need.
# Idempotent: packages already present are skipped without touching the network.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build pkg-config git openssl ca-certificates
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
    qt6-websockets-dev
    qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0
    libqt6sql6-sqlite libqt6svg6
    qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
    qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-layouts
    qml6-module-qtquick-templates qml6-module-qtquick-controls qml6-module-qttest
    qml6-module-qtquick-shapes
    qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
    libhunspell-dev hunspell-ro hunspell-en-us
    gnome-keyring dbus dbus-bin dbus-daemon
    fonts-noto-color-emoji fonts-dejavu-core
    xvfb xauth libgl1-mesa-dri
    clang-format
    libqt6dbus6 desktop-file-utils appstream dpkg-dev file librsvg2-bin lintian
    clang-14 libclang-rt-14-dev
    xdotool imagemagick pngquant
    libglib2.0-bin gsettings-desktop-schemas at-spi2-core python3-pyatspi
    sway wtype grim qt6-wayland python3
)

wanted=()
for p in "${PACKAGES[@]}"; do
    case "$p" in *-) continue ;; esac
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        wanted+=("$p")
    fi
done

if [ ${#wanted[@]} -eq 0 ]; then
    exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${wanted[@]}"

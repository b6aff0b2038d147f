#!/usr/bin/env bash
# Builds the client in release mode and makes its Debian package (dependencies computed from the binary by
# dpkg-shlibdeps, plus the QML modules it loads at run time). The .deb lands in the build directory; install
# it with `sudo apt install ./build-package/zav-desktop_*.deb`.
#
# Settings (environment): ZAV_PACKAGE_BUILD (build-package). Further arguments go to CMake, e.g.
#   ./scripts/package.sh -DZAV_BASE_URL=https://chat.example.org
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/deps.sh

build="${ZAV_PACKAGE_BUILD:-build-package}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DZAV_BUILD_TESTS=OFF -DZAV_BUILD_BENCH=OFF "$@"
cmake --build "$build" --target zav-desktop
(cd "$build" && cpack --config CPackConfig.cmake)
ls -1 "$build"/*.deb

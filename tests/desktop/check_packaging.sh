#!/usr/bin/env bash
# Checks what a user's system receives: the desktop file and metainfo validate, `cmake --install` lays out
# the client, its desktop integration files, icons and Debian documents (and not the development service), the
# .deb's control file names the libraries and the run-time QML modules, and lintian finds neither an error nor
# a warning in it. Usage: check_packaging.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1"
build="$2"
id=ro.zav.ReziDuri
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "packaging: $*" >&2; exit 1; }

desktop-file-validate "$src/packaging/$id.desktop"
appstreamcli validate --no-net --pedantic "$build/packaging/$id.metainfo.xml"

# Each screenshot is a picture in the repository, under the raw URL the build was given.
raw="$(sed -n 's/^ZAV_REPOSITORY_RAW_URL:[A-Z]*=//p' "$build/CMakeCache.txt")"
images="$(sed -n 's:.*<image>\(.*\)</image>.*:\1:p' "$build/packaging/$id.metainfo.xml")"
[ -n "$images" ] || fail "the metainfo has no screenshot"
for url in $images; do
    [ "${url#"$raw/"}" != "$url" ] || fail "screenshot $url is not under $raw"
    [[ "$(file -b "$src/${url#"$raw/"}")" == "PNG image data"* ]] || fail "screenshot $url is not a PNG in the repository"
done

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/zav-desktop share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/scalable/apps/$id.svg share/icons/hicolor/48x48/apps/$id.png \
    share/icons/hicolor/128x128/apps/$id.png share/icons/hicolor/256x256/apps/$id.png \
    share/doc/zav-desktop/copyright share/doc/zav-desktop/changelog.Debian.gz share/man/man1/zav-desktop.1.gz; do
    [ -f "$prefix/$f" ] || fail "missing after install: $f"
done
[ -x "$prefix/bin/zav-desktop" ] || fail "bin/zav-desktop is not executable"
[ ! -e "$prefix/bin/zav-devservice" ] || fail "the development service was installed by default"
[ ! -e "$prefix/share/man/man1/zav-devservice.1.gz" ] || fail "the development service's page was installed by default"
# The pages render without a complaint from man's own checker.
for page in "$build"/packaging/*.1; do
    warnings="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
# The desktop file, the icon and the metainfo all carry the one id, and the window class matches it.
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "desktop file names another icon"
grep -qx "StartupWMClass=$id" "$prefix/share/applications/$id.desktop" || fail "StartupWMClass is not the id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$prefix/share/metainfo/$id.metainfo.xml" \
    || fail "metainfo launches another desktop file"
for size in 48 128 256; do
    file "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" | grep -q "$size x $size" \
        || fail "the ${size}px icon has another size"
done

# The package, from the same build; gzip keeps the check fast on a debug binary.
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/deb" \
    -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >/dev/null) || fail "cpack failed"
deb="$(ls "$work"/deb/*.deb)"
control="$(dpkg-deb --field "$deb")"
echo "$control"
depends="$(dpkg-deb --field "$deb" Depends)"
for dep in libc6 libqt6core6 libqt6gui6 libqt6qml6 libqt6quick6 libqt6dbus6 libqt6network6 libqt6websockets6 \
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-templates \
    qml6-module-qtquick-window qml6-module-qtqml-workerscript qml6-module-qtquick-shapes \
    libsecret-1-0; do
    grep -qE "(^|, )$dep( |,|$)" <<<"$depends" || fail "Depends lacks $dep"
done
recommends="$(dpkg-deb --field "$deb" Recommends)"
for dep in gnome-keyring fonts-noto-color-emoji qt6-wayland hunspell-ro xdg-desktop-portal xdg-desktop-portal-gtk; do
    grep -q "$dep" <<<"$recommends" || fail "Recommends lacks $dep"
done
# Read whole first: grep -q would end the pipe early and fail dpkg-deb under pipefail.
contents="$(dpkg-deb --contents "$deb")"
grep -q "./usr/share/applications/$id.desktop" <<<"$contents" || fail "the package lacks the desktop file"
! grep -q zav-devservice <<<"$contents" || fail "the package carries the development service"
# Debian's own checker at its default level; any error or warning fails the check.
lintian --fail-on error,warning "$deb" || fail "lintian reports errors or warnings"
echo "packaging: ok"

#!/usr/bin/env bash
# Regenerates src/emoji/emoji.tsv, the emoji table the client carries, from Unicode's data:
#   emoji-test.txt (order and groups)   Debian package unicode-data
#   CLDR annotations ro/en (+ derived)  Debian package unicode-cldr-core (230 MB; a developer's tool only)
#   the colour font the client draws with, to leave out what it cannot draw: fonts-noto-color-emoji
# All three are Unicode-licensed data or fonts; see packaging/copyright. Run it after a Unicode update and
# commit the table.
set -euo pipefail
cd "$(dirname "$0")/.."

EMOJI_TEST=${EMOJI_TEST:-/usr/share/unicode/emoji/emoji-test.txt}
CLDR=${CLDR:-/usr/share/unicode/cldr/common}
FONT=${FONT:-/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf}
for f in "$EMOJI_TEST" "$CLDR/annotations/ro.xml" "$FONT"; do
    if [ ! -e "$f" ]; then
        echo "missing $f: apt-get install unicode-data unicode-cldr-core fonts-noto-color-emoji" >&2
        exit 1
    fi
done

cmake -S tools/emojitable -B build-emojitable -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-emojitable >/dev/null
cldr_version=$(dpkg-query -W -f='${Version}' unicode-cldr-core 2>/dev/null || echo unknown)
font_version=$(dpkg-query -W -f='${Version}' fonts-noto-color-emoji 2>/dev/null || echo unknown)
QT_QPA_PLATFORM=offscreen build-emojitable/zav-emojitable "$EMOJI_TEST" "$CLDR" "$FONT" src/emoji/emoji.tsv \
    "CLDR $cldr_version, checked against Noto Color Emoji $font_version; Unicode-DFS-2016"

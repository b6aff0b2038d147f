#!/usr/bin/env bash
# Renders the PNG icon sizes from the SVG; run after changing the SVG and commit the results.
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 128 256; do
    mkdir -p "${size}x${size}"
    rsvg-convert -w "$size" -h "$size" ro.zav.ReziDuri.svg -o "${size}x${size}/ro.zav.ReziDuri.png"
done
# The status icon's pixels, sent when the host cannot find the installed icon by name.
for size in 22 44; do
    rsvg-convert -w "$size" -h "$size" ro.zav.ReziDuri.svg -o "../../src/desktop/tray-$size.png"
done

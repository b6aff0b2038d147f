#!/usr/bin/env bash
# Renders the PNG icon sizes from the SVG; run after changing the SVG and commit the results.
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 128 256; do
    mkdir -p "${size}x${size}"
    rsvg-convert -w "$size" -h "$size" ro.zav.ReziDuri.svg -o "${size}x${size}/ro.zav.ReziDuri.png"
done

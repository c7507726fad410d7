#!/usr/bin/env bash
# Draws the program's windows with sample contents into docs/*.png, without a screen.
# Usage: scripts/render-screenshots.sh [build-dir]   (default: build)
# To add a picture: teach render_windows the window, then add a "window:file" line below.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

shots=(
  "main:docs/main-window.png"
  "status:docs/status-window.png"
  "about:docs/about-window.png"
)

[ -f "$build/CMakeCache.txt" ] || cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j2 --target render_windows
renderer=$(find "$build" -type f -name render_windows -perm -u+x | head -n 1)
[ -n "$renderer" ] || { echo "render_windows was not built" >&2; exit 1; }

mkdir -p docs
for shot in "${shots[@]}"; do
  window=${shot%%:*}
  file=${shot#*:}
  QT_QPA_PLATFORM=offscreen "$renderer" "$window" "$file"
  echo "$file ($(stat -c %s "$file") bytes)"
done

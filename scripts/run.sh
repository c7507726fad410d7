#!/usr/bin/env bash
# Installs what the build needs, builds, and starts Chipfeed with the given parameters,
# for instance: bash scripts/run.sh file=/path/to/app.bin com=1 baud=38400
# The program is started from the caller's folder, so relative file= paths mean what the
# caller expects.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build"
cmake --build "$root/build" -j"$(nproc)"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No screen to show the window on: run on Qt's offscreen platform; the log still goes to
  # standard output.
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
fi
exec "$root/build/app/chipfeed" "$@"

#!/usr/bin/env bash
# Installs what the build needs, builds, and starts Chipfeed.
#
#   bash scripts/run.sh                       a demonstration without hardware: a virtual
#                                             target loader on a pseudo-terminal is COM1 and
#                                             a sample image is selected; press Upload
#   bash scripts/run.sh --hardware [PARAM...]  the program itself, for a real serial port,
#                                             e.g. file=/path/app.bin com=1 baud=38400
#
# Without a display the demonstration runs its upload unattended on Qt's offscreen platform
# and prints the log. The program starts in the caller's folder, so relative file= paths mean
# what the caller expects.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$root/build" >/dev/null
# Only what runs here: the tests and benchmarks are scripts/test.sh's business.
cmake --build "$root/build" -j"$(nproc)" --target chipfeed chipfeed-target

headless=false
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # No screen to show the window on; the log still goes to standard output.
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
  headless=true
fi

if [ "${1:-}" = "--hardware" ]; then
  shift
  exec "$root/build/app/chipfeed" "$@"
fi

# The demonstration runs a copy of the program in a folder of its own, so that its port
# mapping and settings stay apart from those of the real program.
demo="$root/build/demo"
mkdir -p "$demo"
cp "$root/build/app/chipfeed" "$demo/chipfeed"
image="$demo/sample-firmware.bin"
[ -f "$image" ] || head -c 20000 /dev/urandom > "$image"
received="$demo/received.bin"
rm -f "$received" "$demo/target.path"
mkfifo "$demo/target.path"

# The target prints the device a sender should open as its first line.
"$root/build/tools/target/chipfeed-target" --loop --output "$received" \
  > "$demo/target.path" 2> "$demo/target.log" &
target=$!
trap 'kill "$target" 2>/dev/null || true; wait "$target" 2>/dev/null || true; rm -f "$demo/target.path"' EXIT
device=""
read -r -t 30 device < "$demo/target.path" || true
[ -n "$device" ] || { echo "the virtual target loader did not start:" >&2; cat "$demo/target.log" >&2; exit 1; }

cat > "$demo/chipfeed.xml" <<XML
<?xml version="1.0" encoding="iso-8859-1"?>
<Configuration>
  <Ports>
    <COM1>$device</COM1>
  </Ports>
</Configuration>
XML
echo "Virtual target loader on $device is COM1 (its log: $demo/target.log)."

# XModem sends whole blocks: the target keeps the image followed by up to one block (1024
# bytes at most) of Ctrl-Z padding.
received_matches() {
  local size padding
  size="$(stat -c %s "$image")"
  [ -f "$received" ] || return 1
  padding=$(($(stat -c %s "$received") - size))
  [ $padding -ge 0 ] && [ $padding -lt 1024 ] &&
    cmp -s -n "$size" "$image" "$received" &&
    [ "$(tail -c "+$((size + 1))" "$received" | tr -d '\032' | wc -c)" -eq 0 ]
}

if $headless; then
  status=0
  "$demo/chipfeed" "file=$image" com=1 baud=115200 || status=$?
  if received_matches; then
    echo "What the target received matches $image ($(stat -c %s "$image") bytes)."
  elif [ -f "$received" ]; then
    echo "What the target received ($received) differs from $image." >&2
    [ $status -ne 0 ] || status=1
  else
    echo "The target received no file (its log: $demo/target.log)." >&2
    [ $status -ne 0 ] || status=1
  fi
  exit $status
fi
echo "Choose File > Upload to send $image."
"$demo/chipfeed" "file=$image"

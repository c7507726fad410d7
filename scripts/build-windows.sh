#!/usr/bin/env bash
# Cross-builds the Windows programs (chipfeed-cli.exe, chipfeed-bind.exe) and their unit
# tests with MinGW-w64 into build-windows/. With --package it also makes the release zip
# there. The packages it needs come from scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build-windows
jobs="$(nproc)"
[ "$jobs" -le 2 ] || jobs=2

package=0
for arg in "$@"; do
  case "$arg" in
    --package) package=1 ;;
    *) echo "usage: $0 [--package]" >&2; exit 2 ;;
  esac
done

# The Blowfish tables are computed while building, by a program that has to run here.
mkdir -p "$build/host"
generator="$build/host/chipfeed_pi_words"
if [ ! -x "$generator" ] || [ bound/gen/pi_hex_words.cpp -nt "$generator" ]; then
  c++ -std=c++20 -O2 -o "$generator" bound/gen/pi_hex_words.cpp
fi

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DCHIPFEED_WERROR=ON "-DCHIPFEED_HOST_PI_WORDS=$(pwd)/$generator"
cmake --build "$build" -j "$jobs"

if [ $package -eq 1 ]; then
  (cd "$build" && cpack -G ZIP)
fi

#!/usr/bin/env bash
# Runs the libFuzzer targets of fuzz/ for a while each.
#
#   bash scripts/fuzz.sh TARGET SECONDS    TARGET: bound, settings, command_line, xmodem or all
#
# Installs clang, libFuzzer and the build's packages when they are missing, configures
# build-fuzz with clang and builds only the fuzz targets. Every target starts from its seeds
# in fuzz/corpus/TARGET and keeps what it finds in build-fuzz/corpus/TARGET. An input that
# crashes a target, leaks, runs too long or asks for too much memory is kept in
# build-fuzz/findings/TARGET/; the script then goes on with the other targets and exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."

readonly all_targets=(bound settings command_line xmodem)
readonly build=build-fuzz
readonly jobs=2
# clang and its libFuzzer, address and undefined-behaviour runtimes; llvm-symbolizer for
# readable stacks.
readonly fuzz_packages=(clang libclang-rt-dev llvm)
# A single input may not run longer than this; the machine is shared, so leave room.
readonly unit_timeout_s=10
readonly rss_limit_mb=2048

usage() {
  echo "usage: $0 {$(IFS='|'; echo "${all_targets[*]}")|all} SECONDS" >&2
  exit 2
}

# Input size and allocation limit per target. The container reader may only allocate what
# the bytes at hand back: an entry inflates at most about 1032 times its compressed size, so
# 4 KiB of input never needs a block near 16 MiB, and a length field taken unchecked almost
# always asks for far more.
fuzzer_options() {
  case "$1" in
    bound) echo "-max_len=4096 -malloc_limit_mb=16" ;;
    settings) echo "-max_len=16384 -dict=fuzz/settings.dict" ;;
    command_line) echo "-max_len=4096 -dict=fuzz/command_line.dict" ;;
    xmodem) echo "-max_len=4096" ;;
  esac
}

install_fuzz_packages() {
  local missing=() p
  for p in "${fuzz_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Runs one target; prints one summary line; returns libFuzzer's status.
run_target() {
  local target=$1 seconds=$2
  local binary="$build/fuzz/chipfeed_fuzz_$target"
  local corpus="$build/corpus/$target" findings="$build/findings/$target" log="$build/logs/$target.log"
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  # The target's own scratch files go into a folder of this run, removed whatever happens.
  local scratch
  scratch=$(mktemp -d)
  local status=0
  # shellcheck disable=SC2046 # the options are words on purpose
  TMPDIR="$scratch" UBSAN_OPTIONS=print_stacktrace=1 "$binary" \
    -max_total_time="$seconds" -timeout="$unit_timeout_s" -rss_limit_mb="$rss_limit_mb" \
    -print_final_stats=1 -artifact_prefix="$findings/" $(fuzzer_options "$target") \
    "$corpus" "fuzz/corpus/$target" >"$log" 2>&1 || status=$?
  rm -rf "$scratch"

  local runs rate
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  if [ "$status" -eq 0 ]; then
    echo "fuzz $target: ${seconds} s, ${runs:-?} inputs, ${rate:-?} exec/s, nothing found"
  else
    tail -n 60 "$log"
    echo "fuzz $target: FOUND A FAULT (libFuzzer status $status); input kept in $findings/, log in $log"
  fi
  return "$status"
}

[ $# -eq 2 ] || usage
target=$1
seconds=$2
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || usage
if [ "$target" = all ]; then
  targets=("${all_targets[@]}")
else
  [[ " ${all_targets[*]} " == *" $target "* ]] || usage
  targets=("$target")
fi

bash scripts/install-deps.sh
install_fuzz_packages

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCHIPFEED_BUILD_FUZZ=ON -DBUILD_TESTING=OFF -DCHIPFEED_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target $(printf 'chipfeed_fuzz_%s ' "${targets[@]}")

failed=()
for t in "${targets[@]}"; do
  run_target "$t" "$seconds" || failed+=("$t")
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz: faults found by ${failed[*]}"
  exit 1
fi

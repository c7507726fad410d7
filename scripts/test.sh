#!/usr/bin/env bash
# Installs what the build needs, then builds and runs the tests three times:
#   build/       the normal build, every test;
#   build-asan/  AddressSanitizer + UndefinedBehaviorSanitizer, every test, leaks checked;
#   build-tsan/  ThreadSanitizer, the tests of the threaded parts (port, protocol, upload, app, cli);
# then builds the Release configuration, cross-builds the Windows programs and runs their
# tests under Wine, and runs every fuzz target for a minute.
# A failing test or any sanitizer report, from a test or from a program a test started,
# fails the run; every test stage runs even when an earlier one failed. The time each
# stage took is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
# The machine is shared: never more than two compilers or tests at a time.
jobs="$(nproc)"
[ "$jobs" -le 2 ] || jobs=2

stage_lines=()
failed_stages=()
print_stage_times() {
  [ ${#stage_lines[@]} -eq 0 ] || printf '%s\n' "" "${stage_lines[@]}"
}
trap print_stage_times EXIT

# Runs a stage and notes how long it took; returns its status. The stage runs where errexit
# does not reach (on the left of ||), so its commands are chained with && where it matters.
stage() {
  local name="$1" started=$SECONDS status=0
  shift
  echo "=== stage $name"
  "$@" || status=$?
  stage_lines+=("stage $name: $((SECONDS - started)) s$([ $status -eq 0 ] || echo " (failed)")")
  [ $status -eq 0 ] || failed_stages+=("$name")
  return $status
}

# Warnings are errors here, where the code is checked, and the benchmarks must build.
configure_sanitized() {
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=Debug -DCHIPFEED_WERROR=ON -DCHIPFEED_BUILD_BENCH=OFF "-DCHIPFEED_SANITIZE=$2"
}

# Without the Wine runs, which the windows-test stage configures in (and runs) once the
# Windows build is fresh; a run of this script before left them in the cache.
build_normal() {
  cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHIPFEED_WERROR=ON -DCHIPFEED_BUILD_BENCH=ON \
    -DCHIPFEED_WINDOWS_BUILD= &&
    cmake --build build -j "$jobs"
}

# What a user who builds for speed gets: the optimizer sees more, and warns about more.
build_release() {
  cmake --preset release && cmake --build build-release -j "$jobs"
}

test_normal() {
  (cd build && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" --timeout 300)
}

build_asan() {
  configure_sanitized build-asan 'address;undefined' && cmake --build build-asan -j "$jobs"
}

# Only what the threaded tests need: the port, protocol, upload, app and cli tests, and the
# programs the app and cli tests start.
build_tsan() {
  configure_sanitized build-tsan thread && cmake --build build-tsan -j "$jobs" --target chipfeed_port_tests chipfeed_protocol_tests \
    chipfeed_protocol_qt_tests chipfeed_app_tests chipfeed_cli_tests chipfeed_cli_loop_tests chipfeed_upload_tests \
    chipfeed_port_list_tests
}

# Runs ctest in a sanitizer build with the given ctest arguments. Every sanitizer writes its
# reports to files in one folder, whichever process made them: a program that a test
# starts may end with the status the test expects and still have reported something. Fails
# when a test failed or any report was written. A test that a sanitizer ends leaves its
# temporary files behind: they go to a folder of the run's own, removed afterwards, instead
# of the shared /tmp.
test_sanitized() {
  local build="$1" reports="$root/$1/sanitizer-reports" status=0 scratch
  shift
  rm -rf "$reports"
  mkdir -p "$reports"
  scratch="$(mktemp -d)"
  local common="log_path=$reports/report:exitcode=86"
  (cd "$build" && QT_QPA_PLATFORM=offscreen TMPDIR="$scratch" \
    ASAN_OPTIONS="$common:detect_leaks=1" \
    UBSAN_OPTIONS="$common:halt_on_error=1:print_stacktrace=1" \
    TSAN_OPTIONS="$common:halt_on_error=1:second_deadlock_stack=1:suppressions=$root/sanitizers/tsan.supp" \
    ctest --output-on-failure -j "$jobs" --timeout 600 "$@") || status=$?
  rm -rf "$scratch"
  if compgen -G "$reports/report.*" >/dev/null; then
    for report in "$reports"/report.*; do
      echo "--- $report"
      cat "$report"
    done
    echo "sanitizer reports were written (above; kept in $reports)" >&2
    status=1
  fi
  return $status
}

# The Windows programs, cross-built with MinGW-w64 (scripts/build-windows.sh) and packaged.
build_windows() {
  bash scripts/build-windows.sh --package
}

# Their unit tests under Wine, in a prefix of the run's own that no dialog waits in (no
# Mono, no Gecko); then the end-to-end runs of chipfeed-cli.exe against the virtual target
# on Wine's COM5, which the Linux build drives (label wine). The prefix's wineserver stays
# up for the whole stage, so that no test meets a server that is shutting down; Wine's
# services are started once, before ctest, whose output they would otherwise hold open.
test_windows() {
  local scratch status=0
  scratch="$(mktemp -d)"
  (
    export WINEPREFIX="$scratch/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree=;mshtml="
    mkdir -p "$WINEPREFIX" && wineserver -p >/dev/null 2>&1 </dev/null &&
      wine cmd /c exit >/dev/null 2>&1 </dev/null &&
      (cd build-windows && ctest --output-on-failure -j "$jobs" --timeout 300) &&
      cmake -S . -B build "-DCHIPFEED_WINDOWS_BUILD=$root/build-windows" >/dev/null &&
      cmake --build build -j "$jobs" --target chipfeed_wine_cli_tests &&
      (cd build && ctest --output-on-failure -j 1 --timeout 600 -L '^wine$')
    status=$?
    wineserver -k >/dev/null 2>&1 || true
    exit $status
  ) || status=$?
  rm -rf "$scratch"
  return $status
}

stage install bash scripts/install-deps.sh
stage build build_normal
stage test test_normal || true
stage asan-build build_asan
stage asan-test test_sanitized build-asan || true
stage tsan-build build_tsan
stage tsan-test test_sanitized build-tsan -L '^(port|protocol|upload|app|cli)$' || true
stage release-build build_release || true
stage windows-build build_windows || true
stage windows-test test_windows || true
# Every reader of outside input fed arbitrary bytes for a minute each (clang's libFuzzer).
stage fuzz bash scripts/fuzz.sh all 60 || true

if [ ${#failed_stages[@]} -gt 0 ]; then
  echo "failed: ${failed_stages[*]}" >&2
  exit 1
fi

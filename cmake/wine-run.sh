#!/usr/bin/env bash
# Runs a Windows program of the build under Wine for ctest (the cross build's emulator):
#   wine-run.sh WINE PROGRAM [ARGUMENT]...
# Wine's own loader now and then fails glibc's exit-time check ("Inconsistency detected by
# ld.so: dl-fini.c ... _dl_fini") after the Windows program has ended, and the run then ends
# with a failure status whatever the program did. A run whose only fault is that message,
# after a test program reported every test passed (or listed its tests), has passed; every
# other run keeps its own status and output.
set -u
wine=$1
shift
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
"$wine" "$@" >"$out" 2>"$err"
status=$?
cat "$out"
cat "$err" >&2
if [ "$status" -ne 0 ] && grep -q '^Inconsistency detected by ld\.so: dl-fini\.c' "$err"; then
  listed=0
  for argument in "$@"; do
    [ "$argument" = --gtest_list_tests ] && listed=1
  done
  if { [ $listed -eq 1 ] && [ -s "$out" ]; } ||
    { grep -q '^\[  PASSED  \]' "$out" && ! grep -q '^\[  FAILED  \]' "$out"; }; then
    echo "wine-run.sh: the program's run was complete; Wine's loader failed its exit check afterwards (status $status)" >&2
    exit 0
  fi
fi
exit "$status"

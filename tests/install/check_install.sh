#!/usr/bin/env bash
# Checks what `cmake --install` and `cpack` make of a built tree, in a temporary folder of
# its own.
#
#   check_install.sh files|desktop-entry|package CMAKE CPACK BUILD_DIR CONFIG
#
# Exit status 0: passed, 1: failed, 77: skipped because a tool is missing (named).
set -euo pipefail

[ $# -eq 5 ] || { echo "usage: $0 files|desktop-entry|package CMAKE CPACK BUILD_DIR CONFIG" >&2; exit 2; }
readonly mode="$1" cmake="$2" cpack="$3" build="$4" config="$5"
readonly skipped=77

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Everything an installation holds, below its prefix; whatever else appears (a test program,
# the virtual target loader) was installed by mistake.
readonly icon_sizes=(16 24 32 48 64 128 256)
expected_files() {
  echo bin/chipfeed
  echo bin/chipfeed-bind
  echo bin/chipfeed-cli
  echo share/applications/chipfeed.desktop
  for size in "${icon_sizes[@]}"; do
    echo "share/icons/hicolor/${size}x${size}/apps/chipfeed.png"
  done
}

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

install_into() {
  if ! "$cmake" --install "$build" --config "$config" --prefix "$1" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAIL: cmake --install did not succeed" >&2
    exit 1
  fi
}

# Compares two sorted lists of files and names every difference.
same_files() {
  local what="$1" expected="$2" found="$3" line
  while IFS= read -r line; do fail "$what lacks $line"; done < <(comm -23 "$expected" "$found")
  while IFS= read -r line; do fail "$what holds $line, which should not be installed"; done < <(comm -13 "$expected" "$found")
}

# Width and height from a PNG's header, or nothing when the file is not a PNG.
png_size() {
  local bytes
  read -r -a bytes < <(od -An -tu1 -N24 -v "$1" | tr '\n' ' ')
  [ ${#bytes[@]} -eq 24 ] || return 0
  [ "${bytes[*]:0:8}" = "137 80 78 71 13 10 26 10" ] || return 0
  [ "${bytes[*]:12:4}" = "73 72 68 82" ] || return 0
  echo "$(((bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19]))x$(((bytes[20] << 24) | (bytes[21] << 16) | (bytes[22] << 8) | bytes[23]))"
}

# The value of KEY in the desktop entry's main group.
entry_value() {
  sed -n "/^\[Desktop Entry\]/,/^\[/{s/^$1=//p}" "$2" | head -n 1
}

check_files() {
  local prefix="$work/prefix"
  install_into "$prefix"
  expected_files | sort >"$work/expected"
  (cd "$prefix" && find . -type f -printf '%P\n' -o -type l -printf '%P\n') | sort >"$work/found"
  same_files "the installation" "$work/expected" "$work/found"

  local program
  for program in chipfeed chipfeed-bind chipfeed-cli; do
    [ -x "$prefix/bin/$program" ] || fail "bin/$program is not executable"
  done
  # Run from the installation: it must not need anything of the build folder.
  if ! "$prefix/bin/chipfeed-bind" --help >"$work/bind-help.log" 2>&1; then
    cat "$work/bind-help.log" >&2
    fail "the installed chipfeed-bind does not run"
  fi
  if ! "$prefix/bin/chipfeed-cli" --help >"$work/cli-help.log" 2>&1; then
    cat "$work/cli-help.log" >&2
    fail "the installed chipfeed-cli does not run"
  fi

  local entry="$prefix/share/applications/chipfeed.desktop"
  if [ -f "$entry" ]; then
    local command icon
    command="$(entry_value Exec "$entry")"
    command="${command%% *}"
    [ -x "$prefix/bin/$command" ] || fail "the desktop entry starts '$command', which is not an installed program"
    icon="$(entry_value Icon "$entry")"
    compgen -G "$prefix/share/icons/hicolor/*/apps/$icon.png" >/dev/null ||
      fail "the desktop entry names the icon '$icon', which is not installed"
  fi

  local size file actual
  for size in "${icon_sizes[@]}"; do
    file="$prefix/share/icons/hicolor/${size}x${size}/apps/chipfeed.png"
    [ -f "$file" ] || continue
    actual="$(png_size "$file")"
    [ "$actual" = "${size}x${size}" ] ||
      fail "share/icons/hicolor/${size}x${size}/apps/chipfeed.png is ${actual:-not a PNG image}"
  done
}

check_desktop_entry() {
  if ! command -v desktop-file-validate >/dev/null; then
    echo "desktop-file-validate (desktop-file-utils) is not installed: the desktop entry is not validated"
    exit $skipped
  fi
  install_into "$work/prefix"
  # It prints hints as well as errors; any output at all is something to fix.
  local report
  report="$(desktop-file-validate "$work/prefix/share/applications/chipfeed.desktop" 2>&1)" ||
    fail "desktop-file-validate refuses the desktop entry"
  [ -z "$report" ] || fail "desktop-file-validate: $report"
}

check_package() {
  local tool
  for tool in dpkg-deb dpkg-shlibdeps; do
    if ! command -v "$tool" >/dev/null; then
      echo "$tool (dpkg-dev) is not installed: the Debian package is not made"
      exit $skipped
    fi
  done
  if ! "$cpack" -G DEB -C "$config" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack did not make the package" >&2
    exit 1
  fi
  local packages=("$work"/out/*.deb)
  [ ${#packages[@]} -eq 1 ] && [ -f "${packages[0]}" ] || { echo "FAIL: cpack made ${#packages[@]} packages" >&2; exit 1; }
  local deb="${packages[0]}"
  dpkg-deb -I "$deb"

  [ "$(dpkg-deb -f "$deb" Package)" = chipfeed ] || fail "the package is called '$(dpkg-deb -f "$deb" Package)'"
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "the package names no maintainer"

  # Package names without versions; Debian 13 renamed the Qt libraries with a t64 suffix.
  dpkg-deb -f "$deb" Depends | tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g' | sed '/^$/d' | sort -u >"$work/depends"
  local library
  for library in libqt6widgets6 libqt6gui6 libqt6core6 zlib1g; do
    grep -Eqx "${library}(t64)?" "$work/depends" || fail "Depends does not name $library: $(dpkg-deb -f "$deb" Depends)"
  done

  expected_files | sed 's|^|usr/|' | sort >"$work/expected"
  dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | sort >"$work/found"
  same_files "the package" "$work/expected" "$work/found"
}

case "$mode" in
  files) check_files ;;
  desktop-entry) check_desktop_entry ;;
  package) check_package ;;
  *) echo "unknown check: $mode" >&2; exit 2 ;;
esac

[ $failures -eq 0 ] || exit 1
echo "passed"

#!/bin/sh
# SPDX-License-Identifier: MIT
# kv38's own options: --help and --version answer without a display, bad usage exits 2
# with the usage line, with or without a display, and Qt's options are left to Qt.
set -u
kv38=$1
fail() { echo "usage test: $*"; exit 1; }
usage="usage: kv38 [--folder DIR] [--source NAME] [--output NAME]"

out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$kv38" --help) || fail "--help failed"
[ "$(echo "$out" | head -n 1)" = "$usage" ] || fail "--help: $out"
env -u DISPLAY -u WAYLAND_DISPLAY "$kv38" --version | grep -q '^kv38 [0-9]' || fail "--version"

for bad in "--bogus" "extra" "--folder"; do
  err=$(QT_QPA_PLATFORM=offscreen "$kv38" $bad 2>&1 >/dev/null)
  status=$?
  [ "$status" -eq 2 ] || fail "'$bad' exited $status"
  echo "$err" | grep -q "^kv38: " || fail "'$bad' gave no message: $err"
  echo "$err" | grep -qF "$usage" || fail "'$bad' gave no usage line: $err"
done

# Without a display Qt cannot start: misuse is still a usage error, and a right call says
# in one line that there is no display, before Qt gets the chance to abort.
nodisplay() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$kv38" "$@"; }
for bad in "--bogus" "extra" "--folder" "-style fusion --bogus"; do
  err=$(nodisplay $bad 2>&1 >/dev/null)
  status=$?
  [ "$status" -eq 2 ] || fail "no display, '$bad' exited $status: $err"
  echo "$err" | grep -qF "$usage" || fail "no display, '$bad' gave no usage line: $err"
done
for good in "" "--folder /tmp" "-style fusion --source x.txt" "--output=y.htm -reverse"; do
  err=$(nodisplay $good 2>&1 >/dev/null)
  status=$?
  [ "$status" -eq 1 ] || fail "no display, '$good' exited $status: $err"
  [ "$(echo "$err" | wc -l)" -eq 1 ] || fail "no display, '$good' said more than one line: $err"
  echo "$err" | grep -q "^kv38: no display" || fail "no display, '$good' said: $err"
done

# A Qt option is Qt's: with it the window opens (offscreen here) and Quit is not needed,
# so the program is stopped after a moment.
QT_QPA_PLATFORM=xcb timeout 2 "$kv38" -platform offscreen --folder /tmp >/dev/null 2>&1
[ $? -eq 124 ] || fail "-platform offscreen did not open the window"
echo "kv38 usage as expected"

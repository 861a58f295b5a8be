#!/bin/sh
# kv38's own options: --help and --version answer without a display, bad usage exits 2
# with the usage line, and Qt's options are left to Qt.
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

# A Qt option is Qt's: with it the window opens (offscreen here) and Quit is not needed,
# so the program is stopped after a moment.
QT_QPA_PLATFORM=xcb timeout 2 "$kv38" -platform offscreen --folder /tmp >/dev/null 2>&1
[ $? -eq 124 ] || fail "-platform offscreen did not open the window"
echo "kv38 usage as expected"

#!/bin/sh
# SPDX-License-Identifier: MIT
# Starts the real kv38 on a virtual X display, bare or under a small window manager, and
# drives it by keyboard, reading what the X server shows: the outer frame's place and
# size, the window icon, the boxes' frames centred on the screen, and the keyboard focus
# back on the window and its control once a box is closed; then "Do it" pressed again and
# again writes the page each time with no box. Quit must end it with 0.
# usage: smoke_test.sh KV38 [openbox]
set -eu

if [ "${1:-}" = "--inside" ]; then
  kv38=$2
  wm=$3
  fail() {
    echo "smoke test ($wm): $*"
    [ -n "${pid:-}" ] && kill "$pid" 2>/dev/null
    exit 1
  }
  # Polls a test command for up to five seconds.
  settles() {
    for _ in $(seq 50); do
      "$@" && return 0
      sleep 0.1
    done
    return 1
  }
  near() { [ "$1" -ge $(($2 - $3)) ] && [ "$1" -le $(($2 + $3)) ]; }

  # The outermost window of $1 below the root, as the X server has it: the window
  # manager's frame, or the window itself when none runs. Sets fx fy fw fh.
  frame_of() {
    w=$1
    while :; do
      tree=$(xwininfo -tree -id "$w")
      root=$(echo "$tree" | sed -n 's/.*Root window id: \(0x[0-9a-f]*\).*/\1/p')
      parent=$(echo "$tree" | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
      [ "$parent" = "$root" ] && break
      w=$parent
    done
    info=$(xwininfo -id "$w")
    fx=$(echo "$info" | sed -n 's/.*Absolute upper-left X: *\(-*[0-9]*\).*/\1/p')
    fy=$(echo "$info" | sed -n 's/.*Absolute upper-left Y: *\(-*[0-9]*\).*/\1/p')
    fw=$(echo "$info" | sed -n 's/^ *Width: *\([0-9]*\).*/\1/p')
    fh=$(echo "$info" | sed -n 's/^ *Height: *\([0-9]*\).*/\1/p')
  }
  outer_as_expected() {
    frame_of "$id"
    if [ "$wm" = none ]; then
      [ "$fx $fy $fw $fh" = "114 73 427 232" ]
    else
      near "$fx" 114 1 && near "$fy" 73 1 && near "$fw" 435 1 && near "$fh" 259 1
    fi
  }
  # The screen is 1024 x 768.
  box_centred() {
    frame_of "$box"
    near $((fx + fw / 2)) 512 2 && near $((fy + fh / 2)) 384 2
  }
  focus_on_window() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$id" ]; }
  box_shown() {
    box=$(xdotool search --onlyvisible --name '^kv38$' 2>/dev/null | head -n 1)
    [ -n "$box" ]
  }
  box_gone() { ! box_shown; }

  # Presses the key that opens a box, checks that its frame is centred, closes it with
  # Enter, then checks that the window has the keyboard again, on the control that had it:
  # Space there opens the same box once more.
  box_round_trip() {
    what=$1
    shift
    xdotool key --delay 50 "$@"
    settles box_shown || fail "no $what appeared"
    settles box_centred || true
    echo "$wm: $what frame ${fw}x${fh} at $fx,$fy, centre $((fx + fw / 2)),$((fy + fh / 2))"
    box_centred || fail "$what not centred on the screen's centre 512,384"
    xdotool key Return
    settles box_gone || fail "Enter did not close the $what"
    settles focus_on_window || fail "the window did not get the focus back after the $what"
    echo "$wm: focus back on the window after the $what"
    xdotool key space
    settles box_shown || fail "Space after the $what did not press the control that had the focus"
    xdotool key Return
    settles box_gone || fail "Enter did not close the second $what"
    settles focus_on_window || fail "no focus after the second $what"
  }

  if [ "$wm" = openbox ]; then
    wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    # A busy machine (a package build beside the tests) can take a while to start it, and
    # now and then openbox gives up on a display that has only just opened: it is started
    # again while it is not running, for up to 20 s in all.
    for _ in $(seq 4); do
      if [ -z "${wm_pid:-}" ] || ! kill -0 "$wm_pid" 2>/dev/null; then
        openbox --sm-disable >>openbox.log 2>&1 &
        wm_pid=$!
      fi
      settles wm_ready && break
    done
    wm_ready || fail "openbox did not start within 20 s: $(cat openbox.log)"
  fi

  "$kv38" &
  pid=$!
  id=$(timeout 30 xdotool search --sync --name "^KV38 \(HTML Photo Album\)$" | head -n 1)
  [ -n "$id" ] || fail "no window titled KV38 (HTML Photo Album) appeared"

  settles outer_as_expected || true
  echo "$wm: outer frame ${fw}x${fh} at $fx,$fy"
  outer_as_expected || fail "outer frame not as laid out"
  xprop -id "$id" _NET_WM_ICON | grep -q 'Icon (64 x 64)' || fail "no window icon"
  settles focus_on_window || fail "the window has no keyboard focus at start"

  # Focus starts on Quit; Tab reaches "Do it", whose run stops in the error box.
  box_round_trip "error box" Tab space
  # Three more reach the source field's Browse, which shows the message box.
  box_round_trip "message box" Tab Tab Tab space
  # The script mended meanwhile: "Do it", reached again by keyboard, writes the page on every
  # press, over its own page and over another program's, with the box unchecked and then
  # checked, and shows no box. Each write is a new file put in the page's place.
  printf 'Data for KV38\r\n!=\r\nbeach\r\nW50\r\n!SP\r\n!ESF\r\n' >photo.txt
  : >beach.jpg
  page_rewritten() {
    [ "$(stat -c %i photo.htm 2>/dev/null)" != "$before" ] &&
      grep -q '<img src="beach.jpg" width=320>' photo.htm
  }
  press_do_it() {
    before=$(stat -c %i photo.htm 2>/dev/null || echo none)
    xdotool key space
    settles page_rewritten || fail "pressing Do it $1 did not write the page"
    sleep 0.3
    box_gone || fail "a box appeared after pressing Do it $1: $(xdotool getwindowname "$box")"
    echo "$wm: Do it pressed $1: page written, no box"
  }
  xdotool key --delay 50 shift+Tab shift+Tab shift+Tab
  press_do_it "once"
  press_do_it "twice"
  printf 'another program was here' >photo.htm
  press_do_it "after another program wrote the page"
  # Seven on to the box and back: the fields keep their texts, so the box stays checked.
  xdotool key --delay 50 Tab Tab Tab Tab Tab Tab Tab space \
    shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab shift+Tab
  press_do_it "with the box checked"
  press_do_it "again with the box checked"
  # Back to Quit.
  xdotool key --delay 50 shift+Tab space
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "kv38 did not end after Quit"
  wait "$pid" || fail "kv38 ended with $?"
  exit 0
fi

kv38=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
script=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
wm=${2:-none}
tools="xvfb-run xdotool xprop xwininfo"
[ "$wm" = none ] || tools="$tools $wm"
for tool in $tools; do
  command -v "$tool" >/dev/null 2>&1 || { echo "smoke test skipped: no $tool"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# "Do it" is enabled (no page yet), and its run stops on the size that is not a number.
printf 'Data for KV38\r\n!=\r\nbeach\r\nW5O\r\n!SP\r\n!ESF\r\n' >photo.txt

xvfb-run -a -s "-screen 0 1024x768x24" "$script" --inside "$kv38" "$wm"
echo "kv38 under $wm: frame, icon, boxes and focus as expected, and it quit"

#!/bin/sh
# Starts the real kv38 on a virtual X display, waits for its window by its title, then
# presses Space: the focus starts on "Quit", so the program must end by itself, with 0.
set -eu
kv38=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
for tool in xvfb-run xdotool; do
  command -v "$tool" >/dev/null 2>&1 || { echo "smoke test skipped: no $tool"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

xvfb-run -a -s "-screen 0 1024x768x24" sh -c '
  "$1" &
  pid=$!
  id=$(timeout 30 xdotool search --sync --name "^KV38 \(HTML Photo Album\)$" | head -n 1)
  if [ -z "$id" ]; then
    echo "no window titled KV38 (HTML Photo Album) appeared"
    kill "$pid"
    exit 1
  fi
  xdotool windowfocus --sync "$id"
  xdotool key space
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "kv38 did not end after Quit"
    kill "$pid"
    exit 1
  fi
  wait "$pid"
' smoke "$kv38"
echo "kv38 opened its window and quit"

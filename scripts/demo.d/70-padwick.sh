#!/usr/bin/env bash
# The pad replacement tool: devhost with two simulated HALVIK 2 scanners, Wardmon as the monitor
# service, Padwick under Xvfb over the Orvanta adapter recording a pad replacement on the second
# scanner (worked with the keyboard and mouse through xdotool), the scanner's FRAM record read
# back, and screenshots of Padwick's and Padwell's main dialogs (and Padwell's About dialog).
set -euo pipefail
# shellcheck source=../demo-step.bash
source "$(dirname "$0")/../demo-step.bash"
# shellcheck source=../demo-display.bash
source "$(dirname "$0")/../demo-display.bash"
out="$ORVA_DEMO_OUT/padwick"
mkdir -p "$out"

# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_chain "$out"

first=DEMOPAD1
second=DEMOPAD2
demo_plug HALVIK_2 "$first"
demo_plug HALVIK_2 "$second"
list="$out/devices.txt"
for _ in $(seq 1 100); do
  "$ORVA_BIN/orva-list-devices" >"$list" 2>&1 && grep -q "$first" "$list" && grep -q "$second" "$list" && break
  sleep 0.1
done
if ! grep -q "$first" "$list" || ! grep -q "$second" "$list"; then
  demo_failed "orva-list-devices did not list both scanners"
  exit 1
fi
demo_wrote "$list"
# The table lists the scanners in the manager's order: the second scanner's row is its index.
row=$(sed -n "s/^\[\([0-9]*\)\].*/\1/p; s/^ *serial: *//p" "$list" | paste - - | awk -v s="$second" '$2 == s { print $1 }')
echo "Scanners: $first and $second; $second is in row $((row + 1)) of the table"

# A display of its own.
demo_start_display "$out" 1024x768x24 || exit 1

# The window of a title, once it is up (within 60 s; the step ends without it).
window() {
  local id
  id=$(timeout 60 xdotool search --sync --onlyvisible --name "^$1\$" | head -n1) || true
  [ -n "$id" ] || { demo_failed "no window \"$1\" appeared"; exit 1; }
  echo "$id"
}
# Waits until no window has the title.
gone() {
  for _ in $(seq 1 100); do xdotool search --onlyvisible --name "^$1\$" >/dev/null || return 0; sleep 0.1; done
}
# Waits up to 10 s for a program (its name and pid) to end and ends it when it does not; with
# "must", a program that had to be ended or ended with an error fails the step.
finish() {
  local rc=0
  for _ in $(seq 1 100); do kill -0 "$2" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$2" 2>/dev/null; then
    echo "  $1 did not end by itself: ended"
    kill "$2" 2>/dev/null || true
    wait "$2" 2>/dev/null || true
    [ "${3:-}" != must ] || demo_failed "$1 did not end when its window was closed"
    return 0
  fi
  wait "$2" 2>/dev/null || rc=$?
  [ "${3:-}" != must ] || demo_ran "$rc" "$1"
}
# A screenshot of one window.
shot() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  /usr/bin/python3 -c "
import sys
from PIL import ImageGrab
x, y, w, h = map(int, sys.argv[2:6])
ImageGrab.grab(bbox=(x, y, x + w, y + h), xdisplay=sys.argv[1]).save(sys.argv[6])
" "$DISPLAY" "$X" "$Y" "$WIDTH" "$HEIGHT" "$2"
  demo_picture image "$2"
}

"$ORVA_BIN/Padwick" >"$out/padwick.log" 2>&1 &
padwick=$!
echo "$padwick" >>"$ORVA_DEMO_PIDS"
demo_on_exit kill "$padwick"
main=$(window "Orvanta - Padwick")
sleep 1
# The table starts at 10, 30; below its header each row is as high as the font's line.
eval "$(xdotool getwindowgeometry --shell "$main")"
xdotool mousemove --window "$main" 200 $((30 + 30 + row * 30 + 15)) click 1
sleep 0.5
xdotool mousemove --window "$main" 330 244 click 1
pad=$(window "Silicon pad replacement")
sleep 0.5
shot "$pad" "$out/padwick-pad-dialog.png"
xdotool key --window "$pad" Return
sleep 1
shot "$main" "$out/padwick-main.png"
xdotool mousemove --window "$main" 330 368 click 1
finish Padwick "$padwick" must
echo "Padwick recorded a pad replacement on $second:"
for serial in "$first" "$second"; do
  rc=0
  record=$("$ORVA_BIN/orvanta-pad-record" "$serial" 2>&1) || rc=$?
  echo "  $record"
  demo_ran "$rc" "orvanta-pad-record $serial"
done
case "$record" in
  *"fitted none"*) demo_failed "the FRAM record of $second shows no pad fitted" ;;
esac

"$ORVA_BIN/Padwell" >"$out/padwell.log" 2>&1 &
padwell=$!
echo "$padwell" >>"$ORVA_DEMO_PIDS"
demo_on_exit kill "$padwell"
main=$(window "Orvanta - Padwell")
sleep 1
shot "$main" "$out/padwell-main.png"
# The About dialog from the system menu (Alt+Space, then its entry's letter).
xdotool key --window "$main" alt+space
sleep 0.5
xdotool key a
about=$(window "About Orvanta Padwell")
sleep 0.5
shot "$about" "$out/padwell-about.png"
# The About dialog may already have gone; Return on the main dialog ends Padwell, which must then
# exit by itself with 0.
xdotool key --window "$about" Return 2>/dev/null || true
gone "About Orvanta Padwell"
xdotool key --window "$main" Return 2>/dev/null || true
finish Padwell "$padwell" must

"$ORVA_BIN/orva-sc" stop UnifiedDeviceMonitor >/dev/null
echo "Screenshots: $out/padwick-main.png, $out/padwick-pad-dialog.png, $out/padwell-main.png, $out/padwell-about.png"
echo "FRAM records and the device list: $list"

#!/usr/bin/env bash
# The pad replacement tool: devhost with two simulated HALVIK 2 scanners, Wardmon as the monitor
# service, Padwick under Xvfb over the Orvanta adapter recording a pad replacement on the second
# scanner (worked with the keyboard and mouse through xdotool), the scanner's FRAM record read
# back, and screenshots of Padwick's and Padwell's main dialogs (and Padwell's About dialog).
set -euo pipefail
out="$ORVA_DEMO_OUT/padwick"
mkdir -p "$out"

# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_chain "$out"

first=DEMOPAD1
second=DEMOPAD2
"$ORVA_BIN/orva-devhost" ctl plug HALVIK_2 "$first" >/dev/null
"$ORVA_BIN/orva-devhost" ctl plug HALVIK_2 "$second" >/dev/null
list="$out/devices.txt"
for _ in $(seq 1 100); do
  "$ORVA_BIN/orva-list-devices" >"$list" 2>&1 && grep -q "$first" "$list" && grep -q "$second" "$list" && break
  sleep 0.1
done
# The table lists the scanners in the manager's order: the second scanner's row is its index.
row=$(sed -n "s/^\[\([0-9]*\)\].*/\1/p; s/^ *serial: *//p" "$list" | paste - - | awk -v s="$second" '$2 == s { print $1 }')
echo "Scanners: $first and $second; $second is in row $((row + 1)) of the table"

# A display of its own.
exec 3>"$out/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
echo $! >>"$ORVA_DEMO_PIDS"
xvfb=$!
for _ in $(seq 1 100); do [ -s "$out/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$out/display")"

# The window of a title, once it is up.
window() { xdotool search --sync --onlyvisible --name "^$1\$" | head -n1; }
# Waits until no window has the title.
gone() {
  for _ in $(seq 1 100); do xdotool search --onlyvisible --name "^$1\$" >/dev/null || return 0; sleep 0.1; done
}
# Waits for a program to end, and ends it when it does not.
finish() {
  for _ in $(seq 1 100); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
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
}

"$ORVA_BIN/Padwick" >"$out/padwick.log" 2>&1 &
padwick=$!
echo "$padwick" >>"$ORVA_DEMO_PIDS"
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
finish "$padwick"
echo "Padwick recorded a pad replacement on $second:"
for serial in "$first" "$second"; do
  echo "  $("$ORVA_BIN/orvanta-pad-record" "$serial" 2>&1)"
done

"$ORVA_BIN/Padwell" >"$out/padwell.log" 2>&1 &
padwell=$!
echo "$padwell" >>"$ORVA_DEMO_PIDS"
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
# Closing by key is a courtesy: the dialog may already have gone, and finish ends the program anyway.
xdotool key --window "$about" Return 2>/dev/null || true
gone "About Orvanta Padwell"
xdotool key --window "$main" Return 2>/dev/null || true
finish "$padwell"

kill "$xvfb" 2>/dev/null || true
"$ORVA_BIN/orva-devhost" ctl unplug "$first" >/dev/null
"$ORVA_BIN/orva-devhost" ctl unplug "$second" >/dev/null
"$ORVA_BIN/orva-sc" stop UnifiedDeviceMonitor >/dev/null
echo "Screenshots: $out/padwick-main.png, $out/padwick-pad-dialog.png, $out/padwell-main.png, $out/padwell-about.png"
echo "FRAM records and the device list: $list"

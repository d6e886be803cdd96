#!/usr/bin/env bash
# A scanner on the IEEE 1394 bus: devhost plugs a simulated ORVA R7B there beside a USB HALVIK,
# orva-list-devices shows both through the device manager (interface IEEE 1394 and USB), and
# orva-capture1394 takes one raw frame from the IEEE 1394 scanner with a finger on its platen,
# saved as PNG. Processor idle
# states are switched off around the capture through the power-profile stand-in.
set -euo pipefail
# shellcheck source=../demo-step.bash
source "$(dirname "$0")/../demo-step.bash"
out="$ORVA_DEMO_OUT/ieee1394"
# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_chain "$out"
export ORVA_LIBRARY_PATH="$ORVA_BIN/../lib${ORVA_LIBRARY_PATH:+:$ORVA_LIBRARY_PATH}"

demo_plug ORVAR7B DEMO1394 --bus 1394
demo_plug HALVIK_12 DEMOUSB1
path=""
for _ in $(seq 1 100); do
  path=$("$ORVA_BIN/orva-devhost" ctl list | awk '$1 == "DEMO1394" { print $NF }')
  [ -n "$path" ] && break
  sleep 0.1
done
[ -n "$path" ] || demo_failed "devhost listed no IEEE 1394 scanner DEMO1394"

echo "orva-list-devices:"
# Both scanners, once the manager has heard of both.
lists_both() { grep -q "interface: *IEEE 1394\$" "$1" && grep -q "interface: *USB\$" "$1"; }
for _ in $(seq 1 100); do
  rc=0
  "$ORVA_BIN/orva-list-devices" >"$out/devices.txt" 2>&1 || rc=$?
  [ "$rc" = 0 ] && lists_both "$out/devices.txt" && break
  sleep 0.1
done
sed 's/^/  /' "$out/devices.txt"
echo "  exit code $rc"
demo_ran "$rc" orva-list-devices
lists_both "$out/devices.txt" || demo_failed "orva-list-devices did not list an IEEE 1394 and a USB scanner"

"$ORVA_BIN/orva-devhost" ctl scene DEMO1394 finger >/dev/null || demo_failed "no finger scene for DEMO1394"
echo "Scene of DEMO1394: finger"
echo "orva-capture1394 ($path):"
rc=0
"$ORVA_BIN/orva-capture1394" --png "$out/frame1394.png" "$path" >"$out/capture.txt" 2>&1 || rc=$?
sed 's/^/  /' "$out/capture.txt"
echo "  exit code $rc"
demo_ran "$rc" orva-capture1394
demo_picture finger "$out/frame1394.png"

demo_wrote "$out/devices.txt" "$out/capture.txt"

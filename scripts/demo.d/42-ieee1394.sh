#!/usr/bin/env bash
# A scanner on the IEEE 1394 bus: devhost plugs a simulated ORVA R7B there beside a USB HALVIK,
# orva-list-devices shows both through the device manager (interface IEEE 1394 and USB), and
# orva-capture1394 takes one raw frame from the IEEE 1394 scanner, saved as PNG. Processor idle
# states are switched off around the capture through the power-profile stand-in.
set -euo pipefail
out="$ORVA_DEMO_OUT/ieee1394"
# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_chain "$out"
export ORVA_LIBRARY_PATH="$ORVA_BIN/../lib${ORVA_LIBRARY_PATH:+:$ORVA_LIBRARY_PATH}"

"$ORVA_BIN/orva-devhost" ctl plug ORVAR7B DEMO1394 --bus 1394 >/dev/null
"$ORVA_BIN/orva-devhost" ctl plug HALVIK_12 DEMOUSB1 >/dev/null
path=""
for _ in $(seq 1 100); do
  path=$("$ORVA_BIN/orva-devhost" ctl list | awk '$1 == "DEMO1394" { print $NF }')
  [ -n "$path" ] && break
  sleep 0.1
done

echo "orva-list-devices:"
rc=0
"$ORVA_BIN/orva-list-devices" >"$out/devices.txt" 2>&1 || rc=$?
sed 's/^/  /' "$out/devices.txt"
echo "  exit code $rc"

echo "orva-capture1394 ($path):"
rc=0
"$ORVA_BIN/orva-capture1394" --png "$out/frame1394.png" "$path" >"$out/capture.txt" 2>&1 || rc=$?
sed 's/^/  /' "$out/capture.txt"
echo "  exit code $rc"

"$ORVA_BIN/orva-devhost" ctl unplug DEMO1394 >/dev/null
"$ORVA_BIN/orva-devhost" ctl unplug DEMOUSB1 >/dev/null
if [ "$demo_started_service" = 1 ]; then "$ORVA_BIN/orva-sc" stop UnifiedDeviceMonitor >/dev/null; fi
echo "Wrote $out/devices.txt, $out/capture.txt and $out/frame1394.png"

#!/usr/bin/env bash
# A scanner taken into use: devhost with a simulated HALVIK 3 (colour display) and a HALVIK 2 (LED
# panel), Wardmon as the monitor service, and orva-ui-parts on each: Init, a beep, the LEDs, a
# test picture on the display, Exit. The simulator keeps what its display received as a PNG file.
set -euo pipefail
out="$ORVA_DEMO_OUT/device"
svc="$out/service"
mkdir -p "$svc"

if ! "$ORVA_BIN/orva-devhost" ctl list >/dev/null 2>&1; then
  "$ORVA_BIN/orva-devhost" >"$out/devhost.log" 2>&1 &
  echo $! >>"$ORVA_DEMO_PIDS"
  for _ in $(seq 1 100); do "$ORVA_BIN/orva-devhost" ctl list >/dev/null 2>&1 && break; sleep 0.1; done
fi
if ! "$ORVA_BIN/orva-sc" query UnifiedDeviceMonitor 2>/dev/null | grep -q RUNNING; then
  cp "$ORVA_BIN/Wardmon" "$svc/Wardmon"
  "$svc/Wardmon" /Service
  "$ORVA_BIN/orva-sc" start UnifiedDeviceMonitor >/dev/null
  pid=$("$ORVA_BIN/orva-sc" query UnifiedDeviceMonitor | sed -n 's/^PID: //p')
  echo "$pid" >>"$ORVA_DEMO_PIDS"
fi

"$ORVA_BIN/orva-devhost" ctl plug HALVIK_3 DEMOHV03 >/dev/null
"$ORVA_BIN/orva-devhost" ctl plug HALVIK_2 DEMOHV02 >/dev/null
picture="${ORVA_RUNTIME_DIR:?}/sim/display-DEMOHV03.png"
rm -f "$picture"

for serial in DEMOHV03 DEMOHV02; do
  echo "orva-ui-parts $serial:"
  rc=0
  "$ORVA_BIN/orva-ui-parts" "$serial" >"$out/$serial.txt" 2>&1 || rc=$?
  sed 's/^/  /' "$out/$serial.txt"
  echo "  exit code $rc"
done

if [ -f "$picture" ]; then
  cp "$picture" "$out/halvik3-display.png"
  echo "What the HALVIK 3's display received: $out/halvik3-display.png"
else
  echo "The HALVIK 3's display received no picture"
fi

"$ORVA_BIN/orva-devhost" ctl unplug DEMOHV03 >/dev/null
"$ORVA_BIN/orva-devhost" ctl unplug DEMOHV02 >/dev/null
"$ORVA_BIN/orva-sc" stop UnifiedDeviceMonitor >/dev/null
echo "Service stopped: $("$ORVA_BIN/orva-sc" query UnifiedDeviceMonitor | grep -i state || true)"

#!/usr/bin/env bash
# A scanner taken into use: devhost with a simulated HALVIK 3 (colour display) and a HALVIK 2 (LED
# panel), Wardmon as the monitor service, and orva-ui-parts on each: Init, a beep, the LEDs, a
# test picture on the display, Exit. The simulator keeps what its display received as a PNG file.
set -euo pipefail
# shellcheck source=../demo-step.bash
source "$(dirname "$0")/../demo-step.bash"
out="$ORVA_DEMO_OUT/device"
# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_chain "$out"

demo_plug HALVIK_3 DEMOHV03
demo_plug HALVIK_2 DEMOHV02
picture="${ORVA_RUNTIME_DIR:?}/sim/display-DEMOHV03.png"
rm -f "$picture"

for serial in DEMOHV03 DEMOHV02; do
  echo "orva-ui-parts $serial:"
  rc=0
  "$ORVA_BIN/orva-ui-parts" "$serial" >"$out/$serial.txt" 2>&1 || rc=$?
  sed 's/^/  /' "$out/$serial.txt"
  echo "  exit code $rc"
  demo_ran "$rc" "orva-ui-parts $serial"
  demo_wrote "$out/$serial.txt"
done

if [ -f "$picture" ]; then
  cp "$picture" "$out/halvik3-display.png"
  echo "What the HALVIK 3's display received: $out/halvik3-display.png"
  demo_picture image "$out/halvik3-display.png"
else
  demo_failed "the HALVIK 3's display received no picture"
fi

"$ORVA_BIN/orva-sc" stop UnifiedDeviceMonitor >/dev/null
rc=0
status=$("$ORVA_BIN/orva-sc" query UnifiedDeviceMonitor) || rc=$?
demo_ran "$rc" "orva-sc query UnifiedDeviceMonitor"
echo "Service stopped: $(grep -i state <<<"$status")"

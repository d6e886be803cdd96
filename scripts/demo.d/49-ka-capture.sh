#!/usr/bin/env bash
# A capture from a KA scanner: a simulated ORVAR7B with a finger on its platen; the device's Init
# builds its KA3 channel, and orva-channel-capture takes three flat 500 ppi finger images through
# the mode's steps (the firmware's defect correction and row scaling, the info-line removal, the
# halving and the perfect-image step) and saves the last as PNG.
set -euo pipefail
out="$ORVA_DEMO_OUT/ka"
mkdir -p "$out"
# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_chain "$out"

"$ORVA_BIN/orva-devhost" ctl plug ORVAR7B DEMOKA01 >/dev/null
if "$ORVA_BIN/orva-devhost" ctl scene DEMOKA01 finger >/dev/null 2>&1; then
  echo "Scene of DEMOKA01 (ORVAR7B): finger"
else
  echo "Scene of DEMOKA01 (ORVAR7B): the simulator's default frames (no scene control)"
fi

rc=0
for attempt in 1 2; do
  rc=0
  "$ORVA_BIN/orva-channel-capture" DEMOKA01 FINGER_FLAT_0500 3 "$out/ka3-finger.png" >"$out/capture.txt" 2>&1 || rc=$?
  # A busy machine can miss the first frame's limit; one more start is enough then.
  [ "$rc" = 0 ] && break
done
sed 's/^/  /' "$out/capture.txt"
echo "  orva-channel-capture exit code: $rc"

"$ORVA_BIN/orva-devhost" ctl unplug DEMOKA01 >/dev/null
if [ "$demo_started_service" = 1 ]; then "$ORVA_BIN/orva-sc" stop UnifiedDeviceMonitor >/dev/null; fi
if [ -f "$out/ka3-finger.png" ]; then
  echo "Wrote $out/ka3-finger.png and $out/capture.txt"
else
  echo "No image was saved; the steps are in $out/capture.txt"
fi

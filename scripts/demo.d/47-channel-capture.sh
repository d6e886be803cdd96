#!/usr/bin/env bash
# A capture through a channel: a simulated HALVIK with a finger on its platen, taken into use by
# orva-channel-capture with the test model's channels, which activates the channel of the flat
# 500 ppi finger mode, captures three images through the mode's steps and saves the last as PNG.
# (The HALVIK's own channel is step 51's: its finger window lies below the scene's finger.)
set -euo pipefail
out="$ORVA_DEMO_OUT/channel"
mkdir -p "$out"
# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_chain "$out"

"$ORVA_BIN/orva-devhost" ctl plug ORVAHALVIK_A DEMOCH01 >/dev/null
if "$ORVA_BIN/orva-devhost" ctl scene DEMOCH01 finger >/dev/null 2>&1; then
  echo "Scene of DEMOCH01: finger"
else
  echo "Scene of DEMOCH01: the simulator's default frames (no scene control)"
fi

rc=0
"$ORVA_BIN/orva-channel-capture" --test-model DEMOCH01 FINGER_FLAT_0500 3 "$out/halvik-finger.png" >"$out/capture.txt" 2>&1 || rc=$?
sed 's/^/  /' "$out/capture.txt"
echo "  orva-channel-capture exit code: $rc"

"$ORVA_BIN/orva-devhost" ctl unplug DEMOCH01 >/dev/null
if [ "$demo_started_service" = 1 ]; then "$ORVA_BIN/orva-sc" stop UnifiedDeviceMonitor >/dev/null; fi
if [ -f "$out/halvik-finger.png" ]; then
  echo "Wrote $out/halvik-finger.png and $out/capture.txt"
else
  echo "No image was saved; the steps are in $out/capture.txt"
fi

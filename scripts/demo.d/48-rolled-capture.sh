#!/usr/bin/env bash
# A rolled capture beside the flat frame of the capture step, twice: first a scripted roll of the
# simulated finger (rest, roll across the platen, lift) is exported as a frame sequence and
# replayed through the rolling step directly, as the capture worker feeds it, on glass with the
# least-error merge and on a silicone pad with the flexible merge; then a simulated HALVIK whose
# finger rolls is taken into use by orva-channel-capture, whose channel of the test model
# captures one rolled print in its rolled mode. Each merged image is saved as PNG.
set -euo pipefail
out="$ORVA_DEMO_OUT/capture"
mkdir -p "$out/roll-sequence"

echo "Glass, least-error merge (sequence exported to $out/roll-sequence):"
"$ORVA_BIN/orva-roll-replay" --png "$out/rolled.png" --export "$out/roll-sequence" | sed 's/^/  /'
echo "Silicone pad, flexible merge:"
"$ORVA_BIN/orva-roll-replay" --png "$out/rolled-pad.png" --surface pad --method flexible | sed 's/^/  /'
flat="$out/halvik-frame.png"
if [ -f "$flat" ]; then echo "Flat frame of the capture step: $flat"; fi
echo "Wrote $out/rolled.png, $out/rolled-pad.png and the frames in $out/roll-sequence"

echo "A rolled capture from the simulated scanner:"
# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_chain "$out"
"$ORVA_BIN/orva-devhost" ctl plug ORVAHALVIK_A DEMOROLL1 >/dev/null
"$ORVA_BIN/orva-devhost" ctl scene DEMOROLL1 roll >/dev/null
echo "  Scene of DEMOROLL1: roll"
rc=0
"$ORVA_BIN/orva-channel-capture" --test-model DEMOROLL1 FINGER_ROLL_0500 1 "$out/rolled-halvik.png" \
  >"$out/rolled-capture.txt" 2>&1 || rc=$?
sed 's/^/  /' "$out/rolled-capture.txt"
echo "  orva-channel-capture exit code: $rc"
"$ORVA_BIN/orva-devhost" ctl unplug DEMOROLL1 >/dev/null
if [ "$demo_started_service" = 1 ]; then "$ORVA_BIN/orva-sc" stop UnifiedDeviceMonitor >/dev/null; fi
if [ -f "$out/rolled-halvik.png" ]; then
  echo "Wrote $out/rolled-halvik.png and $out/rolled-capture.txt"
else
  echo "No rolled print was saved; the steps are in $out/rolled-capture.txt"
fi

#!/usr/bin/env bash
# A rolled capture beside the flat frame of the capture step, twice: first a scripted roll of the
# simulated finger (rest, roll across the platen, lift) is exported as a frame sequence and
# replayed through the rolling step directly, as the capture worker feeds it, on glass with the
# least-error merge and on a silicone pad with the flexible merge; then a simulated HALVIK whose
# finger rolls is taken into use by orva-channel-capture, whose channel of the test model
# captures one rolled print in its rolled mode. Each merged image is saved as PNG.
set -euo pipefail
# shellcheck source=../demo-step.bash
source "$(dirname "$0")/../demo-step.bash"
out="$ORVA_DEMO_OUT/capture"
mkdir -p "$out/roll-sequence"

# Replays a scripted roll and checks the merged print; its arguments follow the PNG file's name.
replay() {
  local png=$1 rc=0
  shift
  "$ORVA_BIN/orva-roll-replay" --png "$png" "$@" 2>&1 | sed 's/^/  /' || rc=$?
  demo_ran "$rc" "orva-roll-replay $*"
  demo_picture finger "$png"
}
echo "Glass, least-error merge (sequence exported to $out/roll-sequence):"
replay "$out/rolled.png" --export "$out/roll-sequence"
echo "Silicone pad, flexible merge:"
replay "$out/rolled-pad.png" --surface pad --method flexible
demo_wrote "$out/roll-sequence"
flat="$out/halvik-frame.png"
if [ -f "$flat" ]; then echo "Flat frame of the capture step: $flat"; fi

echo "A rolled capture from the simulated scanner:"
# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_chain "$out"
demo_plug ORVAHALVIK_A DEMOROLL1
"$ORVA_BIN/orva-devhost" ctl scene DEMOROLL1 roll >/dev/null
echo "  Scene of DEMOROLL1: roll"
rc=0
"$ORVA_BIN/orva-channel-capture" --test-model DEMOROLL1 FINGER_ROLL_0500 1 "$out/rolled-halvik.png" \
  >"$out/rolled-capture.txt" 2>&1 || rc=$?
sed 's/^/  /' "$out/rolled-capture.txt"
echo "  orva-channel-capture exit code: $rc"
demo_ran "$rc" "orva-channel-capture of the rolled print"
demo_wrote "$out/rolled-capture.txt"
demo_picture finger "$out/rolled-halvik.png"

#!/usr/bin/env bash
# A rolled capture beside the flat frame of the capture step: a scripted roll of the simulated
# finger (rest, roll across the platen, lift) is exported as a frame sequence and replayed
# through the rolling step directly, as the capture worker feeds it, on glass with the
# least-error merge and on a silicone pad with the flexible merge; each merged image is saved
# as PNG. The channel's roll modes do not drive this step yet, so the scanner is left out.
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

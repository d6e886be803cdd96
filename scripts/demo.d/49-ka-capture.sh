#!/usr/bin/env bash
# A capture from a KA scanner: a simulated ORVAR7B with a finger on its platen; the device's Init
# builds its KA3 channel, and orva-channel-capture takes three flat 500 ppi finger images through
# the mode's steps (the firmware's defect correction and row scaling, the info-line removal, the
# halving and the perfect-image step) and saves the last as PNG.
set -euo pipefail
# shellcheck source=../demo-step.bash
source "$(dirname "$0")/../demo-step.bash"
out="$ORVA_DEMO_OUT/ka"
mkdir -p "$out"
# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_chain "$out"

demo_plug ORVAR7B DEMOKA01
"$ORVA_BIN/orva-devhost" ctl scene DEMOKA01 finger >/dev/null
echo "Scene of DEMOKA01 (ORVAR7B): finger"

rc=0
"$ORVA_BIN/orva-channel-capture" DEMOKA01 FINGER_FLAT_0500 3 "$out/ka3-finger.png" >"$out/capture.txt" 2>&1 || rc=$?
sed 's/^/  /' "$out/capture.txt"
echo "  orva-channel-capture exit code: $rc"
demo_ran "$rc" orva-channel-capture
demo_wrote "$out/capture.txt"
demo_picture finger "$out/ka3-finger.png"


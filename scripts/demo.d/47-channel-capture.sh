#!/usr/bin/env bash
# A capture through a channel: a simulated HALVIK with a finger on its platen, taken into use by
# orva-channel-capture with the test model's channels, which activates the channel of the flat
# 500 ppi finger mode, captures three images through the mode's steps and saves the last as PNG.
# (The HALVIK's own channel is step 51's: its finger window lies below the scene's finger.)
set -euo pipefail
# shellcheck source=../demo-step.bash
source "$(dirname "$0")/../demo-step.bash"
out="$ORVA_DEMO_OUT/channel"
mkdir -p "$out"
# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_chain "$out"

demo_plug ORVAHALVIK_A DEMOCH01
"$ORVA_BIN/orva-devhost" ctl scene DEMOCH01 finger >/dev/null
echo "Scene of DEMOCH01: finger"

rc=0
"$ORVA_BIN/orva-channel-capture" --test-model DEMOCH01 FINGER_FLAT_0500 3 "$out/halvik-finger.png" >"$out/capture.txt" 2>&1 || rc=$?
sed 's/^/  /' "$out/capture.txt"
echo "  orva-channel-capture exit code: $rc"
demo_ran "$rc" orva-channel-capture
demo_wrote "$out/capture.txt"
demo_picture finger "$out/halvik-finger.png"


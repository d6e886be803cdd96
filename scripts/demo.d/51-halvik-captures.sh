#!/usr/bin/env bash
# Captures from a simulated HALVIK A through its own channel, one orva-channel-capture run per
# image: a flat finger at 500 ppi and at 1000 ppi (the step reports that the channel has no 1000
# ppi mode), a rolled finger and a ten-print hand, each with its scene on the platen, saved as PNG
# and checked (its size and grey levels printed).
set -euo pipefail
# shellcheck source=../demo-step.bash
source "$(dirname "$0")/../demo-step.bash"
out="$ORVA_DEMO_OUT/halvik"
mkdir -p "$out"
# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_chain "$out"

serial=DEMOHV51
demo_plug ORVAHALVIK_A "$serial"

# name, scene, capture mode, images to take, and what the channel gives: a picture, or the
# refusal of a mode it does not have
captures=(
  "flat-500ppi finger FINGER_FLAT_0500 2 picture"
  "flat-1000ppi finger FINGER_FLAT_1000 2 refusal"
  "rolled roll FINGER_ROLL_0500 1 picture"
  "tenprint hand TENPRINT_0500 2 picture"
)
for entry in "${captures[@]}"; do
  read -r name scene mode count expected <<<"$entry"
  "$ORVA_BIN/orva-devhost" ctl scene "$serial" "$scene" >/dev/null
  echo "$name: scene $scene, mode $mode"
  png="$out/halvik-$name.png"
  rm -f "$png"
  rc=0
  "$ORVA_BIN/orva-channel-capture" "$serial" "$mode" "$count" "$png" >"$out/$name.txt" 2>&1 || rc=$?
  sed 's/^/  /' "$out/$name.txt"
  demo_wrote "$out/$name.txt"
  if [ "$expected" = refusal ]; then
    if [ "$rc" != 0 ] && grep -q ERR_CHANNEL_INVALID_CAPTURE_MODE "$out/$name.txt"; then
      echo "  no image: $mode is not a capture mode of this channel (its images are 500 ppi)"
    else
      demo_failed "$name: orva-channel-capture exit code $rc, not the refusal of $mode"
    fi
  else
    demo_ran "$rc" "$name: orva-channel-capture"
    demo_picture finger "$png"
  fi
done

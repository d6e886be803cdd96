#!/usr/bin/env bash
# Captures from a simulated HALVIK A through its own channel, one orva-channel-capture run per
# image: a flat finger at 500 ppi and at 1000 ppi (the step reports that the channel has no 1000
# ppi mode), a rolled finger and a ten-print hand, each with its scene on the platen, saved as PNG
# and listed with their sizes at the end.
set -euo pipefail
out="$ORVA_DEMO_OUT/halvik"
mkdir -p "$out"
# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_chain "$out"

serial=DEMOHV51
"$ORVA_BIN/orva-devhost" ctl plug ORVAHALVIK_A "$serial" >/dev/null

# name, scene, capture mode, images to take
captures=(
  "flat-500ppi finger FINGER_FLAT_0500 2"
  "flat-1000ppi finger FINGER_FLAT_1000 2"
  "rolled roll FINGER_ROLL_0500 1"
  "tenprint hand TENPRINT_0500 2"
)
saved=()
for entry in "${captures[@]}"; do
  read -r name scene mode count <<<"$entry"
  "$ORVA_BIN/orva-devhost" ctl scene "$serial" "$scene" >/dev/null
  echo "$name: scene $scene, mode $mode"
  rc=0
  "$ORVA_BIN/orva-channel-capture" "$serial" "$mode" "$count" "$out/halvik-$name.png" >"$out/$name.txt" 2>&1 || rc=$?
  sed 's/^/  /' "$out/$name.txt"
  if [ "$rc" = 0 ] && [ -f "$out/halvik-$name.png" ]; then
    saved+=("$out/halvik-$name.png")
  elif grep -q ERR_CHANNEL_INVALID_CAPTURE_MODE "$out/$name.txt"; then
    echo "  no image: $mode is not a capture mode of this channel (its images are 500 ppi)"
  else
    echo "  no image: orva-channel-capture exit code $rc"
  fi
done

"$ORVA_BIN/orva-devhost" ctl unplug "$serial" >/dev/null
if [ "$demo_started_service" = 1 ]; then "$ORVA_BIN/orva-sc" stop UnifiedDeviceMonitor >/dev/null; fi
echo "Pictures:"
for png in "${saved[@]}"; do
  # Width and height: the first two big-endian words of the PNG header chunk.
  size=$(od -An -j16 -N8 -tu1 "$png" | awk '{printf "%d x %d", $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  echo "  $png ($size pixels)"
done
echo "Wrote ${#saved[@]} PNG files and the capture reports (*.txt) in $out"

#!/usr/bin/env bash
# Raw frames from the USB transport: a simulated HALVIK and a scanner of the second USB family
# plugged into devhost, each captured by orva-capture as a sequence of four buffers (their image
# numbers printed) and as an endless capture (frames counted); a finger lies on the HALVIK's
# platen, and one HALVIK frame (the whole sensor) is saved as PNG.
# The second family gets an overflow burst on the way, which its capture loop rides out.
set -euo pipefail
# shellcheck source=../demo-step.bash
source "$(dirname "$0")/../demo-step.bash"
out="$ORVA_DEMO_OUT/capture"
mkdir -p "$out"

# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_devhost "$out/devhost.log" --verbose

path_of() {
  for _ in $(seq 1 100); do
    p=$("$ORVA_BIN/orva-devhost" ctl list | awk -v s="$1" '$1 == s { print $NF }')
    [ -n "$p" ] && { echo "$p"; return; }
    sleep 0.1
  done
}

demo_plug HALVIK_12 DEMOCAP1
demo_plug QUORL_Q4C DEMOCAP2 --product 0x0105
halvik=$(path_of DEMOCAP1)
quorl=$(path_of DEMOCAP2)
"$ORVA_BIN/orva-devhost" ctl scene DEMOCAP1 finger >/dev/null
echo "Scene of DEMOCAP1: finger"

# Prints what orva-capture printed (also written to a file) and its exit code.
capture() {
  local name=$1
  shift
  local rc=0
  "$ORVA_BIN/orva-capture" "$@" >"$out/$name.txt" 2>&1 || rc=$?
  sed 's/^/  /' "$out/$name.txt"
  echo "  orva-capture exit code: $rc"
  demo_ran "$rc" "orva-capture of $name"
  demo_wrote "$out/$name.txt"
}

echo "HALVIK ($halvik):"
capture halvik --buffers 4 --endless-frames 125 --png "$out/halvik-frame.png" "$halvik"
demo_picture finger "$out/halvik-frame.png"

echo "Second family, QUORL Q4C ($quorl), with three overflowing frames:"
"$ORVA_BIN/orva-devhost" ctl fault DEMOCAP2 overflow --skip 6 --count 3 >/dev/null
capture quorl --second-family --buffers 4 --endless-frames 60 "$quorl"


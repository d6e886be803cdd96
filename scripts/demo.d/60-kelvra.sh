#!/usr/bin/env bash
# The generic API test application: KelvraTestApp under Xvfb with the Kelvra module stand-in and
# a scenario (two devices, an acquisition of previews and a final image). The window is clicked
# through open, device list, callback registration and the acquisition, and a picture of it is
# saved once the final image shows.
set -euo pipefail
# shellcheck source=../demo-step.bash
source "$(dirname "$0")/../demo-step.bash"
# shellcheck source=../demo-display.bash
source "$(dirname "$0")/../demo-display.bash"
out="$ORVA_DEMO_OUT/kelvra"
mkdir -p "$out/home"
module="$(cd "$ORVA_BIN/../lib" && pwd)/KelvraModule.dll"
scenario="$out/scenario.txt"
cat >"$scenario" <<'SCENARIO'
# Kelvra module stand-in scenario
device KV-0001 Kelvra_Flat_S SN-20231 USB
device KV-0002 Kelvra_Roll_M SN-20477 USB
property KV-0001 DEVICE_AVAILABLE_LEDS LED_GREEN LED_RED
acquisition 8 400 500 80
SCENARIO

demo_start_display "$out" 1280x900x24 || exit 1
display=$DEMO_DISPLAY

shot="$out/kelvra-test-app.png"
echo "KelvraTestApp with $module on display $display, scenario $scenario:"
rc=0
HOME="$out/home" DISPLAY="$display" QT_QPA_PLATFORM=xcb KELVRA_STUB_SCENARIO="$scenario" \
  "$ORVA_BIN/KelvraTestAppDemo" "$module" "$shot" 400 500 || rc=$?
echo "KelvraTestApp session: exit code $rc"
demo_ran "$rc" "KelvraTestApp session"
echo "Screenshot of the window: $shot"
demo_picture image "$shot"
echo "Scenario: $scenario"
demo_wrote "$scenario"

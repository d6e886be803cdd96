#!/usr/bin/env bash
# The firmware updater: a package made from the firmware files of this step's folder (a binary
# file for the HALVIK user block and a macro file, each with its CRC-32), an unattended update of
# a simulated HALVIK through devhost and Wardmon (its standard-error text and exit code), and a
# screenshot of the updater's window under Xvfb listing the simulated scanners.
set -euo pipefail
# shellcheck source=../demo-step.bash
source "$(dirname "$0")/../demo-step.bash"
# shellcheck source=../demo-display.bash
source "$(dirname "$0")/../demo-display.bash"
out="$ORVA_DEMO_OUT/firmware"
pkg="$out/package"
mkdir -p "$pkg"
py=$demo_python
# The GUI library wants a private runtime folder of its own.
export XDG_RUNTIME_DIR="$out/xdg-runtime"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_chain "$out"

demo_plug HALVIK_12 DEMOFW01
for _ in $(seq 1 100); do
  "$ORVA_BIN/orva-list-devices" >"$out/list-before.txt" 2>&1 && grep -q 'demofw01' "$out/list-before.txt" && break
  sleep 0.1
done

# The firmware files and the package that names them with their CRC-32.
"$py" - "$pkg" <<'PY'
import sys, zlib
folder = sys.argv[1]
# The image carries its version text, as the scanner reads it back from its flash.
user = bytearray((i * 7 + (i >> 8)) & 0xFF for i in range(4096))
user[64:72] = b"V130.70\0"
user = bytes(user)
macro = b"; status register after the update\nds 5\n"
open(folder + "/user.bin", "wb").write(user)
open(folder + "/setup.mac", "wb").write(macro)
open(folder + "/update.fwu", "w").write(
    "[TOC]\nMINAPPVER=1.2\nV01=130\n\n[130]\nVERSION=130.70\n"
    "BINFILES=1\nBIN_01_FNAME=user.bin\nBIN_01_FTYPE=HALVIK_USER\nBIN_01_CRC32=%08X\n"
    "MACFILES=1\nMAC_01_FNAME=setup.mac\nMAC_01_CRC32=%08X\n" % (zlib.crc32(user), zlib.crc32(macro)))
PY
echo "Package $pkg/update.fwu:"
sed 's/^/  /' "$pkg/update.fwu"

rc=0
"$ORVA_BIN/OV_FirmwareUpdater" "/p:$pkg/update.fwu" 2>"$out/update-stderr.txt" || rc=$?
echo "Unattended update of DEMOFW01: exit code $rc; standard error:"
sed 's/^/  /' "$out/update-stderr.txt"
echo "$rc" >"$out/update-exit-code.txt"
demo_ran "$rc" "OV_FirmwareUpdater /p:update.fwu"
demo_wrote "$pkg/update.fwu" "$out/update-stderr.txt" "$out/update-exit-code.txt"
# The scanner reports the version now programmed into it.
list_rc=0
"$ORVA_BIN/orva-list-devices" >"$out/list-after.txt" 2>&1 || list_rc=$?
demo_ran "$list_rc" "orva-list-devices after the update"
echo "DEMOFW01 after the update: $(grep -m1 'firmware:' "$out/list-after.txt" | tr -s ' ')"
grep -q 'firmware: *V130.70' "$out/list-after.txt" ||
  demo_failed "the scanner does not report V130.70 after the update (list-after.txt)"
demo_wrote "$out/list-after.txt"

# The window, listing the HALVIK and a second scanner, on a virtual screen.
demo_plug MOSKEL DEMOFW02
for _ in $(seq 1 100); do
  "$ORVA_BIN/orva-list-devices" 2>/dev/null | grep -q 'demofw02' && break
  sleep 0.1
done
demo_start_display "$out" 1024x640x24 || exit 1
DISPLAY="$DEMO_DISPLAY" QT_QPA_PLATFORM=xcb "$ORVA_BIN/OV_FirmwareUpdater" >"$out/window.log" 2>&1 &
updater=$!
echo "$updater" >>"$ORVA_DEMO_PIDS"
demo_on_exit kill "$updater"
if timeout 60 xdotool search --sync --onlyvisible --pid "$updater" >/dev/null; then
  sleep 2 # the list of scanners fills in
  "$py" -c "import sys; from PIL import ImageGrab; ImageGrab.grab(xdisplay=sys.argv[1]).save(sys.argv[2])" \
    "$DEMO_DISPLAY" "$out/updater-window.png"
  demo_picture image "$out/updater-window.png"
else
  demo_failed "the updater's window did not appear (window.log: $(tail -n 3 "$out/window.log" | tr '\n' ' '))"
fi
# The window is ended by the signal (143); an updater that ended otherwise fails the step.
demo_end OV_FirmwareUpdater "$updater" 143
echo "Screenshot of the updater's window: $out/updater-window.png"

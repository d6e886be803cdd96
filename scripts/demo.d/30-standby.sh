#!/usr/bin/env bash
# The standby utility: devhost with a simulated HALVIK 2 and a MOSKEL, Wardmon as the monitor
# service, the scanners listed with their device information and versions, and the HALVIK
# switched to standby and back with HalvikStandby by its device path. The service is stopped at
# the end.
set -euo pipefail
# shellcheck source=../demo-step.bash
source "$(dirname "$0")/../demo-step.bash"
out="$ORVA_DEMO_OUT/standby"
# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_chain "$out"

demo_plug HALVIK_2 DEMOHV01
demo_plug MOSKEL DEMOMK01
list="$out/list-before.txt"
for _ in $(seq 1 100); do
  "$ORVA_BIN/orva-list-devices" >"$list" 2>&1 && grep -q 'demohv01' "$list" && grep -q 'demomk01' "$list" && break
  sleep 0.1
done
echo "Scanners:"
sed 's/^/  /' "$list"
demo_wrote "$list"
if ! grep -q 'demohv01' "$list" || ! grep -q 'demomk01' "$list"; then
  demo_failed "orva-list-devices did not list both scanners"
fi

path=$(sed -n 's/^ *path: *\(.*demohv01.*\)$/\1/p' "$list")
# A field of the HALVIK's block in a listing (the block runs from its path to the next "[").
field() {
  awk -v p="$path" -v f="$2" '
    /^\[/ { inside = 0 } index($0, p) { inside = 1 }
    inside && $1 == f ":" { sub(/^ *[a-z]+: */, ""); print; exit }' "$1"
}
power() { "$ORVA_BIN/orva-list-devices" >"$out/list-now.txt" && field "$out/list-now.txt" power; }
echo "HALVIK path: $path"
echo "HALVIK firmware: $(field "$list" firmware); revision: $(field "$list" revision)"
echo "Power before:          $(field "$list" power)"
for change in "power_off standby" "power_on on"; do
  read -r state expected <<<"$change"
  rc=0
  "$ORVA_BIN/HalvikStandby" "$path" "$state" || rc=$?
  now=$(power || true)
  echo "HalvikStandby $state: exit code $rc; power now: $now"
  demo_ran "$rc" "HalvikStandby $state"
  [ "$now" = "$expected" ] || demo_failed "after HalvikStandby $state the power is \"$now\", not \"$expected\""
done

"$ORVA_BIN/orva-sc" stop UnifiedDeviceMonitor >/dev/null
rc=0
status=$("$ORVA_BIN/orva-sc" query UnifiedDeviceMonitor) || rc=$?
demo_ran "$rc" "orva-sc query UnifiedDeviceMonitor"
echo "Service stopped: $(grep -i state <<<"$status")"

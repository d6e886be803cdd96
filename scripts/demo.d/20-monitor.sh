#!/usr/bin/env bash
# The device monitor service: Wardmon is installed with its own "/Service" switch and started
# through the service control stand-in, as an administrator would; a client process then sees
# a simulated scanner arrive and leave. Wardmon (and devhost, when this step started it) keep
# running for the steps after this one.
set -euo pipefail
out="$ORVA_DEMO_OUT/monitor"
svc="$out/service"
mkdir -p "$svc"
cp "$ORVA_BIN/Wardmon" "$svc/Wardmon"

if ! "$ORVA_BIN/orva-devhost" ctl list >/dev/null 2>&1; then
  "$ORVA_BIN/orva-devhost" >"$out/devhost.log" 2>&1 &
  echo $! >>"$ORVA_DEMO_PIDS"
  for _ in $(seq 1 100); do "$ORVA_BIN/orva-devhost" ctl list >/dev/null 2>&1 && break; sleep 0.1; done
fi

"$svc/Wardmon" /Service
echo "Installed: $(grep -E '^(name|command)=' "$ORVA_RUNTIME_DIR/services/UnifiedDeviceMonitor.conf" | tr '\n' ' ')"
"$ORVA_BIN/orva-sc" start UnifiedDeviceMonitor
pid=$("$ORVA_BIN/orva-sc" query UnifiedDeviceMonitor | sed -n 's/^PID: //p')
echo "$pid" >>"$ORVA_DEMO_PIDS"

rm -f "$out/client.txt"
"$ORVA_BIN/monitor_client_probe" "$out/client.txt" &
client=$!
for _ in $(seq 1 100); do grep -q '^connected' "$out/client.txt" 2>/dev/null && break; sleep 0.1; done
"$ORVA_BIN/orva-devhost" ctl plug HALVIK_3 DEMO0042 >/dev/null
for _ in $(seq 1 100); do grep -q 'demo0042' "$out/client.txt" 2>/dev/null && break; sleep 0.1; done
"$ORVA_BIN/orva-devhost" ctl unplug DEMO0042 >/dev/null
for _ in $(seq 1 100); do grep -q '^removal.*demo0042' "$out/client.txt" 2>/dev/null && break; sleep 0.1; done
kill "$client" 2>/dev/null || true
wait "$client" 2>/dev/null || true

echo "Service status:"
"$ORVA_BIN/orva-sc" query UnifiedDeviceMonitor | sed 's/^/  /'
echo "What a client process was told:"
sed 's/^/  /' "$out/client.txt"
echo "Service event log: $ORVA_RUNTIME_DIR/eventlog/UnifiedDeviceMonitor.log"

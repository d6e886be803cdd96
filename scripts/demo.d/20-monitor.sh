#!/usr/bin/env bash
# The device monitor service: Wardmon is installed with its own "/Service" switch and started
# through the service control stand-in, as an administrator would; a client process then sees
# a simulated scanner arrive and leave. Wardmon (and devhost, when this step started it) keep
# running for the steps after this one.
set -euo pipefail
# shellcheck source=../demo-step.bash
source "$(dirname "$0")/../demo-step.bash"
out="$ORVA_DEMO_OUT/monitor"
svc="$out/service"
mkdir -p "$svc"
cp "$ORVA_BIN/Wardmon" "$svc/Wardmon"

# shellcheck source=../demo-chain.bash
source "$(dirname "$0")/../demo-chain.bash"
demo_start_devhost "$out/devhost.log"

"$svc/Wardmon" /Service
echo "Installed: $(grep -E '^(name|command)=' "$ORVA_RUNTIME_DIR/services/UnifiedDeviceMonitor.conf" | tr '\n' ' ')"
rc=0
"$ORVA_BIN/orva-sc" start UnifiedDeviceMonitor || rc=$?
[ "$rc" = 0 ] || { demo_ran "$rc" "orva-sc start UnifiedDeviceMonitor"; exit 1; }
pid=$("$ORVA_BIN/orva-sc" query UnifiedDeviceMonitor | sed -n 's/^PID: //p')
echo "$pid" >>"$ORVA_DEMO_PIDS"

rm -f "$out/client.txt"
"$ORVA_BIN/monitor_client_probe" "$out/client.txt" &
client=$!
demo_on_exit kill "$client"
# Waits up to 30 s for a line of what the client was told; says so when it never came.
told() {
  for _ in $(seq 1 300); do grep -q "$1" "$out/client.txt" 2>/dev/null && return 0; sleep 0.1; done
  demo_failed "the client was not told: $2"
}
told '^connected' "connected"
"$ORVA_BIN/orva-devhost" ctl plug HALVIK_3 DEMO0042 >/dev/null
told '^arrival.*demo0042' "arrival of DEMO0042"
"$ORVA_BIN/orva-devhost" ctl unplug DEMO0042 >/dev/null
told '^removal.*demo0042' "removal of DEMO0042"
# The client says goodbye to the service on SIGTERM and exits 0.
demo_end monitor_client_probe "$client"

echo "Service status:"
"$ORVA_BIN/orva-sc" query UnifiedDeviceMonitor | sed 's/^/  /'
echo "What a client process was told:"
sed 's/^/  /' "$out/client.txt"
demo_wrote "$out/client.txt"
echo "Service event log: $ORVA_RUNTIME_DIR/eventlog/UnifiedDeviceMonitor.log"

# Sourced by the demo steps: starts orva-devhost (its log in $1/devhost.log) and Wardmon as the
# monitor service (installed from $1/service) unless they run already, and registers both in
# $ORVA_DEMO_PIDS. demo_started_service tells whether this call started the service.
demo_start_chain() {
  local out="$1" svc="$1/service"
  mkdir -p "$svc"
  demo_started_service=0
  if ! "$ORVA_BIN/orva-devhost" ctl list >/dev/null 2>&1; then
    "$ORVA_BIN/orva-devhost" >"$out/devhost.log" 2>&1 &
    echo $! >>"$ORVA_DEMO_PIDS"
    for _ in $(seq 1 100); do "$ORVA_BIN/orva-devhost" ctl list >/dev/null 2>&1 && break; sleep 0.1; done
  fi
  if ! "$ORVA_BIN/orva-sc" query UnifiedDeviceMonitor 2>/dev/null | grep -q RUNNING; then
    cp "$ORVA_BIN/Wardmon" "$svc/Wardmon"
    "$svc/Wardmon" /Service
    "$ORVA_BIN/orva-sc" start UnifiedDeviceMonitor >/dev/null
    local pid
    pid=$("$ORVA_BIN/orva-sc" query UnifiedDeviceMonitor | sed -n 's/^PID: //p')
    echo "$pid" >>"$ORVA_DEMO_PIDS"
    demo_started_service=1
  fi
}

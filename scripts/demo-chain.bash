# Sourced by the demo steps (after demo-step.bash).
# demo_start_chain OUT: starts orva-devhost (its log in OUT/devhost.log) and Wardmon as the monitor
# service (installed from OUT/service) unless they run already, and registers both in
# $ORVA_DEMO_PIDS. A service it started is stopped when the step ends.
# demo_plug MODEL SERIAL [OPTION...]: plugs a simulated scanner ("orva-devhost ctl plug") for the
# rest of the step: it is unplugged when the step ends, however it ends.
demo_start_devhost() {
  local log=$1
  shift
  if ! "$ORVA_BIN/orva-devhost" ctl list >/dev/null 2>&1; then
    "$ORVA_BIN/orva-devhost" "$@" >"$log" 2>&1 &
    echo $! >>"$ORVA_DEMO_PIDS"
    for _ in $(seq 1 300); do "$ORVA_BIN/orva-devhost" ctl list >/dev/null 2>&1 && return 0; sleep 0.1; done
    demo_failed "orva-devhost did not start ($log: $(tail -n 2 "$log" | tr '\n' ' '))"
    return 1
  fi
}

demo_start_chain() {
  local out="$1" svc="$1/service"
  mkdir -p "$svc"
  demo_start_devhost "$out/devhost.log"
  if ! "$ORVA_BIN/orva-sc" query UnifiedDeviceMonitor 2>/dev/null | grep -q RUNNING; then
    cp "$ORVA_BIN/Wardmon" "$svc/Wardmon"
    "$svc/Wardmon" /Service
    "$ORVA_BIN/orva-sc" start UnifiedDeviceMonitor >/dev/null
    local pid
    pid=$("$ORVA_BIN/orva-sc" query UnifiedDeviceMonitor | sed -n 's/^PID: //p')
    echo "$pid" >>"$ORVA_DEMO_PIDS"
    demo_on_exit "$ORVA_BIN/orva-sc" stop UnifiedDeviceMonitor
  fi
}

demo_plug() {
  "$ORVA_BIN/orva-devhost" ctl plug "$@" >/dev/null
  demo_on_exit "$ORVA_BIN/orva-devhost" ctl unplug "$2"
}

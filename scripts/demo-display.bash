# Sourced by the demo steps that show windows (after demo-step.bash): a display of the step's own
# (Xvfb), and on request a system tray on it (trayer), each waited for until a client really
# connects, not only until Xvfb has written its display number. A start that fails is said and
# tried again; both end with the step.
#   demo_start_display OUT GEOMETRY [tray]
# sets DEMO_DISPLAY (":N") and exports DISPLAY; when every try failed it records the failure
# (demo_failed) and returns 1. Logs: OUT/xvfb.log, OUT/trayer.log.
demo_display_tries=3

# True once an X client has connected to the display and read its description.
_demo_display_serves() {
  xdpyinfo -display "$1" >/dev/null 2>&1
}

# Waits up to 20 s for a condition while a process lives: 0 once the condition holds, 1 when the
# process ended first or the time ran out.
_demo_wait_while_alive() {
  local pid=$1
  shift
  for _ in $(seq 1 200); do
    "$@" && return 0
    kill -0 "$pid" 2>/dev/null || { "$@"; return; }
    sleep 0.1
  done
  return 1
}

# The last lines of a log on one line, for a message.
_demo_log_tail() {
  if [ -s "$1" ]; then tail -n 3 "$1" | tr '\n' ' ' | sed 's/ *$//'; else echo "empty"; fi
}

# One try; demo_display_problem says what failed.
_demo_try_display() {
  local out=$1 geometry=$2 tray=$3 xvfb trayer="" display
  rm -f "$out/display"
  # -displayfd: Xvfb takes a free display number itself and writes it once it listens.
  Xvfb -displayfd 5 -nolisten tcp -screen 0 "$geometry" 5>"$out/display" 2>"$out/xvfb.log" &
  xvfb=$!
  if ! _demo_wait_while_alive "$xvfb" test -s "$out/display"; then
    demo_display_problem="Xvfb wrote no display number (xvfb.log: $(_demo_log_tail "$out/xvfb.log"))"
    kill "$xvfb" 2>/dev/null || true
    return 1
  fi
  display=":$(head -n1 "$out/display")"
  if ! _demo_wait_while_alive "$xvfb" _demo_display_serves "$display"; then
    demo_display_problem="Xvfb wrote $display, but no X client could connect to it"
    demo_display_problem+=" (xvfb.log: $(_demo_log_tail "$out/xvfb.log"))"
    kill "$xvfb" 2>/dev/null || true
    return 1
  fi
  if [ -n "$tray" ]; then
    DISPLAY=$display trayer --edge top --align right >"$out/trayer.log" 2>&1 &
    trayer=$!
    if ! "$ORVA_BIN/plavex-tray-ready" "$display" 20000; then
      demo_display_problem="no tray host on $display (trayer.log: $(_demo_log_tail "$out/trayer.log"); the display"
      if _demo_display_serves "$display"; then demo_display_problem+=" still serves)"; else
        demo_display_problem+=" no longer serves)"; fi
      kill "$trayer" "$xvfb" 2>/dev/null || true
      return 1
    fi
  fi
  echo "$xvfb" $trayer | tr ' ' '\n' >>"$ORVA_DEMO_PIDS"
  demo_on_exit kill "$xvfb" $trayer
  DEMO_DISPLAY=$display
}

demo_start_display() {
  local out=$1 geometry=$2 tray=${3:-} try
  mkdir -p "$out"
  for try in $(seq 1 "$demo_display_tries"); do
    if _demo_try_display "$out" "$geometry" "$tray"; then
      export DISPLAY=$DEMO_DISPLAY
      return 0
    fi
    echo "Display start $try of $demo_display_tries failed: $demo_display_problem" >&2
  done
  demo_failed "no display${tray:+ with a system tray} after $demo_display_tries starts: $demo_display_problem"
  return 1
}

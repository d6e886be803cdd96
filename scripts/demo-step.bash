# Sourced first by every demo step: what the step wrote and what failed in it, for the summary
# scripts/demo prints at the end, and what it started, ended with the step.
#   demo_wrote FILE...       files the step wrote (named in the summary)
#   demo_failed TEXT...      the step fails for this reason; it goes on with what is left to do
#   demo_ran RC TEXT...      demo_failed "TEXT: exit code RC" unless RC is 0
#   demo_picture KIND FILE   demo_wrote FILE when it is a picture that is not blank, else
#                            demo_failed (KIND: finger, a finger with ridges; image, a picture of
#                            more than one grey level or colour)
#   demo_end NAME PID [RC...]  ends a program the step started in the background (SIGTERM, unless
#                            it ended by itself) and demo_failed unless it exits 0 or with one of RC
#   demo_on_exit COMMAND...  runs COMMAND when the step ends, however it ends (last added first)
# A step that recorded a failure ends with exit code 1. The records are files in
# $ORVA_DEMO_STEP_DIR, which scripts/demo gives each step.
demo_record=${ORVA_DEMO_STEP_DIR:?the steps run through scripts/demo}
demo_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
demo_python=/usr/bin/python3
[ -x "$demo_python" ] || demo_python=python3
demo_cleanups=()

demo_wrote() {
  local f
  for f in "$@"; do echo "$f" >>"$demo_record/wrote"; done
}

demo_failed() {
  echo "$*" >>"$demo_record/failed"
  echo "FAILED: $*" >&2
}

demo_ran() {
  local rc=$1
  shift
  [ "$rc" = 0 ] || demo_failed "$*: exit code $rc"
}

demo_picture() {
  local verdict
  if verdict=$("$demo_python" "$demo_scripts/demo-picture.py" "$1" "$2" 2>&1); then
    echo "  $2: $verdict"
    demo_wrote "$2"
  else
    demo_failed "$2: $verdict"
  fi
}

demo_end() {
  local name=$1 pid=$2 rc=0 ok
  shift 2
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || rc=$?
  for ok in 0 "$@"; do [ "$rc" = "$ok" ] && return 0; done
  demo_failed "$name: exit code $rc"
}

demo_on_exit() {
  demo_cleanups=("$*" "${demo_cleanups[@]}")
}

_demo_step_exit() {
  local rc=$? cleanup
  for cleanup in "${demo_cleanups[@]}"; do eval "$cleanup" >/dev/null 2>&1 || true; done
  if [ "$rc" = 0 ] && [ -s "$demo_record/failed" ]; then rc=1; fi
  exit "$rc"
}
trap _demo_step_exit EXIT

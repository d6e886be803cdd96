#!/usr/bin/env bash
# Trace records: the listener (the trace viewer's receiving end) takes the records that a program
# writes through channels configured by a "TTrace.ini" in the per-user settings folder.
set -euo pipefail
# shellcheck source=../demo-step.bash
source "$(dirname "$0")/../demo-step.bash"
out="$ORVA_DEMO_OUT/trace"
mkdir -p "$out" "$XDG_CONFIG_HOME/Velmora"

ini="$XDG_CONFIG_HOME/Velmora/TTrace.ini"
cat >"$ini" <<'INI'
[GENERAL]
HOST=.

; errors, warnings, enter/exit, information and detail of the device channel
[ORVA_Device]
FILTER=107

; OrvaDevice keeps its default mask (107); ScopeTimer shows timings
[ScopeTimer]
FILTER=128
INI
echo "TTrace.ini: $ini"

rm -f "$out/ready" "$out/records.txt"
"$ORVA_BIN/orva-trace-listen" --output "$out/records.txt" --ready-file "$out/ready" 2>"$out/listener.log" &
echo $! >>"$ORVA_DEMO_PIDS"
listener=$!
for _ in $(seq 1 300); do [ -s "$out/ready" ] && break; sleep 0.1; done
[ -s "$out/ready" ] || { demo_failed "the trace listener did not start: $(cat "$out/listener.log")"; exit 1; }

rc=0
"$ORVA_BIN/orva-trace-write" --status "$out/writer-status.txt" || rc=$?
demo_ran "$rc" orva-trace-write
# Give the listener a moment for the last datagrams, then stop it.
sleep 0.5
demo_end orva-trace-listen "$listener"

if [ -s "$out/records.txt" ]; then
  echo "Records the listener received ($(wc -l <"$out/records.txt") messages, long ones cut here):"
  cut -c1-150 "$out/records.txt"
  echo "Records: $out/records.txt"
  demo_wrote "$out/records.txt"
else
  demo_failed "the listener received no records"
fi
demo_wrote "$out/writer-status.txt"

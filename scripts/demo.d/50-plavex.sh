#!/usr/bin/env bash
# The layout server: Plavex in the tray of a display of its own, on a free port; a layout
# template from the demo's folder loaded with parameters, rendered at a scanner display's size
# and written as PNG, a touch position hit-tested; then Plavex ended through its signal.
set -euo pipefail
# shellcheck source=../demo-step.bash
source "$(dirname "$0")/../demo-step.bash"
# shellcheck source=../demo-display.bash
source "$(dirname "$0")/../demo-display.bash"
out="$ORVA_DEMO_OUT/plavex"
mkdir -p "$out"

template="$out/layout.html"
cat >"$template" <<'HTML'
<!DOCTYPE html>
<html><head><meta charset="utf-8"><style>
html, body { margin: 0; width: 800px; height: 480px; overflow: hidden; background: #101820;
  font-family: "DejaVu Sans", sans-serif; color: #f0f0f0; }
#title { position: absolute; left: 0; top: 0; width: 800px; height: 90px; background: #1d3557;
  font-size: 44px; line-height: 90px; text-align: center; }
#prompt { position: absolute; left: 40px; top: 130px; width: 720px; font-size: 34px; text-align: center; }
.button { position: absolute; top: 320px; width: 340px; height: 120px; border-radius: 16px;
  font-size: 40px; line-height: 120px; text-align: center; }
#btnCancel { left: 40px; background: #6c757d; }
#btnOk { left: 420px; background: #2a9d8f; }
</style><script>
// Load parameters come in the address's query as an object of script values.
var load = {};
try { load = Function("return " + decodeURIComponent(location.search.substring(1)))() || {}; } catch (e) {}
function setArguments(a) {
  if (a.prompt) document.getElementById("prompt").textContent = a.prompt;
  if (a.accent) document.getElementById("btnOk").style.background = a.accent;
}
window.onload = function () {
  document.getElementById("title").textContent = load.title || "Layout";
  document.getElementById("prompt").textContent = "Place " + (load.fingers || 4) + " fingers on the scanner";
};
</script></head><body>
<div id="title"></div>
<div id="prompt"></div>
<div class="button" id="btnCancel"><span>Cancel</span></div>
<div class="button" id="btnOk"><span>OK</span></div>
</body></html>
HTML
echo "Layout template: $template"

demo_start_display "$out" 1024x768x24 tray || exit 1
display=$DEMO_DISPLAY
echo "Display $display with a system tray"

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
DISPLAY=$display ORVA_DEBUG_OUTPUT=1 "$ORVA_BIN/Plavex" -p "$port" >"$out/plavex.log" 2>&1 &
plavex=$!
echo "$plavex" >>"$ORVA_DEMO_PIDS"
demo_on_exit kill "$plavex"
for _ in $(seq 1 300); do grep -q "start_accept(): 1 renderers" "$out/plavex.log" && break; sleep 0.1; done
if ! grep -q "start_accept(): 1 renderers" "$out/plavex.log"; then
  demo_failed "Plavex did not start serving (plavex.log: $(tail -n 3 "$out/plavex.log" | tr '\n' ' '))"
  exit 1
fi
echo "Plavex (pid $plavex): $(grep -m1 'listening on' "$out/plavex.log")"

png="$out/layout-480x272.png"
rc=0
"$ORVA_BIN/plavex-client" "$port" \
  load "file://$template" 5000 "title='Orva MOSKEL'" fingers=4 -- \
  render 480 272 "$png" "prompt='Press OK to start'" -- \
  hit 480 272 330 215 "prompt='Press OK to start'" 2>&1 | sed 's/^/  /' || rc=$?
demo_ran "$rc" plavex-client
echo "Rendered layout: $png"
demo_picture image "$png"

kill -TERM "$plavex"
rc=0
wait "$plavex" || rc=$?
echo "Plavex ended by SIGTERM with exit code $rc; log: $out/plavex.log"
demo_ran "$rc" "Plavex ended by SIGTERM"
demo_wrote "$template" "$out/plavex.log"

#!/usr/bin/env bash
# The demo: Quorvane against the local stand-in service (tools/livesim) with sixteen live
# rooms. Called by "./run demo" after the build as: scripts/demo.sh <build folder>
#
# The stand-in runs in strict mode (the scenario's "strict": true), as today's service does:
# it refuses unsigned queries, requests without the browser cookies and comment joins
# without the room's token, so the demo shows the program working under those rules.
#
# The program runs from its own application folder, <build>/demo-app (a copy of the
# executable and utils/), so that the demo's rooms and layout never touch the settings of
# build/bin. The first run seeds utils/config.json there with the sixteen rooms on a 4x4 grid;
# later runs keep whatever the demo's user changed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
livesim="$build/bin/livesim"
[ -x "$livesim" ] || { echo "demo: $livesim is missing (configure with -DQUORVANE_BUILD_TESTS=ON)" >&2; exit 1; }

ports="$(mktemp)"
"$livesim" --scenario "$root/tools/livesim/demo.json" >"$ports" &
sim=$!
trap 'kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; rm -f "$ports"' EXIT
for _ in $(seq 100); do
    [ "$(wc -l <"$ports")" -ge 2 ] && break
    kill -0 "$sim" 2>/dev/null || { echo "demo: livesim did not start" >&2; exit 1; }
    sleep 0.1
done
[ "$(wc -l <"$ports")" -ge 2 ] || { echo "demo: livesim printed no ports" >&2; exit 1; }
export QUORVANE_SERVICE_URL="http://127.0.0.1:$(sed -n 1p "$ports")"
export QUORVANE_DANMAKU_URL="ws://127.0.0.1:$(sed -n 2p "$ports")/sub"
echo "demo: service $QUORVANE_SERVICE_URL, live comments $QUORVANE_DANMAKU_URL"
# A login to the stand-in service stays out of the desktop's secret store. livesim plays the
# phone that confirms the QR code of "设置" → "登录".
export QUORVANE_LOGIN_STORE=file
echo "demo: to log in, open 设置 → 登录, then: curl -X POST -d '{\"action\": \"confirm\"}' $QUORVANE_SERVICE_URL/_sim/qr"

app="$build/demo-app"
mkdir -p "$app/utils"
cp -f "$build/bin/Quorvane" "$app/Quorvane"
for f in "$build/bin/utils/"*; do
    case "$(basename "$f")" in config*.json) continue ;; esac
    cp -rf "$f" "$app/utils/"
done
[ -f "$app/utils/config.json" ] || cp "$root/tools/livesim/demo-config.json" "$app/utils/config.json"

status=0
"$app/Quorvane" || status=$?
exit "$status"

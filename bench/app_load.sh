#!/usr/bin/env bash
# The whole program under load: start-up time and resident memory with no rooms, then CPU
# share and resident memory with the sixteen live rooms of the demo scenario after 60 s.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" bench/app_load.sh [build folder] [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
seconds="${2:-60}"
. "$root/bench/demo_env.sh"
demo_env_start "$build"

# No rooms.
start=$(date +%s%3N)
"$work/Quorvane" >/dev/null 2>&1 &
pid=$!
wait_log 'UI构造完毕'
ready=$(date +%s%3N)
sleep 3
echo "no rooms: launch to UI built $((ready - start)) ms, resident $(rss_mb $pid) MB after 3 s"
kill -TERM $pid; wait $pid || true

# Sixteen live rooms.
cp "$demo_config" "$work/utils/config.json"
rm -rf "$work/logs"
"$work/Quorvane" >/dev/null 2>&1 &
pid=$!
wait_log 'UI构造完毕'
sleep 10 # every player has opened its cache file
measure "16 live rooms" "$pid"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
kill -TERM $pid; wait $pid || true

#!/usr/bin/env bash
# Memory over hours: the program with the sixteen live rooms of the demo scenario (comments
# flowing), resident memory once a minute. A flat line is the goal.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" bench/soak.sh [build folder] [minutes]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
minutes="${2:-30}"
. "$root/bench/demo_env.sh"
demo_env_start "$build"

cp "$demo_config" "$work/utils/config.json"
"$work/Quorvane" >/dev/null 2>&1 &
pid=$!
wait_log 'UI构造完毕'
echo "minute resident_MB"
for minute in $(seq 0 "$minutes"); do
    [ "$minute" -gt 0 ] && sleep 60
    kill -0 $pid 2>/dev/null || { echo "the program ended"; exit 1; }
    echo "$minute $(rss_mb $pid)"
done
kill -TERM $pid; wait $pid || true

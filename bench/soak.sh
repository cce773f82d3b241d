#!/usr/bin/env bash
# Memory over hours: resident memory once a minute, with the sixteen live rooms of the demo
# scenario. A flat line is the goal; what grows beside the floor is the program's.
#   program       the program, comments flowing (the default)
#   no-comments   the program with comments off
#   floor         the floor of bench/floor.sh: sixteen downloads played by bare libVLC players
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" bench/soak.sh [build folder] [minutes] [what]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
minutes="${2:-30}"
what="${3:-program}"
case "$what" in
program | no-comments | floor) ;;
*) echo "what to soak: program, no-comments or floor" >&2; exit 2 ;;
esac
. "$root/bench/demo_env.sh"
demo_env_start "$build"

case "$what" in
program | no-comments)
    if [ "$what" = program ]; then
        cp "$demo_config" "$work/utils/config.json"
    else
        sed 's/"startWithDanmu": *true/"startWithDanmu": false/' "$demo_config" >"$work/utils/config.json"
    fi
    "$work/Quorvane" >/dev/null 2>&1 &
    pid=$!
    wait_log 'UI构造完毕'
    ;;
floor)
    floor_start
    pid=$bare
    ;;
esac
echo "minute resident_MB"
for minute in $(seq 0 "$minutes"); do
    [ "$minute" -gt 0 ] && sleep 60
    kill -0 $pid 2>/dev/null || { echo "the $what ended"; exit 1; }
    echo "$minute $(rss_mb $pid)"
done
[ "$what" = floor ] && tail -1 "$work/floor.out"
kill -TERM $pid; wait $pid || true

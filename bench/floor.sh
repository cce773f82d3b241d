#!/usr/bin/env bash
# The cost of playing against its floor, in one run: first sixteen `curl -o` downloads of the
# demo rooms' streams played by sixteen bare libVLC players (bench_floor), then the program
# with the same sixteen rooms. Each is measured over the same span after 10 s of settling;
# the ratios are the program's CPU and resident memory over the floor's. Afterwards the
# bare players must all still play: "playing: 16 of 16".
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" bench/floor.sh [build folder] [seconds]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
seconds="${2:-60}"
. "$root/bench/demo_env.sh"
demo_env_start "$build"

floor_start
sleep 10
measure "floor (16 curl + 16 bare libVLC players)" "$bare" "${curls[@]}"
floor_cpu=$result; floor_mb=$result_mb
tail -1 "$work/floor.out"
kill "$bare" "${curls[@]}"; wait "$bare" "${curls[@]}" 2>/dev/null || true

cp "$demo_config" "$work/utils/config.json"
"$work/Quorvane" >/dev/null 2>&1 &
pid=$!
wait_log 'UI构造完毕'
sleep 10
measure "program (16 demo rooms)" "$pid"
awk -v a="$result" -v b="$floor_cpu" -v c="$result_mb" -v d="$floor_mb" \
    'BEGIN {printf "program / floor: CPU %.2fx, resident memory %.2fx\n", a / b, c / d}'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
kill -TERM $pid; wait $pid || true

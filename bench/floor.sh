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

rooms=$(grep -o '"player": *\[[^]]*\]' "$demo_config" | grep -o '"[0-9]\+"' | tr -d '"')
mkdir -p "$work/floor"
curls=()
# The stream addresses without the signed requests the strict stand-in asks of API calls.
strict() { curl -s -X POST -d "{\"enabled\": $1}" "$QUORVANE_SERVICE_URL/_sim/strict" >/dev/null; }
strict false
for room in $rooms; do
    url=$(curl -s "$QUORVANE_SERVICE_URL/room/v1/Room/playUrl?cid=$room&qn=80&platform=web" |
        grep -o '"url": *"[^"]*"' | head -1 | sed 's/^"url": *"//; s/"$//')
    curl -s -o "$work/floor/$room.flv" "$url" &
    curls+=($!)
done
strict true
for room in $rooms; do
    until [ "$(stat -c %s "$work/floor/$room.flv" 2>/dev/null || echo 0)" -ge 25600 ]; do sleep 0.1; done
done
# A bare player that reaches the end of its file ends for good; a few seconds of lead keep
# every one of them playing for the whole measurement.
sleep 5
"$build/bench/bench_floor" "$work"/floor/*.flv >"$work/floor.out" 2>/dev/null &
bare=$!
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

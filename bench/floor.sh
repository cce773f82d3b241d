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
hz=$(getconf CLK_TCK)

# Sums over a list of processes; measure <label> <pid>... prints "cores MB" and a line.
measure() {
    local label=$1; shift
    sleep 10
    local t0=0 t1=0 rss=0 p s0 s1
    for p in "$@"; do t0=$((t0 + $(cpu_ticks "$p"))); done
    s0=$(date +%s%3N)
    sleep "$seconds"
    for p in "$@"; do t1=$((t1 + $(cpu_ticks "$p"))); rss=$((rss + $(rss_mb "$p"))); done
    s1=$(date +%s%3N)
    result=$(awk -v t=$((t1 - t0)) -v hz="$hz" -v ms=$((s1 - s0)) 'BEGIN {printf "%.3f", t / hz / (ms / 1000)}')
    result_mb=$rss
    echo "$label: CPU $result cores over $seconds s, resident $rss MB"
}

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
measure "floor (16 curl + 16 bare libVLC players)" "$bare" "${curls[@]}"
floor_cpu=$result; floor_mb=$result_mb
tail -1 "$work/floor.out"
kill "$bare" "${curls[@]}"; wait "$bare" "${curls[@]}" 2>/dev/null || true

cp "$demo_config" "$work/utils/config.json"
"$work/Quorvane" >/dev/null 2>&1 &
pid=$!
wait_log 'UI构造完毕'
measure "program (16 demo rooms)" "$pid"
awk -v a="$result" -v b="$floor_cpu" -v c="$result_mb" -v d="$floor_mb" \
    'BEGIN {printf "program / floor: CPU %.2fx, resident memory %.2fx\n", a / b, c / d}'
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
kill -TERM $pid; wait $pid || true

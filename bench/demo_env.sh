# Sourced by the whole-program benchmarks: a scratch application folder with the built
# program, and livesim serving the demo scenario (or another) with the program pointed at it.
#   demo_env_start <build folder> [scenario] [program configuration]
#                 sets $work (removed at exit), $demo_config (the configuration, the demo's
#                 by default) and exports the addresses
#   rss_mb <pid>, cpu_ticks <pid>, wait_log <text>
#   measure <label> <pid>...   CPU and resident memory summed over the processes for
#                              $seconds; sets $result (cores) and $result_mb and prints a line
#   floor_start [qn] [bench_floor option...]
#                 the floor of playing the configuration's rooms: sixteen `curl -o` downloads
#                 of their streams at quality qn (80 by default), in slot order, played by
#                 sixteen bare libVLC players (bench_floor); sets $bare, the players' process,
#                 and $curls, the downloads; bench_floor prints to $work/floor.out
demo_env_start() {
    local root build scenario
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    build="$1"
    scenario="${2:-$root/tools/livesim/demo.json}"
    demo_config="${3:-$root/tools/livesim/demo-config.json}"
    work="$(mktemp -d)"
    trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
    cp "$build/bin/Quorvane" "$work/"
    mkdir -p "$work/utils"
    for f in qdark.qss splash.jpg danmu.png vtb.csv; do cp "$build/bin/utils/$f" "$work/utils/"; done
    # ALSA's default device is its null device, which takes the sound and drops it, as a sound
    # card would: with no device at all libVLC would try to open one for every decoded block of
    # sound, a cost that no desktop has.
    if [ -z "${ALSA_CONFIG_PATH:-}" ] && [ -f /usr/share/alsa/alsa.conf ]; then
        echo 'pcm.!default { type null }' >"$work/asound.conf"
        export ALSA_CONFIG_PATH="/usr/share/alsa/alsa.conf:$work/asound.conf"
    fi
    export QUORVANE_VLC_ARGS="${QUORVANE_VLC_ARGS:---gl=none --gles2=none --aout=alsa}"
    "$build/bin/livesim" --scenario "$scenario" >"$work/ports" 2>/dev/null &
    until [ "$(wc -l <"$work/ports")" -ge 2 ]; do sleep 0.1; done
    export QUORVANE_SERVICE_URL="http://127.0.0.1:$(sed -n 1p "$work/ports")"
    export QUORVANE_DANMAKU_URL="ws://127.0.0.1:$(sed -n 2p "$work/ports")/sub"
    demo_build="$build"
}
rss_mb() { awk '/VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
wait_log() { until grep -q "$1" "$work"/logs/log-*.txt 2>/dev/null; do sleep 0.05; done; }
measure() {
    local label=$1 hz t0=0 t1=0 rss=0 p s0 s1
    shift
    hz=$(getconf CLK_TCK)
    for p in "$@"; do t0=$((t0 + $(cpu_ticks "$p"))); done
    s0=$(date +%s%3N)
    sleep "$seconds"
    for p in "$@"; do t1=$((t1 + $(cpu_ticks "$p"))); rss=$((rss + $(rss_mb "$p"))); done
    s1=$(date +%s%3N)
    result=$(awk -v t=$((t1 - t0)) -v hz="$hz" -v ms=$((s1 - s0)) 'BEGIN {printf "%.3f", t / hz / (ms / 1000)}')
    result_mb=$rss
    echo "$label: CPU $result cores over $seconds s, resident $rss MB"
}
floor_start() {
    local qn="${1:-80}" rooms room url files=()
    shift || true
    rooms=$(grep -o '"player": *\[[^]]*\]' "$demo_config" | grep -o '"[0-9]\+"' | tr -d '"')
    rm -rf "$work/floor"
    mkdir -p "$work/floor"
    curls=()
    # The stream addresses without the signed requests the strict stand-in asks of API calls.
    strict false
    for room in $rooms; do
        url=$(curl -s "$QUORVANE_SERVICE_URL/room/v1/Room/playUrl?cid=$room&qn=$qn&platform=web" |
            grep -o '"url": *"[^"]*"' | head -1 | sed 's/^"url": *"//; s/"$//')
        curl -s -o "$work/floor/$room.flv" "$url" &
        curls+=($!)
        files+=("$work/floor/$room.flv")
    done
    strict true
    for room in $rooms; do
        until [ "$(stat -c %s "$work/floor/$room.flv" 2>/dev/null || echo 0)" -ge 25600 ]; do sleep 0.1; done
    done
    # A bare player that reaches the end of its file ends for good; a few seconds of lead keep
    # every one of them playing.
    sleep 5
    "$demo_build/bench/bench_floor" "$@" "${files[@]}" >"$work/floor.out" 2>/dev/null &
    bare=$!
}
strict() { curl -s -X POST -d "{\"enabled\": $1}" "$QUORVANE_SERVICE_URL/_sim/strict" >/dev/null; }

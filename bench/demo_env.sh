# Sourced by the whole-program benchmarks: a scratch application folder with the built
# program, and livesim serving the demo scenario with the program pointed at it.
#   demo_env_start <build folder>   sets $work (removed at exit) and exports the addresses
#   rss_mb <pid>, cpu_ticks <pid>, wait_log <text>
demo_env_start() {
    local root build
    root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
    build="$1"
    work="$(mktemp -d)"
    trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
    cp "$build/bin/Quorvane" "$work/"
    mkdir -p "$work/utils"
    for f in qdark.qss splash.jpg danmu.png vtb.csv; do cp "$build/bin/utils/$f" "$work/utils/"; done
    export QUORVANE_VLC_ARGS="${QUORVANE_VLC_ARGS:---gl=none --gles2=none}"
    "$build/bin/livesim" --scenario "$root/tools/livesim/demo.json" >"$work/ports" 2>/dev/null &
    until [ "$(wc -l <"$work/ports")" -ge 2 ]; do sleep 0.1; done
    export QUORVANE_SERVICE_URL="http://127.0.0.1:$(sed -n 1p "$work/ports")"
    export QUORVANE_DANMAKU_URL="ws://127.0.0.1:$(sed -n 2p "$work/ports")/sub"
    demo_config="$root/tools/livesim/demo-config.json"
}
rss_mb() { awk '/VmRSS/ {printf "%.0f", $2 / 1024}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
wait_log() { until grep -q "$1" "$work"/logs/log-*.txt 2>/dev/null; do sleep 0.05; done; }

#!/usr/bin/env bash
# Start-up time: from launching the executable to the "UI构造完毕" record, median of N runs.
# Usage: bench/startup_time.sh [build folder] [runs]   (needs a display, e.g. xvfb-run -a)
set -euo pipefail
build="$(realpath "${1:-build}")"
runs="${2:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$build/bin/Quorvane" "$work/"
cp -r "$build/bin/utils" "$work/"
export QUORVANE_DANMAKU_URL=ws://127.0.0.1:9/sub
times=()
for _ in $(seq "$runs"); do
    rm -rf "$work/logs"
    start=$(date +%s%3N)
    "$work/Quorvane" >/dev/null 2>&1 &
    pid=$!
    until grep -q 'UI构造完毕' "$work"/logs/log-*.txt 2>/dev/null; do sleep 0.01; done
    stamp=$(grep -a 'UI构造完毕' "$work"/logs/log-*.txt | cut -c1-23)
    done_ms=$(( $(date -d "${stamp%,*}" +%s) * 1000 + 10#${stamp#*,} ))
    times+=($((done_ms - start)))
    kill -TERM "$pid"; wait "$pid" || true
done
sorted=($(printf '%s\n' "${times[@]}" | sort -n))
echo "runs (ms): ${times[*]}"
echo "median (ms): ${sorted[$((runs / 2))]}"

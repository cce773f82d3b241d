#!/usr/bin/env bash
# Playing sixteen real-size rooms (tools/livesim/real.json) in a grid of four rows of four,
# one run of each:
#   a  sixteen bare libVLC players (bench_floor) of `curl -o` downloads at source quality
#   b  the same at the quality that fits a cell (qn 80, 640x360)
#   c  the program (tools/livesim/real-config.json) with every slot at source quality
#   d  the program with every slot at automatic quality (-1, the stored value of 自动)
#   e  the window's answer with every slot at automatic quality: bench_mainwindow (the main
#      window in its own process with a probe of the GUI thread) through its scenes, with the
#      same rooms
#   f  the same at source quality, which overloads a small machine
# Each is measured over the same span after some seconds of settling: CPU cores and resident
# memory (as floor.sh measures them), the pictures each cell showed per second (least and
# median over the cells), the pictures lost, and the sound buffers played and lost by the one
# room with its sound on (the first slot; the bare players mute all but the first). The
# pictures and sound come from libVLC's media statistics: bench_floor prints them when asked,
# the program logs them every 5 s under QUORVANE_PLAYBACK_STATS; the window's figures are the
# difference of each player's last line before and after it.
# Usage: xvfb-run -a -s "-screen 0 1920x1080x24" bench/realsize.sh [build folder] [seconds]
#        [settling seconds] [runs, e.g. abcdef]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(realpath "${1:-$root/build}")"
seconds="${2:-60}"
settle="${3:-10}"
runs="${4:-abcdef}"
. "$root/bench/demo_env.sh"
demo_env_start "$build" "$root/tools/livesim/real.json" "$root/tools/livesim/real-config.json"

stats_lines() { cat "$@" 2>/dev/null | wc -l; }

# The pictures and sound of the window between line n0 and line n1 of the statistics lines
# in the files: for each player, its last line up to n0 against its last line up to n1, over
# the time between those two lines.
window_stats() {
    local label=$1 n0=$2 n1=$3
    shift 3
    cat "$@" 2>/dev/null | awk -v n0="$n0" -v n1="$n1" -v label="$label" '
        function seconds(clock, part) {
            split(clock, part, /[:,]/)
            return part[1] * 3600 + part[2] * 60 + part[3] + part[4] / 1000
        }
        /playback stats: / {
            id = ""; size = "?"; quality = "-"
            for (i = 1; i < NF; i++) {
                if ($i == "player") id = $(i + 1)
                else if ($i == "size") size = $(i + 1)
                else if ($i == "quality") quality = $(i + 1)
                else if ($i == "shown") shown = $(i + 1)
                else if ($i == "lost") lost = $(i + 1)
                else if ($i == "audio_played") played = $(i + 1)
                else if ($i == "audio_lost") alost = $(i + 1)
            }
            line = seconds($2) " " shown " " lost " " played " " alost
            if (NR <= n0) before[id] = line
            if (NR <= n1) { after[id] = line; sizes[id] = size; qualities[id] = quality }
        }
        END {
            n = 0; lostSum = 0; span = 0
            for (id in after) {
                if (!(id in before)) continue
                split(before[id], b, " "); split(after[id], a, " ")
                dt = a[1] - b[1]
                if (dt < 0) dt += 86400 # past midnight
                if (dt <= 0) continue
                rate[++n] = (a[2] - b[2]) / dt
                lostSum += a[3] - b[3]; span += dt
                kinds[(qualities[id] == "-" ? "" : "quality " qualities[id] " ") sizes[id]]++
                if (id == "0") sound = sprintf("%d buffers played, %d lost", a[4] - b[4], a[5] - b[5])
            }
            if (n == 0) {
                printf "%s: no playback statistics in the window\n", label
                exit
            }
            for (i = 2; i <= n; i++)
                for (j = i; j > 1 && rate[j - 1] > rate[j]; j--) { t = rate[j]; rate[j] = rate[j - 1]; rate[j - 1] = t }
            median = n % 2 ? rate[(n + 1) / 2] : (rate[n / 2] + rate[n / 2 + 1]) / 2
            streams = ""
            for (k in kinds) streams = streams (streams == "" ? "" : ", ") kinds[k] " x " k
            printf "%s: %d cells (%s)\n", label, n, streams
            printf "%s: pictures shown per cell min %.1f/s, median %.1f/s; lost %d (%.2f/s per cell)\n",
                label, rate[1], median, lostSum, lostSum / span
            printf "%s: sound of the first cell: %s\n", label, sound == "" ? "no statistics" : sound
        }'
}

# The qualities of the files that livesim sends on its open streams, counted: "16 x 10000".
served_qualities() {
    curl -s "$QUORVANE_SERVICE_URL/_sim/streams" |
        grep -o '"served_qn": *-\?[0-9]*, *"start_ms": *[0-9]*, *"id": *[0-9]*, *"open": *true' |
        sed 's/^"served_qn": *\(-\?[0-9]*\).*/\1/' | sort | uniq -c |
        awk '{printf "%s%d x %s", (NR > 1 ? ", " : ""), $1, $2} END {print ""}'
}

# Asks the bare players for their statistics and waits until all sixteen lines are there.
floor_mark() {
    local want
    want=$(($(grep -c 'playback stats:' "$work/floor.out" || true) + 16))
    kill -USR1 "$bare"
    until [ "$(grep -c 'playback stats:' "$work/floor.out" || true)" -ge $want ]; do sleep 0.05; done
}

run_floor() {
    local label=$1 qn=$2 n0 n1
    floor_start "$qn" --mute-but-first
    sleep "$settle"
    floor_mark
    n0=$(stats_lines "$work/floor.out")
    measure "$label" "$bare" "${curls[@]}"
    floor_mark
    n1=$(stats_lines "$work/floor.out")
    window_stats "$label" "$n0" "$n1" "$work/floor.out"
    echo "$label: livesim sends $(served_qualities)"
    grep 'playing:' "$work/floor.out" | tail -1
    kill "$bare" "${curls[@]}"
    wait "$bare" "${curls[@]}" 2>/dev/null || true
    rm -rf "$work/floor"
}

# The program's settings with every slot at quality $1, written to $2.
settings_at() {
    local list
    list=$(for _ in $(seq 16); do printf '%s, ' "$1"; done)
    sed "s/\"quality\": *\[[^]]*\]/\"quality\": [${list%, }]/" "$demo_config" >"$2"
}

run_program() {
    local label=$1 qn=$2 pid n0 n1
    settings_at "$qn" "$work/utils/config.json"
    rm -rf "$work/logs"
    QUORVANE_PLAYBACK_STATS=1 "$work/Quorvane" >/dev/null 2>&1 &
    pid=$!
    wait_log 'UI构造完毕'
    sleep "$settle"
    n0=$(stats_lines "$work"/logs/log-*.txt)
    measure "$label" "$pid"
    n1=$(stats_lines "$work"/logs/log-*.txt)
    window_stats "$label" "$n0" "$n1" "$work"/logs/log-*.txt
    echo "$label: livesim sends $(served_qualities)"
    kill -TERM "$pid"
    wait "$pid" || true
}

case $runs in *a*) run_floor "(a) bare players, source quality 10000" 10000 ;; esac
case $runs in *b*) run_floor "(b) bare players, quality 80" 80 ;; esac
case $runs in *c*) run_program "(c) program, source quality 10000" 10000 ;; esac
case $runs in *d*) run_program "(d) program, automatic quality -1" -1 ;; esac
run_window() {
    local label=$1 qn=$2
    settings_at "$qn" "$work/window-config.json"
    echo "$label:"
    "$build/bench/bench_mainwindow" "$root/tools/livesim/real.json" "$work/window-config.json" 2>/dev/null |
        grep 'longest GUI block'
}
case $runs in *e*) run_window "(e) the window's answer, automatic quality -1" -1 ;; esac
case $runs in *f*) run_window "(f) the window's answer, source quality 10000" 10000 ;; esac
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"

#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What playing costs and how evenly it shows, measured on the command itself (make bench runs it
# after the benchmark binary, whose BM_RealTimeMinute and seek figures complete these):
#   - CPU of `mazepart --headless --clock real`, main thread, over 30 s;
#   - CPU of the window under a virtual X server (Xvfb, whatever renderer SDL picks there),
#     playing with each scaler and paused: its own threads apart from those of Mesa's software
#     rasteriser (llvmpipe), which draws there what a GPU would;
#   - the interval between presents and the age of each frame shown, vsync on and off, and the
#     picture's offset from the sound (the frame's age less the delay the sound waits for it; the
#     sound's own offset from the timeline is BM_RealTimeMinute's, as SDL's dummy device used
#     here keeps no exact rate);
#   - the same at the rates 1/2 and 2, with the emulated time played a wall second;
#   - a scrub of the seek bar: from the pointer's move to the cached frame presented.
# Usage: player_bench.sh MAZEPART
set -euo pipefail

mazepart=${1:?usage: $0 MAZEPART}
HEADLESS_SECONDS=30
WINDOW_SECONDS=20
PAUSED_SECONDS=10
SETTLE_SECONDS=3  # start-up left out of every figure

tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$tmp"
}
trap cleanup EXIT

ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "$1"; }  # utime + stime of a /proc stat file

# Mesa's software rasteriser's threads, by name: the GPU's work where there is none.
RASTERISER_THREAD='^llvmpipe'

# cpu_split PID SECONDS: percent of one core over the interval in the process's own threads,
# then in the rasteriser's.
cpu_split() {
    local pid=$1 seconds=$2 t0 t1
    split_ticks() {
        local own=0 raster=0 task ticks
        for task in /proc/"$pid"/task/*; do
            ticks=$(cpu_ticks "$task/stat" 2>/dev/null) || continue
            if grep -Eq "$RASTERISER_THREAD" "$task/comm" 2>/dev/null; then
                raster=$((raster + ticks))
            else
                own=$((own + ticks))
            fi
        done
        echo "$own $raster"
    }
    local before after
    before=$(split_ticks)
    t0=$(date +%s.%N)
    sleep "$seconds"
    after=$(split_ticks)
    t1=$(date +%s.%N)
    awk -v b="$before" -v a="$after" -v t0="$t0" -v t1="$t1" -v hz="$ticks" 'BEGIN {
        split(b, x, " "); split(a, y, " "); span = (t1 - t0) * hz / 100
        printf "%.1f %.1f", (y[1] - x[1]) / span, (y[2] - x[2]) / span }'
}

# cpu PID SECONDS STAT_FILE: percent of one core over the interval.
cpu() {
    local pid=$1 seconds=$2 stat=$3 before after t0 t1
    before=$(cpu_ticks "$stat")
    t0=$(date +%s.%N)
    sleep "$seconds"
    after=$(cpu_ticks "$stat")
    t1=$(date +%s.%N)
    awk -v b="$before" -v a="$after" -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
        'BEGIN { printf "%.1f", (a - b) / hz / (t1 - t0) * 100 }'
}

stop() {
    kill -TERM "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

echo "== player: CPU and presentation (bench/player_bench.sh) =="

# --- headless, real clock ---
"$mazepart" --headless --clock real --seed 1 >/dev/null 2>&1 &
pid=$!
pids+=("$pid")
sleep $SETTLE_SECONDS
headless=$(cpu "$pid" $HEADLESS_SECONDS "/proc/$pid/task/$pid/stat")
stop "$pid"
echo "headless --clock real: main thread ${headless}% of one core over ${HEADLESS_SECONDS} s (target: at most 3%)"

if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
    echo "window figures skipped: Xvfb and xdotool are needed"
    exit 0
fi

exec 3>"$tmp/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
pids+=("$!")
exec 3>&-
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$tmp/display")"
# A device that takes the sound at its own pace, with no sound server needed.
export SDL_AUDIODRIVER=dummy

# spread LOG: the present intervals and frame ages after the settling time, and the sound
# against the picture.
spread() {
    awk -v settle=$((SETTLE_SECONDS * 1000)) '
        function stats(name, v, n,    i, j, t, sum, sq, mean) {
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
            for (i = 1; i <= n; i++) { sum += v[i]; sq += v[i] * v[i] }
            mean = sum / n
            printf "  %-22s mean %6.2f  sd %5.2f  min %6.2f  p5 %6.2f  median %6.2f  p95 %6.2f  max %6.2f ms (%d)\n",
                name, mean, sqrt(sq / n - mean * mean), v[1], v[int(n * 0.05) + 1],
                v[int(n * 0.5) + 1], v[int(n * 0.95) + 1], v[n], n
        }
        /^# sound/ { delay = $NF; next }
        /^#/ { next }
        $1 >= settle { interval[++n] = $2; if ($3 != "-") age[++m] = $3 }
        END {
            stats("present interval", interval, n)
            for (i = 1; i <= m; i++) late[i] = age[i] - delay
            stats("frame age", age, m)
            if (delay != "") {
                printf "  the sound waits %.2f ms for the picture (the frames%s average age)\n", delay, "\047"
                stats("picture after sound", late, m)
            }
        }' "$1"
}

# window NAME TARGET ARGS...: CPU while playing, then the presentation's spread.
window() {
    local name=$1 target=$2
    shift 2
    "$mazepart" --seed 1 --scale 3 --present-log "$tmp/$name.log" "$@" >"$tmp/$name.out" 2>&1 &
    pid=$!
    pids+=("$pid")
    sleep $SETTLE_SECONDS
    local playing
    playing=($(cpu_split "$pid" $WINDOW_SECONDS))
    stop "$pid"
    echo "window playing, $name: ${playing[0]}% of one core in its own threads (target: at most" \
        "${target}%), ${playing[1]}% in Mesa's software rasteriser, over ${WINDOW_SECONDS} s"
    spread "$tmp/$name.log"
}

window "sharp, vsync on" 15
window "sharp, vsync off" 15 --vsync off
window "crt, vsync on" 25 --scaler crt
window "nearest, vsync on" 15 --scaler nearest

# played LOG: emulated seconds a wall second, from the refreshes presented (mode 13h).
played() {
    awk -v settle=$((SETTLE_SECONDS * 1000)) '!/^#/ && NF >= 5 && $1 >= settle {
            if (!n++) { t0 = $1; f0 = $4 } t1 = $1; f1 = $4 }
        END { printf "%.4f", (f1 - f0) / (25175000 / (800 * 449)) / ((t1 - t0) / 1000) }' "$1"
}

for rate in 0.5 2; do
    window "sharp, rate $rate" 15 --rate $rate
    echo "  rate $rate: $(played "$tmp/sharp, rate $rate.log") emulated seconds a wall second"
done

# --- a scrub: the pointer dragged along the seek bar of a paused window ---
"$mazepart" --seed 1 --scale 3 --at 25:0 --pause-at 25:0 --present-log "$tmp/scrub.log" \
    >/dev/null 2>&1 &
pid=$!
pids+=("$pid")
id=$(timeout 20 xdotool search --sync --name 'mazepart .*paused' | head -1)
sleep 2  # the cache is built
xdotool mousemove --window "$id" 20 705
sleep 0.1
xdotool mousemove --window "$id" 21 705
xdotool mousedown 1
for x in $(seq 30 8 940) $(seq 940 -8 30); do
    xdotool mousemove --window "$id" "$x" 705
    sleep 0.03
done
xdotool mouseup 1
sleep 0.5
stop "$pid"
awk '/^# cached/ { v[++n] = $4 }
    END {
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        for (i = 1; i <= n; i++) sum += v[i]
        if (n) printf "scrub, pointer move to the cached frame presented: mean %.2f, median %.2f, p95 %.2f, max %.2f ms over %d frames (target: at most a display refresh, 16.7 ms)\n", sum / n, v[int(n * 0.5) + 1], v[int(n * 0.95) + 1], v[n], n
        else print "scrub: no cached frame was presented"
    }' "$tmp/scrub.log"

"$mazepart" --seed 1 --scale 3 --at 25:0 --pause-at 25:0 >/dev/null 2>&1 &
pid=$!
pids+=("$pid")
timeout 20 xdotool search --sync --name 'mazepart .*paused' >/dev/null
sleep 1
paused=$(cpu "$pid" $PAUSED_SECONDS "/proc/$pid/stat")
stop "$pid"
echo "window paused: ${paused}% of one core, all threads, over ${PAUSED_SECONDS} s (target: at most 2%)"

# SPDX-License-Identifier: MIT
# Sourced by the window tests: a scratch directory, a virtual X server, screenshots of a window
# and their comparison with a headless run's dump. Expects `fail` to be callable after sourcing.

# require TOOL... : exits 77 (skipped) when one is missing.
require() {
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "SKIP: $tool is not installed (tools/install-deps.sh installs it)"
            exit 77
        fi
    done
}

tmp=$(mktemp -d)
xvfb_pid=""
part_pid=""
keep=${keep:-}
cleanup() {
    [ -n "$part_pid" ] && kill "$part_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    if [ -n "$keep" ]; then mkdir -p "$keep" && cp "$tmp"/*.png "$tmp"/*.log "$keep"/ 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR

# A headless run's dump at ORDER:ROW as decimal bytes in $tmp/ref.txt (PNG and dump in $tmp/ref).
reference() {
    local mazepart=$1 seed=$2 order=$3 row=$4
    "$mazepart" --headless --clock virtual --seed "$seed" --snapshot-at "$order:$row" \
        --esc-at "$order:$((row + 1))" --out "$tmp/ref" >"$tmp/ref.log" 2>&1 ||
        fail "headless reference run: $(tail -1 "$tmp/ref.log")"
    local dump
    dump=$(ls "$tmp"/ref/*.dump 2>/dev/null | head -1)
    [ -n "$dump" ] || fail "the headless run wrote no dump"
    od -An -tu1 -v "$dump" >"$tmp/ref.txt"
}

# A virtual X server on a free display, 1280x1024 or the size given; sets DISPLAY.
start_xvfb() {
    exec 3>"$tmp/display"
    Xvfb -displayfd 3 -screen 0 "${1:-1280x1024}x24" -nolisten tcp >"$tmp/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
    [ -s "$tmp/display" ] || fail "Xvfb did not start: $(tail -1 "$tmp/xvfb.log")"
    export DISPLAY=":$(head -1 "$tmp/display")"
}

# Compares the screenshot's picture area, sampled back to 320x200 at each pixel's centre, with
# the reference run's pixels through its DAC. Region "all" or "frame" (the maze's frame less the
# two count fields). Prints the number of differing pixels and the first few.
compare() {
    local shot=$1 crop=$2 region=$3
    convert "$shot" -crop "$crop" +repage -sample '320x200!' -depth 8 rgb:- |
        od -An -tu1 -v >"$tmp/shot.txt"
    awk -v region="$region" '
        function dac8(c) { return c * 4 + int(c / 16) }
        function inFrame(x, y) {
            if (x > 251) return 0
            if (y >= 10 && y <= 178 && x >= 2 && x <= 249) return 0   # floor
            if (y >= 179 && y <= 197 && x >= 2 && x <= 193) return 0  # floor
            if (x >= 214 && y >= 186 && y <= 198) return 0            # the counts
            return 1
        }
        FNR == 1 { file++ }
        file == 1 { for (i = 1; i <= NF; i++) ref[n++] = $i; next }
        { for (i = 1; i <= NF; i++) shot[m++] = $i }
        END {
            bad = 0
            for (y = 0; y < 200; y++) for (x = 0; x < 320; x++) {
                if (region == "frame" && !inFrame(x, y)) continue
                p = y * 320 + x; c = ref[p]
                r = dac8(ref[65536 + c * 3]); g = dac8(ref[65537 + c * 3]); b = dac8(ref[65538 + c * 3])
                if (shot[p * 3] != r || shot[p * 3 + 1] != g || shot[p * 3 + 2] != b) {
                    if (bad < 5) printf "(%d,%d) shows %d,%d,%d, expected %d,%d,%d (index %d); ",
                        x, y, shot[p * 3], shot[p * 3 + 1], shot[p * 3 + 2], r, g, b, c
                    bad++
                }
            }
            print bad
        }' "$tmp/ref.txt" "$tmp/shot.txt"
}

# waitfor TITLE_REGEX: the window id once its title matches (the title tells a paused position);
# the program's log is $tmp/part.log.
waitfor() {
    timeout 20 xdotool search --sync --name "$1" | head -1 ||
        fail "no window titled '$1': $(tail -1 "$tmp/part.log")"
}

# keys KEY...: xdotool's key names, one at a time to the window $id.
keys() {
    for key in "$@"; do
        xdotool key --window "$id" "$key"
        sleep 0.05
    done
}

size() { identify -format '%wx%h' "$1"; }

# screenshot WINDOW_ID FILE
screenshot() {
    timeout 10 xwd -silent -id "$1" >"$tmp/shot.xwd" 2>/dev/null &&
        convert "xwd:$tmp/shot.xwd" "$2" 2>/dev/null
}

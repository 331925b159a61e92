#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Figures of the web page (make bench-web), in each browser engine (tests/web/engines.py): what
it downloads; the whole virtual run in the browser as a multiple of real time beside the native
program's (runs taken in turns, so that both see the same load on the computer) and page load to
first picture; the player's seeks (from the command to the target's picture on the canvas) beside
the native ones; with
sound into a PulseAudio null sink, gesture to first picture, how close picture and sound stay on
the real clock (through pauses and seeks too), how far the sound on the sink is from where the
page says it is heard, and what the browser costs while paused; the seek bar's cache, scrub, step
back and rates (web_timeline_figures.py); in Chromium, what each scaler costs a display refresh
while playing. The page comes from a static server on 127.0.0.1, every
load from a fresh folder, so that none finds the last in the cache (and no service worker keeps
the page)."""

import argparse
import gzip
import os
import re
import statistics
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import engines  # noqa: E402
import pulse  # noqa: E402
import server  # noqa: E402
from pagetools import FRAME, STATUS, STRETCH_HEARD_MS, click_element  # noqa: E402
from web_timeline_figures import print_timeline_figures  # noqa: E402

VIEWPORT = (1600, 1300)
RUNS = 5
SYNC_SECONDS = 8
SEEKS = 5  # of each kind
# The seeks the native benchmark times, as (name, from, command, target): each from a picture
# paused at `from`, the command given and timed until the target's picture is on the canvas. The
# worst cases run the whole part again, from power-on (back) or from the start (forward).
SEEK_CASES = [
    ("next order", (25, 10), ("nextOrder",), (26, 0)),
    ("this order's start", (27, 32), ("previousOrder",), (27, 0)),
    ("previous order", (27, 2), ("previousOrder",), (26, 0)),
    ("the start", (31, 40), ("start",), (22, 0)),
    ("back to the loop's end", (31, 20), ("seek", 31, 0), (31, 0)),
    ("back to the end of the run", (31, 62), ("seek", 31, 60), (31, 60)),
    ("forward to the end of the run", (22, 0), ("seek", 31, 60), (31, 60)),
]
# The native benchmark (bench/bench_player.cpp) of each of those seeks.
NATIVE_SEEKS = {
    "next order": "BM_SeekNextOrder",
    "this order's start": "BM_SeekThisOrdersStart",
    "previous order": "BM_SeekPreviousOrder",
    "the start": "BM_SeekStart",
    "back to the loop's end": "seekTo/BackToTheLoopsEnd",
    "back to the end of the run": "seekTo/BackToTheEndOfTheRun",
    "forward to the end of the run": "seekTo/ForwardToTheEndOfTheRun",
}
UNIT_MS = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
# Real-clock play with sound, with a pause and seeks both ways on the way.
SYNC_SCRIPT = [("nextOrder",), ("togglePause",), ("togglePause",), ("previousOrder",), ("start",)]
SYNC_STEP_SECONDS = 1.5
SOUND_FROM = "22:16"  # where the music sounds from its first frame: its start is heard on the sink
PAUSE_AT = "22:20"
PAUSED_SETTLE_S = 5  # into a pause (Chromium keeps its output a few seconds) ...
PAUSED_CPU_S = 10  # ... the browser's CPU over this long
# Each scaler playing on the worker's clock, at the picture sizes of these viewports (960x720 and
# 1600x1200), over this many display refreshes.
PICTURE_VIEWPORTS = [(960, 800), (1600, 1300)]
SCALERS = ["sharp", "nearest", "crt"]
REFRESHES = 180
# Headless Chromium draws WebGL2 in software, where the page takes the 2D canvas; named a GPU's,
# its renderer lets the shaders be measured there too (as the browser tests do).
AS_IF_WITH_A_GPU = (
    "const getParameter = WebGL2RenderingContext.prototype.getParameter;"
    " WebGL2RenderingContext.prototype.getParameter = function (name) {"
    " return name === 0x9246 ? 'a GPU' : getParameter.call(this, name); };"
)
REFRESH_INTERVALS = (
    "new Promise((resolve) => { const times = [];"
    " const tick = (t) => { times.push(t); if (times.length > %d)"
    " resolve(times.slice(1).map((t, i) => t - times[i])); else requestAnimationFrame(tick); };"
    " requestAnimationFrame(tick); })" % REFRESHES
)


def download_sizes(folder):
    rows = []
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        rows.append((name, len(data), len(gzip.compress(data, 9))))
    return rows


def native_bench(bench, pattern):
    """The native benchmark's text output for the benchmarks matching `pattern`."""
    return subprocess.run(
        [bench, "--benchmark_filter=" + pattern], capture_output=True, text=True, check=True
    ).stdout


def native_whole_run(bench):
    """The native whole virtual run, emulated seconds per wall second (BM_WholeRun)."""
    out = native_bench(bench, "^BM_WholeRun/min_time")
    return float(re.search(r"BM_WholeRun/\S+: ([0-9.]+) emulated seconds per wall second", out)[1])


def native_seeks(bench):
    """The native seeks' mean latencies, ms, by the page's names for them."""
    out = native_bench(bench, "^(BM_Seek|seekTo/)")
    times = {}
    for name, number, unit in re.findall(r"^(BM_Seek\w+|seekTo/\w+)/\S+\s+([0-9.]+) (ns|us|ms|s)\s",
                                         out, re.M):
        times[name] = float(number) * UNIT_MS[unit]
    return {page: times.get(native) for page, native in NATIVE_SEEKS.items()}


# The page's whole virtual run and the native one, in turns.
def virtual_runs(browser, page_server, bench):
    multiples, first_frames, native = [], [], []
    for _ in range(RUNS):
        native.append(native_whole_run(bench))
        browser.open(page_server.page_url("?clock=virtual&seed=1"))
        browser.wait_for("%s && %s.end" % (STATUS, STATUS), 120, "the run's end")
        status = browser.evaluate(STATUS)
        multiples.append(status["end"]["emulatedMs"] / status["end"]["wallMs"])
        first_frames.append(status["firstFrameMs"])
    return multiples, first_frames, native


def wait_paused_at(browser, position, timeout=30):
    browser.wait_for(
        "%s && %s.paused && %s.order === %d && %s.row === %d"
        % (STATUS, STATUS, FRAME, position[0], FRAME, position[1]),
        timeout,
        "the picture paused at %d:%d" % position,
    )


def control(browser, command):
    """Gives the player `command`; the page time it went out."""
    arguments = ", ".join(repr(a) for a in command)
    return browser.evaluate("window.mazepartControl(%s)" % arguments)


def seek_latencies(browser, page_server):
    """Milliseconds from each seek command to its target's picture on the canvas, by case."""
    latencies = {}
    for name, start, command, target in SEEK_CASES:
        at = "%d:%d" % start
        browser.open(page_server.page_url("?seed=1&sound=0&at=%s&pause=%s" % (at, at)))
        wait_paused_at(browser, start)
        times = []
        for _ in range(SEEKS):
            sent = control(browser, command)
            wait_paused_at(browser, target)
            times.append(browser.evaluate(FRAME + ".shownMs") - sent)
            control(browser, ("seek",) + start)
            wait_paused_at(browser, start)
        latencies[name] = times
    return latencies


def start_with_sound(browser, page_server, query):
    browser.open(page_server.page_url(query))
    browser.wait_for("%s && %s.state === 'waiting'" % (STATUS, STATUS), 30, "the start button")
    click_element(browser, "start")
    browser.wait_for("%s.firstFrameMs !== null" % STATUS, 10, "the first picture")


def sound_run(browser, page_server, monitor):
    """The status after SYNC_SECONDS of play with sound, and the sound's start on the sink
    against where the page says it is heard (ms, None when not heard)."""
    start_with_sound(browser, page_server, "?seed=1&at=" + SOUND_FROM)
    browser.wait_for("%s.sound === 'on' && %s.soundStretch && %s.soundStretch.playing"
                     % ((STATUS,) * 3), 10, "the sound")
    heard_ms = browser.evaluate(STRETCH_HEARD_MS)
    time.sleep(SYNC_SECONDS)
    onset = monitor.onset_near(heard_ms, 1000) if heard_ms else None
    return browser.evaluate(STATUS), None if onset is None else onset - heard_ms


def sound_run_with_seeks(browser, page_server):
    start_with_sound(browser, page_server, "?seed=1")
    for command in SYNC_SCRIPT:
        time.sleep(SYNC_STEP_SECONDS)
        control(browser, command)
    time.sleep(SYNC_STEP_SECONDS)
    return browser.evaluate(STATUS)


def paused_cpu(browser, page_server, query):
    """The browser's share of a core while the page holds a pause (with or without sound)."""
    browser.open(page_server.page_url(query))
    browser.wait_for("%s && (%s.state === 'waiting' || %s.state === 'running')"
                     % ((STATUS,) * 3), 30, "the page")
    if browser.evaluate(STATUS + ".state") == "waiting":
        click_element(browser, "start")
    order, row = (int(n) for n in PAUSE_AT.split(":"))
    wait_paused_at(browser, (order, row))
    time.sleep(PAUSED_SETTLE_S)
    cpu = browser.cpu_seconds()
    time.sleep(PAUSED_CPU_S)
    return (browser.cpu_seconds() - cpu) / PAUSED_CPU_S


def sync_line(what, status):
    sync = status["sync"]
    return (
        "%s: over %d display refreshes %.1f ms apart on average, %d ms or less for 95%%,"
        " %.1f ms at most; %d sound frames of silence"
        % (
            what,
            sync["refreshes"],
            sync["sumMs"] / max(sync["refreshes"], 1),
            percentile(sync["histogram"], 0.95),
            sync["maxMs"],
            status["underrunFrames"],
        )
    )


def percentile(histogram, share):
    total = sum(histogram)
    seen = 0
    for bin_ms, count in enumerate(histogram):
        seen += count
        if seen >= share * total:
            return bin_ms + 1
    return len(histogram)


def main_thread_ms(browser):
    metrics = browser.command("Performance.getMetrics")["metrics"]
    return 1000 * next(m["value"] for m in metrics if m["name"] == "TaskDuration")


def picture_costs(browser, page_server, scalers, scripts=()):
    """Per viewport and scaler: the display refreshes' intervals (ms, sorted) and the page's main
    thread's busy time per refresh (ms). Chromium (its DevTools protocol's metrics)."""
    browser.command("Performance.enable")
    costs = []
    for viewport in PICTURE_VIEWPORTS:
        browser.resize(*viewport)
        for scaler in scalers:
            query = "?seed=1&sound=0" + ("&scaler=" + scaler if scaler else "")
            browser.open(page_server.page_url(query, scripts))
            browser.wait_for(
                "%s && %s.lastFrame && %s.row >= 16" % (STATUS, STATUS, FRAME), 30, "play"
            )
            busy = main_thread_ms(browser)
            intervals = sorted(browser.evaluate(REFRESH_INTERVALS, timeout=60))
            busy = (main_thread_ms(browser) - busy) / len(intervals)
            size = browser.evaluate(
                "(() => { const c = document.getElementById('screen');"
                " const r = c.getBoundingClientRect(); const box = r.width + 'x' + r.height;"
                " const drawn = c.width + 'x' + c.height;"
                " return drawn === box ? box : box + ' (canvas ' + drawn + ')'; })()"
            )
            drawn = browser.evaluate("%s.scaler" % STATUS)
            drawn = drawn or {"context": "CSS", "drawing": "nearest"}  # before the scalers
            what = "%s (%s)" % (drawn["drawing"], drawn["context"])
            if drawn.get("asked", drawn["drawing"]) != drawn["drawing"]:
                what = "%s as %s" % (drawn["asked"], what)
            costs.append((size, what, intervals, busy))
    browser.resize(*VIEWPORT)
    return costs


def print_picture_costs(costs):
    print(
        "| picture | scaler (canvas) | display refresh: median, 95%%, worst ms (%d) |"
        " main thread per refresh |" % REFRESHES
    )
    print("| --- | --- | --- | --- |")
    for size, scaler, intervals, busy in costs:
        print(
            "| %s | %s | %.1f, %.1f, %.1f | %.2f ms |"
            % (
                size,
                scaler,
                statistics.median(intervals),
                intervals[int(len(intervals) * 0.95)],
                intervals[-1],
                busy,
            )
        )


def scaler_costs(browser, args, page_server):
    """What each scaler costs a display refresh, printed (Chromium only)."""
    if os.path.exists(os.path.join(args.web, "scaler.js")):
        costs = picture_costs(browser, page_server, SCALERS)
        costs += picture_costs(browser, page_server, SCALERS, [AS_IF_WITH_A_GPU])
    else:  # a page of before the scalers: nearest by CSS
        costs = picture_costs(browser, page_server, [None])
    print_picture_costs(costs)
    print()


def measure(engine, args, page_server, sound):
    """Every figure in one browser of `engine`, printed as it comes; a figure the page cannot give
    (a browser that stops answering) is said, and the browser started afresh for the next."""
    sound.start()
    state = {"browser": None}

    def browser():
        if state["browser"] is None:
            state["browser"] = engines.launch(engine, *VIEWPORT, os.devnull,
                                              env=sound.environment())
        return state["browser"]

    def figure(what, measuring):
        try:
            measuring(browser())
        except engines.BrowserError as error:
            print("%s: not measured: %s" % (what, error))
            state["browser"].close()
            state["browser"] = None

    try:
        print("## %s: %s" % (engine, browser().version))
        if engine == "chromium":
            figure("the scalers", lambda b: scaler_costs(b, args, page_server))
        if args.pictures_only:
            return
        figure("the virtual run", lambda b: print_virtual_runs(
            *virtual_runs(b, page_server, args.native_bench)))
        figure("paused", lambda b: print_paused_cpu(b, page_server))
        figure("with sound", lambda b: print_sound_run(b, page_server, sound))
        figure("through a pause and seeks", lambda b: print(sync_line(
            "the same through a pause and seeks both ways", sound_run_with_seeks(b, page_server))))
        if not args.no_seeks:
            figure("the seeks", lambda b: print_seeks(seek_latencies(b, page_server),
                                                      native_seeks(args.native_bench)))
        figure("the seek bar", lambda b: print_timeline_figures(b, page_server, engine, sync_line))
        print()
    except engines.EngineMissing as missing:
        print("## %s: not measured: %s\n" % (engine, missing))
    finally:
        if state["browser"]:
            state["browser"].close()
        sound.stop()


def print_virtual_runs(multiples, first_frames, native):
    page_x, native_x = statistics.median(multiples), statistics.median(native)
    print(
        "whole virtual run, seed 1, %d runs each, in turns: the page %.0fx real time (median; %.0fx"
        " to %.0fx), native %.0fx (%.0fx to %.0fx): the page at %.2f of native speed"
        % (RUNS, page_x, min(multiples), max(multiples), native_x, min(native), max(native),
           page_x / native_x)
    )
    print(
        "page load to first picture, virtual clock (no gesture): %.0f ms (median; %.0f to %.0f)"
        % (statistics.median(first_frames), min(first_frames), max(first_frames))
    )


def print_paused_cpu(browser, page_server):
    with_sound = paused_cpu(browser, page_server, "?seed=1&pause=" + PAUSE_AT)
    silent = paused_cpu(browser, page_server, "?seed=1&sound=0&pause=" + PAUSE_AT)
    print(
        "paused, the browser's processes: %.1f%% of a core with sound, %.1f%% silent"
        % (100 * with_sound, 100 * silent)
    )


def print_sound_run(browser, page_server, sound):
    monitor = sound.monitor()
    try:
        status, heard_offset = sound_run(browser, page_server, monitor)
    finally:
        monitor.close()
    print(
        "page load to start button: %.0f ms; gesture to first picture, with the sound's start:"
        " %.0f ms%s"
        % (status["readyMs"], status["firstFrameMs"] - status["gestureMs"],
           " (it came late, and joined the silent part)" if status.get("soundJoined") else "")
    )
    print(sync_line("picture and sound, real clock", status))
    print(
        "the sound on the null sink against the page's account of it: %s; the output's latency"
        " taken as %.0f ms (the browser says %s)"
        % ("not heard" if heard_offset is None else "%+.0f ms" % heard_offset,
           status.get("latencyMs") or 0, status.get("reportedLatencyMs"))
    )


def print_seeks(latencies, native_seek_ms):
    print(
        "| seek (command to the target's picture), %d each | median ms | worst ms | native ms"
        " | page / native |" % SEEKS
    )
    print("| --- | --- | --- | --- | --- |")
    for name, times in latencies.items():
        native_ms = native_seek_ms.get(name)
        page_ms = statistics.median(times)
        print(
            "| %s | %.1f | %.1f | %s | %s |"
            % (name, page_ms, max(times), "%.2f" % native_ms if native_ms else "-",
               "%.1f" % (page_ms / native_ms) if native_ms else "-")
        )


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--web", required=True, help="the page's folder (build/web)")
    parser.add_argument("--engines", default="all",
                        help="a comma-separated list of %s, or all (default)" % engines.ALL)
    parser.add_argument("--no-seeks", action="store_true", help="leave the seek latencies out")
    parser.add_argument("--native-bench", help="the native mazepart_bench (all but --pictures-only)")
    parser.add_argument(
        "--pictures-only", action="store_true", help="only what the scalers cost a refresh"
    )
    args = parser.parse_args()
    if not args.pictures_only and not args.native_bench:
        parser.error("--native-bench is needed for the whole runs and the seeks")
    try:
        chosen = engines.names(args.engines)
    except ValueError as error:
        parser.error(str(error))

    sizes = download_sizes(args.web)
    print("| file | bytes | gzip -9 |")
    print("| --- | --- | --- |")
    for name, raw, packed in sizes:
        print("| %s | %d | %d |" % (name, raw, packed))
    print("| all | %d | %d |" % (sum(r for _, r, _ in sizes), sum(p for _, _, p in sizes)))
    print()
    page_server = server.StaticServer(args.web, service_workers=False)
    sound = pulse.SoundServer()
    try:
        for engine in chosen:
            measure(engine, args, page_server, sound)
    finally:
        sound.close()
        page_server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

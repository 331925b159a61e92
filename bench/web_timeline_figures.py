# SPDX-License-Identifier: MIT
"""The seek bar's figures for web_figures.py: the cache of frames (its build time, from the first
picture, and its size), a scrub (a pointer move over the bar to the cached frame drawn, and to
the display refresh after it; Chromium drags the mouse), a step back from the cache (the key to
the frame drawn), and the rate: emulated time against the wall at 1/2 and 2 with sound, and the
picture against the sound meanwhile. The rates are measured over RATE_SECONDS, not 20 s, to
keep the bench short."""

import random
import statistics
import time

from pagetools import FRAME, STATUS, click_element  # noqa: E402

CACHE_TIMEOUT_S = 30
SCRUB_MOVES = 40
STEPS_BACK = 20
RATES = (0.5, 2)
RATE_SECONDS = 10
RATE_FROM = "22:16"
BAR_MARGIN_PX = 4  # as the bar draws its track (seekbar.js)
CACHE_READY = "%s.cache && %s.cache.holds && %s.cache.complete" % ((STATUS,) * 3)


def cache_figures(browser, page_server):
    """The cache's figures on the page (status.cache) and ms from the first picture to its end."""
    browser.open(page_server.page_url("?seed=1&sound=0&pause=22:20"))
    browser.wait_for(CACHE_READY, CACHE_TIMEOUT_S, "the cache of frames")
    status = browser.evaluate(STATUS)
    cache = status["cache"]
    return cache, cache["startedMs"] + cache["buildMs"] - status["firstFrameMs"]


def scrub_latencies(browser):
    """Per pointer move over the bar while dragged: ms to the cached frame drawn, and to the
    display refresh after it (Chromium's driver drags)."""
    picture = browser.evaluate(
        "(() => { const r = document.getElementById('screen').getBoundingClientRect();"
        " return {x: r.x, y: r.y, width: r.width, height: r.height}; })()")
    browser.move_mouse(picture["x"] + 10, picture["y"] + picture["height"] / 2)
    browser.wait_for("!document.getElementById('seekbar').hidden", 5, "the bar")
    bar = browser.evaluate(
        "(() => { const r = document.getElementById('seekbar-canvas').getBoundingClientRect();"
        " return {x: r.x, y: r.y, width: r.width, height: r.height}; })()")
    y = bar["y"] + bar["height"] - 6
    left, width = bar["x"] + BAR_MARGIN_PX, bar["width"] - 2 * BAR_MARGIN_PX
    chooser = random.Random(1)
    drawn, painted = [], []
    browser.press_mouse(left + width / 2, y)
    for _ in range(SCRUB_MOVES):
        x = left + chooser.random() * width
        before = browser.evaluate("%s.cachedFrame && %s.cachedFrame.shownMs" % (STATUS, STATUS))
        browser.drag_mouse(x, y)
        browser.wait_for(
            "%s.cachedFrame && %s.cachedFrame.shownMs !== %s && %s.cachedFrame.paintedMs !== null"
            % (STATUS, STATUS, "null" if before is None else repr(before), STATUS),
            5, "the cached frame under the pointer")
        times = browser.evaluate("[%s.barPointer.eventMs, %s.cachedFrame.shownMs,"
                                 " %s.cachedFrame.paintedMs]" % ((STATUS,) * 3))
        drawn.append(times[1] - times[0])
        painted.append(times[2] - times[0])
    browser.release_mouse(left + width / 2, y)
    return drawn, painted


def step_back_latencies(browser):
    """Per , from a paused frame with the cache: ms from the key to the cached frame drawn."""
    browser.evaluate("window.mazepartControl('seek', 27, 0)")
    browser.wait_for("%s.paused && %s.order === 27" % (STATUS, FRAME), 10, "27:0 paused")
    times = []
    for _ in range(STEPS_BACK):
        refresh = browser.evaluate(FRAME + ".refresh")
        browser.press_key("Comma")
        browser.wait_for("%s.refresh === %d && %s.paused" % (FRAME, refresh - 1, FRAME), 10,
                         "the frame before")
        shown = browser.evaluate("%s.cachedFrame" % STATUS)
        if shown and shown["refresh"] == refresh - 1:
            times.append(shown["shownMs"] - browser.evaluate(STATUS + ".playerKeyMs"))
    return times


def rate_run(browser, page_server, rate):
    """(emulated ms per wall ms, the status) over RATE_SECONDS of play with sound at `rate`."""
    browser.open(page_server.page_url("?seed=1&rate=%s&at=%s" % (rate, RATE_FROM)))
    browser.wait_for("%s && %s.state === 'waiting'" % (STATUS, STATUS), 30, "the start button")
    click_element(browser, "start")
    browser.wait_for("%s.sound === 'on' && %s.soundStretch && %s.soundStretch.playing"
                     % ((STATUS,) * 3), 10, "the sound")
    time.sleep(1)
    first = browser.evaluate("[%s.shownMs, %s.emulatedMs]" % (FRAME, FRAME))
    time.sleep(RATE_SECONDS)
    last = browser.evaluate("[%s.shownMs, %s.emulatedMs]" % (FRAME, FRAME))
    return (last[1] - first[1]) / (last[0] - first[0]), browser.evaluate(STATUS)


def print_timeline_figures(browser, page_server, engine, sync_line):
    cache, from_first_ms = cache_figures(browser, page_server)
    print(
        "the cache of frames: %d frames in %.1f MB (budget 48), built in %.0f ms (%.0f ms in its"
        " worker; %.0f ms from the first picture, its WebAssembly compiled on the way; target"
        " 3000)" % (cache["frames"], cache["bytes"] / 2**20, cache["buildMs"],
                    cache["workerBuildMs"], from_first_ms)
    )
    if engine == "chromium":
        drawn, painted = scrub_latencies(browser)
        print(
            "scrub, %d pointer moves over the bar: %.1f ms to the cached frame drawn (median; %.1f"
            " worst), %.1f ms to the display refresh after it (%.1f worst); target 16.7"
            % (SCRUB_MOVES, statistics.median(drawn), max(drawn), statistics.median(painted),
               max(painted))
        )
    backs = step_back_latencies(browser)
    if backs:
        print(
            "step back from the cache, %d frames: %.1f ms from , to the frame drawn (median; %.1f"
            " worst); target 16.7" % (len(backs), statistics.median(backs), max(backs))
        )
    for rate in RATES:
        measured, status = rate_run(browser, page_server, rate)
        print(
            "rate %s with sound over %d s: emulated time at %.4f of the wall's, %+.2f%% off"
            " (target within 0.1%%)" % (rate, RATE_SECONDS, measured, 100 * (measured / rate - 1))
        )
        print(sync_line("  picture and sound at rate %s" % rate, status))

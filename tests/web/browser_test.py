#!/usr/bin/env python3
"""The web page in real browsers: each engine (Chromium, Firefox, WebKit; engines.py) loads
build/web from a static server on 127.0.0.1, with a PulseAudio null sink of the test's own for its
sound. A virtual run in the worker gives the golden frame hashes; its picture paused at 25:0 is
the headless snapshot of that moment, with the overlay over it on the page and not in it; opening
at 27:0 and seeking back to it show the headless snapshot of 27:0, a pause holds the picture and
the sound, a step shows the next frame, and play goes on with the sound from there; the start
gesture starts the sound, Esc ends the maze and the finale plays; with sound the music advances
and the page answers for 20 s, through a hidden tab and a pause that suspends the audio; without
an audio device the part plays silent with its line; bad input gives one line on the page.
Screenshots land in --out/ENGINE/."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import engines  # noqa: E402
import pulse  # noqa: E402
import scaled_picture  # noqa: E402
import server  # noqa: E402
from pagetools import (  # noqa: E402
    FRAME, NO_SOUND_YET, PAINTED, PICTURE_DRAWN, RECORDED, STATUS, STRETCH_HEARD_MS, Skip, check,
    click_button, click_element, drop_file, element_rect, message_line, resize_page, tiny_module,
    wait_end, wait_file, wait_paused_at, wait_sound, wait_state,
)

# The 1600x1200 snapshot fits with letterboxes for the message line and the buttons.
VIEWPORT = (1600, 1400)
# The scalers are measured where the picture is 960x720 (3.6 screen rows per source row) below
# the message line.
SCALER_VIEWPORT = (960, 800)
# Headless Chromium draws WebGL2 in software, where the page takes the 2D canvas; this makes its
# renderer's name a GPU's, so that the shaders are tested too.
AS_IF_WITH_A_GPU = (
    "const getParameter = WebGL2RenderingContext.prototype.getParameter;"
    " WebGL2RenderingContext.prototype.getParameter = function (name) {"
    " return name === 0x9246 ? 'a GPU' : getParameter.call(this, name); };"
)
SNAPSHOTS = ("25:0", "27:0")  # the headless snapshots the page's pictures are held against
HOLD_S = 0.5  # how long a pause is watched
SMALL_SCREEN = (360, 640)  # a phone's page
SMALLER = (480, 640)  # where a browser's window cannot be as narrow: still 10 px type
SOUND_SECONDS = 20  # how long the page plays with sound, answering all along
SOUND_FROM = "22:16"  # where it plays from: the music sounds from the first frame on
ANSWER_TIMEOUT_S = 5  # an answer slower than this is a page that hangs
HIDDEN_S = 1.5  # how long the page is behind another tab
SHOWN_REFRESHES = 10  # back from hiding, these first refreshes ...
SHOWN_LATE_MS = 10  # ... may show a picture this far from the sound ...
SHOWN_LATE_ALLOWED = 2  # ... this many times at most
PAUSED_SETTLE_S = 5  # into a pause, the browser's CPU is measured ...
PAUSED_CPU_S = 4  # ... over this long
PAUSED_CPU_LIMIT = 0.05  # of a core: a paused page's audio is suspended and draws nothing
# The sound on the sink begins when the page says it is heard, within this (the sink's own
# monitor and the output's latency as the browser reports it are only so exact).
HEARD_TOLERANCE_MS = 60
# What a paused page must not do: display refreshes, frames rendered by its audio output.
PAUSED_ACTIVITY = "[%s.refreshes, %s.renderedFrames]" % (STATUS, STATUS)


# Sequences of worklet reports ([frames rendered, arrival ms]) at 48 kHz, a report each 1024
# frames (21.3 ms), fed to a SoundClock, each with the wall time at which frame 0 is truly
# rendered. For each: the moment it last began to say the output has settled (ms after the first
# report; null if it never did) and the clock's worst error over the reports from `checkFrom` on.
SOUND_CLOCK_CASES = """import('./sound_clock.js').then(({ SoundClock }) => {
  const RATE = 48000, EVERY = 1024, STEP_MS = EVERY * 1000 / RATE;
  const late = (i) => (i % 4 === 0 ? 0 : (i * 7) % 9);  // 0 to 8 ms, one in four on time
  // `count` reports after frame `frames0` of an output that renders frame 0 at `zeroMs`.
  const steady = (count, zeroMs, frames0) => Array.from({ length: count }, (_, i) => {
    const frames = frames0 + (i + 1) * EVERY;
    return [frames, zeroMs + frames * 1000 / RATE + late(i)];
  });
  const cases = {};
  cases['late arrivals'] = { reports: steady(60, 100, 0), zero: 100, checkFrom: 0 };
  // Opens, stalls 400 ms, renders 300 ms of sound in 60 ms, then runs on that line.
  const burstEnd = 2048 + 14 * EVERY, burstZero = 610 - burstEnd * 1000 / RATE;
  cases['stall, then a burst'] = {
    reports: [[2048, 100 + 2048 * 1000 / RATE]]
      .concat(Array.from({ length: 14 }, (_, i) => [2048 + (i + 1) * EVERY, 550 + (i + 1) * 60 / 14]))
      .concat(steady(60, burstZero, burstEnd)),
    zero: burstZero, checkFrom: 600,
  };
  cases['twice the rate'] = {
    reports: Array.from({ length: 60 }, (_, i) => [2 * (i + 1) * EVERY, 100 + (i + 1) * STEP_MS]),
  };
  // 30 reports, suspended for a second, then on from where it was.
  cases['suspended and resumed'] = {
    reports: steady(30, 100, 0).concat(steady(60, 1100, 30 * EVERY)), zero: 1100, checkFrom: 700,
  };
  // The output starts over from frame 0 at once.
  cases['a new context'] = {
    reports: steady(30, 100, 0).concat(steady(60, 800, -EVERY)), zero: 800, checkFrom: 700,
  };
  // The page's thread held up from 530 to 940 ms: what came meanwhile arrives at 940.
  cases['main thread held up'] = {
    reports: steady(60, 100, 0).map(([f, w]) => [f, w > 530 && w < 940 ? 940 : w]),
    zero: 100, checkFrom: 1040,
  };
  const results = {};
  for (const [name, { reports, zero, checkFrom }] of Object.entries(cases)) {
    const clock = new SoundClock(RATE);
    const firstMs = reports[0][1];
    let settledMs = null, worstMs = 0;
    for (const [frames, wallMs] of reports) {
      clock.note(frames, wallMs);
      const settled = clock.settled(wallMs);
      if (!settled) settledMs = null;
      else if (settledMs === null) settledMs = wallMs - firstMs;
      if (zero !== undefined && wallMs - firstMs >= checkFrom) {
        worstMs = Math.max(worstMs, Math.abs(clock.zeroMs() - zero));
      }
    }
    results[name] = { settledMs, worstMs };
  }
  return results;
})"""
ZERO_ERROR_MS = 0.5  # the clock's error once it has a report that came at once


class Suite:
    def __init__(self, args, engine, browser, page_server, sound):
        self.args = args
        self.engine = engine
        self.browser = browser
        self.server = page_server
        self.sound = sound
        self.out = os.path.join(args.out, engine)
        self.skipped = []  # what this engine could not check in the test going
        self.key_repeats = engine_sends_key_repeats(browser)
        os.makedirs(self.out, exist_ok=True)

    def open(self, query, before_scripts=()):
        self.browser.open(self.server.page_url(query, before_scripts))

    def shot(self, name, clip=None):
        return self.browser.screenshot(os.path.join(self.out, name), clip)

    def recorded(self):
        """The page's console lines and uncaught errors, or none when it does not answer."""
        try:
            return self.browser.evaluate(RECORDED, timeout=ANSWER_TIMEOUT_S)
        except engines.BrowserError:
            return {"console": [], "uncaught": []}

    def skip_part(self, reason):
        """A check this engine cannot have: said in the result, never passed in silence."""
        self.skipped.append(reason)

    def check_canvas_is_snapshot(self, position, name):
        """The canvas on the page, pixel for pixel the headless snapshot of `position`."""
        time.sleep(0.2)
        self.browser.evaluate(PAINTED)  # on screen
        self.check_is_snapshot(self.shot(name, element_rect(self.browser, "screen")), position)

    def check_is_snapshot(self, page, position):
        """The picture in the file `page`, pixel for pixel the headless snapshot of `position`."""
        name = os.path.basename(page)
        compare = subprocess.run(
            ["compare", "-metric", "AE", page, self.args.snapshots[position],
             os.path.join(self.out, "diff-" + name)],
            capture_output=True,
            text=True,
        )
        differing = compare.stderr.strip()
        check(
            compare.returncode == 0 and differing == "0",
            "canvas and snapshot of %s differ in %s pixels (%s)" % (position, differing, page),
        )

    def check_heard_on_sink(self, monitor, what):
        """The sound on the null sink begins when the page says this stretch is heard."""
        heard_ms = self.browser.evaluate(STRETCH_HEARD_MS)
        check(heard_ms is not None, "the page does not know when the sound of %s is heard" % what)
        time.sleep(0.3)  # the onset on the monitor
        onset = monitor.onset_near(heard_ms, 1000)
        check(onset is not None, "no sound on the sink near %s" % what)
        check(
            abs(onset - heard_ms) <= HEARD_TOLERANCE_MS,
            "the sound of %s began on the sink %.0f ms after the page says it is heard"
            % (what, onset - heard_ms),
        )
        return onset - heard_ms

    # ---- the tests ----

    def test_golden_hashes_in_worker(self):
        self.open("?clock=virtual&seed=1&hashes=1")
        status = wait_end(self.browser)
        check(status["end"] and status["end"]["reason"] == "finished", "run ended: %r" % status)
        with open(self.args.golden) as golden:
            expected = golden.read().splitlines()
        got = (status["hashes"] or "").splitlines()
        for number, (want, have) in enumerate(zip(expected, got)):
            check(want == have, "frame %d: %s, golden %s" % (number, have, want))
        check(len(got) == len(expected), "%d frames, golden %d" % (len(got), len(expected)))

    def test_paused_at_25_0_is_the_headless_snapshot_overlay_on_the_page(self):
        self.open("?clock=virtual&seed=1&pause=25:0")
        wait_paused_at(self.browser, 25, 0)
        self.shot("paused-25-0.png")
        self.check_canvas_is_snapshot("25:0", "canvas-25-0.png")
        drawn = self.browser.evaluate(PICTURE_DRAWN)
        self.browser.press_key("Tab")
        self.browser.wait_for("!document.getElementById('overlay').hidden", 5, "the overlay")
        text = self.browser.evaluate("document.getElementById('overlay').textContent")
        check(text.startswith("mazepart 25:00  frame "), "overlay: %r" % text)
        check("\npaused\n" in text and "Tab   overlay" in text, "overlay: %r" % text)
        check(self.browser.evaluate(PICTURE_DRAWN) == drawn, "the overlay went into the picture")
        overlay = element_rect(self.browser, "overlay")
        canvas = element_rect(self.browser, "screen")
        check(
            overlay["x"] > canvas["x"]
            and overlay["y"] > canvas["y"]
            and overlay["x"] + overlay["width"] < canvas["x"] + canvas["width"],
            "the overlay at %r, not over the picture at %r" % (overlay, canvas),
        )
        self.shot("overlay-25-0.png")
        # A small screen: the overlay stays inside the picture, its text no smaller than 10 px.
        try:
            resize_page(self.browser, *SMALL_SCREEN)
        except engines.BrowserError as error:
            self.skip_part("a %dx%d page (%s): at %dx%d" % (SMALL_SCREEN + (error,) + SMALLER))
            resize_page(self.browser, *SMALLER)
        overlay = element_rect(self.browser, "overlay")
        canvas = element_rect(self.browser, "screen")
        check(
            overlay["y"] + overlay["height"] <= canvas["y"] + canvas["height"],
            "the overlay at %r leaves the picture at %r" % (overlay, canvas),
        )
        size = self.browser.evaluate(
            "getComputedStyle(document.getElementById('overlay')).fontSize"
        )
        check(size == "10px", "overlay text at %s" % size)
        self.shot("overlay-small-screen.png")
        self.browser.resize(*VIEWPORT)
        self.browser.press_key("Tab")
        self.browser.wait_for("document.getElementById('overlay').hidden", 5, "the overlay gone")

    # Opens at 27:0 as played from power-on, paused there; a pause holds the picture and the
    # sound (its audio suspended), a step shows the next frame; held PgDn seeks once; the buttons
    # seek back to 27:0; play goes on with the sound from the picture's moment.
    def test_seeks_pause_and_step(self):
        self.open("?seed=1&at=27:0&pause=27:0")
        wait_state(self.browser, ["waiting", "failed"])
        click_element(self.browser, "start")
        held = wait_paused_at(self.browser, 27, 0)
        self.check_canvas_is_snapshot("27:0", "canvas-at-27-0.png")
        drawn = self.browser.evaluate(PICTURE_DRAWN)
        time.sleep(HOLD_S)
        status = self.browser.evaluate(STATUS)
        check(status["lastFrame"]["refresh"] == held["refresh"], "the pause moved on")
        check(self.browser.evaluate(PICTURE_DRAWN) == drawn, "the paused picture changed")
        check(not (status["soundStretch"] or {}).get("playing"), "sound while paused")

        self.browser.press_key("Period")
        self.browser.wait_for(
            "%s.refresh === %d && %s.paused" % (FRAME, held["refresh"] + 1, FRAME),
            5,
            "the next frame, paused",
        )
        if self.key_repeats:
            self.browser.press_key("PageDown", repeats=5)  # held down: one seek, not six
        else:
            self.skip_part("a held key: %s's driver sends no key repeats" % self.engine)
            self.browser.press_key("PageDown")
        wait_paused_at(self.browser, 28, 0, 10)
        self.browser.press_key("PageDown")
        wait_paused_at(self.browser, 29, 0, 10)
        self.shot("paused-29-0.png")
        # Twice back from 29:0's first rows: 28:0, then 27:0, from power-on again.
        click_button(self.browser, "previous", VIEWPORT)
        click_button(self.browser, "previous", VIEWPORT)
        wait_paused_at(self.browser, 27, 0, 10)
        self.shot("paused-27-0-after-seeking-back.png")
        self.check_canvas_is_snapshot("27:0", "canvas-back-to-27-0.png")

        click_button(self.browser, "pause", VIEWPORT)
        self.browser.wait_for(
            "%s.soundStretch && %s.soundStretch.playing && %s.refresh > %d"
            % (STATUS, STATUS, FRAME, held["refresh"] + 10),
            10,
            "play and sound to go on",
        )
        status = self.browser.evaluate(STATUS)
        check(not status["paused"], "still paused")
        check(status["audio"] == "running", "the audio is %s while playing" % status["audio"])
        first_ms = status["soundStretch"]["firstMs"]
        check(
            abs(first_ms - held["musicMs"]) < 1,
            "the sound went on from %.1f ms, the picture from %.1f ms"
            % (first_ms, held["musicMs"]),
        )
        self.browser.press_key("Space")
        self.browser.wait_for("%s.paused" % STATUS, 5, "the pause")
        paused = self.browser.evaluate(FRAME)
        self.browser.wait_for(
            "%s.soundStretch && !%s.soundStretch.playing && %s.audio === 'suspended'"
            % (STATUS, STATUS, STATUS),
            5,
            "the sound held, its audio suspended",
        )
        time.sleep(HOLD_S)
        check(self.browser.evaluate(FRAME + ".refresh") == paused["refresh"], "the pause moved on")
        check(self.browser.evaluate(STATUS + ".errors") == [], "errors on the page")

    def test_start_gesture_sound_esc_and_finale(self):
        # From order 25 the middle window has made its sine table, which the finale draws with.
        self.open("?seed=1&start=25")
        wait_state(self.browser, ["waiting", "failed"])
        check(
            not self.browser.evaluate("document.getElementById('start').hidden"), "no start button"
        )
        check("gesture" in message_line(self.browser)["text"], "the page does not say why it waits")
        self.shot("start-button.png")
        click_element(self.browser, "start")
        wait_state(self.browser, ["running", "failed"], 10)
        self.browser.wait_for(
            "%s.lastFrame && %s.lastFrame.row >= 8" % (STATUS, STATUS), 10, "frames"
        )
        status = wait_sound(self.browser)
        check(status["errors"] == [], "errors: %r" % status["errors"])
        canvas = element_rect(self.browser, "screen")
        check((canvas["width"], canvas["height"]) == (1600, 1200), "mode 13h shown at %r" % canvas)
        self.shot("playing.png")
        resize_page(self.browser, 1000, 1000)
        canvas = element_rect(self.browser, "screen")
        check((canvas["width"], canvas["height"]) == (1000, 750), "resized to %r" % canvas)
        self.browser.resize(*VIEWPORT)
        self.browser.press_key("Escape")
        self.browser.wait_for(
            "%s.lastFrame.width === 256" % STATUS, 10, "the finale's 256x256 mode"
        )
        canvas = element_rect(self.browser, "screen")
        check(canvas["width"] == canvas["height"] == 1400, "the finale shown at %r" % canvas)
        time.sleep(1)  # a second of trails
        self.shot("finale.png")
        status = wait_end(self.browser, 15)
        end = status["end"]
        check(end and end["reason"] == "finished" and end["exitCode"] == 0, "end: %r" % end)
        check(
            end["order"] == 25 and end["row"] >= 62, "the finale ended at %(order)d:%(row)d" % end
        )
        self.browser.wait_for("%s.audio === 'suspended'" % STATUS, 5, "the audio suspended at the end")
        sync = status["sync"]
        print(
            "    picture and sound over %d display refreshes: %.1f ms apart at most, %.1f ms on"
            " average; %d sound frames of silence"
            % (
                sync["refreshes"],
                sync["maxMs"],
                sync["sumMs"] / max(sync["refreshes"], 1),
                status["underrunFrames"],
            )
        )

    # With sound into the null sink: the music advances and the page answers every second for
    # SOUND_SECONDS, the sound on the sink where the page says it is heard; back from a hidden
    # tab the picture is with the sound at once; paused, the audio is suspended and the browser
    # idles.
    def test_sound_for_twenty_seconds_hidden_and_paused(self):
        monitor = self.sound.monitor()
        try:
            self.open("?seed=1&at=%s" % SOUND_FROM)
            wait_state(self.browser, ["waiting", "failed"])
            click_element(self.browser, "start")
            status = wait_sound(self.browser)
            check(self.sound.streams() > 0, "nothing plays into the sound server")
            offsets = [self.check_heard_on_sink(monitor, "the start")]
            started = time.monotonic()
            last_ms = -1.0

            def play_on(seconds):
                nonlocal last_ms
                deadline = time.monotonic() + seconds
                while time.monotonic() < deadline:
                    time.sleep(1)
                    music_ms = self.browser.evaluate(FRAME + ".musicMs", timeout=ANSWER_TIMEOUT_S)
                    check(music_ms > last_ms, "the music stands at %.0f ms" % music_ms)
                    last_ms = music_ms

            play_on(4)
            self.browser.set_hidden(True)
            check(self.browser.evaluate("document.hidden"), "the page is not hidden")
            time.sleep(HIDDEN_S)
            self.browser.set_hidden(False)
            shown = self.browser.wait_for(
                "%s.sync.afterShown && %s.sync.afterShown.length >= %d && %s.sync.afterShown"
                % (STATUS, STATUS, SHOWN_REFRESHES, STATUS),
                5,
                "%d display refreshes after the page is shown again" % SHOWN_REFRESHES,
            )
            late = [ms for ms in shown[:SHOWN_REFRESHES] if ms > SHOWN_LATE_MS]
            check(
                len(late) <= SHOWN_LATE_ALLOWED,
                "back from a hidden tab, refreshes %.0f ms from the sound: %s"
                % (SHOWN_LATE_MS, ", ".join("%.0f" % ms for ms in late)),
            )
            play_on(4)

            # Paused: the audio suspended, its clock still, no display refresh drawn; once the
            # browser has closed its output (Chromium keeps it a few seconds), it idles.
            self.browser.press_key("Space")
            self.browser.wait_for(
                "%s.paused && %s.audio === 'suspended'" % (STATUS, STATUS), 5,
                "the pause, its audio suspended",
            )
            time.sleep(HOLD_S)
            before = self.browser.evaluate(PAUSED_ACTIVITY)
            time.sleep(PAUSED_SETTLE_S)
            cpu = self.browser.cpu_seconds()
            time.sleep(PAUSED_CPU_S)
            share = (self.browser.cpu_seconds() - cpu) / PAUSED_CPU_S
            after = self.browser.evaluate(PAUSED_ACTIVITY)
            check(after == before, "paused, the page went on: %r, then %r" % (before, after))
            print("    paused: %.1f%% of a core" % (100 * share))
            check(share <= PAUSED_CPU_LIMIT, "paused, the browser uses %.1f%% of a core"
                  % (100 * share))
            self.browser.press_key("Space")
            wait_sound(self.browser)
            offsets.append(self.check_heard_on_sink(monitor, "play after the pause"))
            play_on(SOUND_SECONDS - (time.monotonic() - started))
            status = self.browser.evaluate(STATUS)
            check(status["errors"] == [], "errors: %r" % status["errors"])
            print(
                "    sound on the sink %s ms after the page says it is heard; picture and sound"
                " %.1f ms apart on average; latency %.0f ms (reported %s)"
                % (
                    " / ".join("%+.0f" % ms for ms in offsets),
                    status["sync"]["sumMs"] / max(status["sync"]["refreshes"], 1),
                    status["latencyMs"],
                    status["reportedLatencyMs"],
                )
            )
        finally:
            monitor.close()

    # The sound clock from the worklet's reports alone (sound_clock.js), fed sequences that
    # engines were seen to give: late arrivals, an output that stalls as it opens and catches up
    # with a burst, a clock that runs away, a suspended output, a main thread held up.
    def test_sound_clock_from_reports(self):
        self.open("?clock=virtual&seed=1&pause=22:0")
        wait_paused_at(self.browser, 22, 0)
        results = self.browser.evaluate(SOUND_CLOCK_CASES)
        expected = {
            # case: when it last began to say the output has settled (ms after the first report)
            "late arrivals": (250, 280),
            "stall, then a burst": (670, 700),  # 250 ms after it began again
            "twice the rate": None,  # never
            "suspended and resumed": (1880, 1910),  # 250 ms after it resumed
            "a new context": (920, 950),
            "main thread held up": (1060, 1100),  # 250 ms after the reports came again
        }
        for case, settled in expected.items():
            got = results[case]
            if settled is None:
                check(got["settledMs"] is None, "%s: settled at %r ms" % (case, got["settledMs"]))
            else:
                check(
                    got["settledMs"] is not None and settled[0] <= got["settledMs"] <= settled[1],
                    "%s: settled at %r ms, not within %r" % (case, got["settledMs"], settled),
                )
                check(got["worstMs"] <= ZERO_ERROR_MS,
                      "%s: the clock %.2f ms off" % (case, got["worstMs"]))

    def test_dropped_modules(self):
        self.open("?seed=1&start=0&pause=0:4")
        wait_state(self.browser, ["waiting", "failed"])
        drop_file(self.browser, "junk.mod", b"not a module at all")
        self.browser.wait_for(
            "document.getElementById('message').textContent.includes('junk.mod')", 5, "the drop"
        )
        click_element(self.browser, "start")
        self.browser.wait_for(
            "%s.errors.some((line) => line.startsWith('junk.mod'))" % STATUS, 10, "the module's error"
        )
        line = message_line(self.browser)
        check(
            line["error"]
            and line["text"] == "junk.mod: not a module that can be played (MOD, S3M, XM or IT)",
            "error line: %r" % line,
        )
        self.shot("error-module.png")
        drop_file(self.browser, "square.mod", tiny_module())
        self.browser.wait_for(
            "document.getElementById('message').textContent.includes('square.mod')", 5, "the drop"
        )
        click_element(self.browser, "start")
        wait_paused_at(self.browser, 0, 4, 10, or_after=True)
        self.browser.wait_for("%s.sound === 'on'" % STATUS, 10, "the sound")

    def test_refused_sound_plays_silent(self):
        self.open("?seed=1&pause=22:2", ["delete window.AudioContext;"])
        wait_state(self.browser, ["waiting", "failed"])
        click_element(self.browser, "start")
        wait_paused_at(self.browser, 22, 2, 10, or_after=True)
        status = self.browser.evaluate(STATUS)
        check(
            status["errors"] == ["No sound: this browser has no Web Audio; the part plays silent"],
            "errors: %r" % status["errors"],
        )
        check(
            message_line(self.browser)["text"] == status["errors"][0],
            "the line: %r" % message_line(self.browser),
        )

    def shot_scaled(self, query, name, scripts=(AS_IF_WITH_A_GPU,)):
        """The picture paused at 25:0 with `query`: the canvas's shot."""
        self.open("?clock=virtual&seed=1&pause=25:0" + query, scripts)
        wait_paused_at(self.browser, 25, 0)
        time.sleep(0.2)
        self.browser.evaluate(PAINTED)  # on screen
        return self.shot(name, element_rect(self.browser, "screen"))

    def scaler_status(self):
        return self.browser.evaluate(STATUS + ".scaler")

    def need_webgl2(self):
        if self.scaler_status()["context"] != "webgl2":
            self.browser.resize(*VIEWPORT)
            raise Skip("the shaders: %s has no WebGL2 here (the page draws on the 2D canvas)"
                       % self.engine)

    # Sharp gives each source row of the title bar's stripes the same share of the 960x720
    # picture, crt has its scan lines and sharp's brightness, and at whole multiples (5 across,
    # 6 down) sharp and nearest are the headless snapshot, also at a pixel ratio of 2.
    def test_scalers(self):
        self.browser.resize(*SCALER_VIEWPORT)
        sharp = self.shot_scaled("&scaler=sharp", "scaler-sharp-960x720.png")
        self.need_webgl2()
        check(
            self.scaler_status()
            == {
                "asked": "sharp",
                "drawing": "sharp",
                "context": "webgl2",
                "notice": None,
                "width": 960,
                "height": 720,
            },
            "scaler: %r" % self.scaler_status(),
        )
        crt = self.shot_scaled("&scaler=crt", "scaler-crt-960x720.png")
        problems = scaled_picture.check_sharp(scaled_picture.Picture(sharp))
        problems += scaled_picture.check_crt(
            scaled_picture.Picture(crt), scaled_picture.Picture(sharp)
        )
        check(not problems, "; ".join(problems))

        self.browser.resize(*VIEWPORT)
        self.shot_scaled("&scaler=nearest", "scaler-nearest-1600x1200.png")
        self.check_canvas_is_snapshot("25:0", "scaler-nearest-1600x1200.png")
        try:
            self.browser.resize(VIEWPORT[0] // 2, VIEWPORT[1] // 2, pixel_ratio=2)
        except engines.BrowserError as error:
            self.skip_part("a pixel ratio of 2: %s" % error)
            self.browser.resize(*VIEWPORT)
            return
        self.shot_scaled("&scaler=sharp", "scaler-sharp-pixel-ratio-2.png")
        status = self.scaler_status()
        check((status["width"], status["height"]) == (1600, 1200), "device pixels: %r" % status)
        self.check_canvas_is_snapshot("25:0", "scaler-sharp-pixel-ratio-2.png")
        self.browser.resize(*VIEWPORT)

    # The control's choice is used at once and after a reload; the screenshot button saves the
    # plain picture, the headless snapshot's, or with screenshot=scaled the picture as shown.
    def test_scaler_control_and_screenshots(self):
        folder = os.path.join(self.out, "downloads")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        try:
            self.browser.allow_downloads(folder)
        except engines.BrowserError as error:
            raise Skip("files the page saves: %s" % error)
        saved = os.path.join(folder, "mazepart-25-0.png")
        try:
            self.browser.resize(*SCALER_VIEWPORT)
            self.shot_scaled("", "control-sharp.png")
            self.need_webgl2()
            self.browser.evaluate(
                "(() => { const s = document.getElementById('scaler'); s.value = 'crt';"
                " s.dispatchEvent(new Event('change')); })()"
            )
            check(self.scaler_status()["drawing"] == "crt", "chosen: %r" % self.scaler_status())
            crt = self.shot_scaled("", "control-crt-after-reload.png")
            check(
                self.browser.evaluate("document.getElementById('scaler').value") == "crt"
                and self.scaler_status()["asked"] == "crt",
                "not remembered: %r" % self.scaler_status(),
            )
            click_button(self.browser, "screenshot", SCALER_VIEWPORT)
            wait_file(saved)
            self.check_is_snapshot(saved, "25:0")
            os.remove(saved)
            self.shot_scaled("&screenshot=scaled", "control-crt-screenshot-scaled.png")
            click_button(self.browser, "screenshot", SCALER_VIEWPORT)
            wait_file(saved)
            compare = subprocess.run(
                ["compare", "-metric", "AE", saved, crt, os.path.join(folder, "diff.png")],
                capture_output=True,
                text=True,
            )
            check(
                compare.returncode == 0 and compare.stderr.strip() == "0",
                "the scaled screenshot is not the picture shown: %s" % compare.stderr.strip(),
            )
        finally:
            self.browser.evaluate("localStorage.clear()")
            self.browser.resize(*VIEWPORT)

    # Without a GPU the 2D canvas draws sharp, even rows and all; crt falls back to it and says so.
    def test_scalers_without_a_gpu(self):
        self.browser.resize(*SCALER_VIEWPORT)
        sharp = self.shot_scaled("&scaler=crt", "scaler-2d-crt-960x720.png", ())
        status = self.scaler_status()
        if status["context"] == "webgl2":
            self.browser.resize(*VIEWPORT)
            raise Skip("the 2D canvas: %s names no software renderer, so the page takes its"
                       " WebGL2 for a GPU's" % self.engine)
        notice = status["notice"] or ""
        check(
            (status["context"], status["asked"], status["drawing"]) == ("2d", "crt", "sharp")
            and "needs WebGL2; this browser " in notice
            and ("draws WebGL2 without a GPU" in notice or "has no WebGL2 on a GPU" in notice),
            "scaler: %r" % status,
        )
        problems = scaled_picture.check_sharp(scaled_picture.Picture(sharp))
        check(not problems, "; ".join(problems))
        self.browser.resize(*VIEWPORT)
        self.shot_scaled("&scaler=nearest", "scaler-2d-nearest-1600x1200.png", ())
        self.check_canvas_is_snapshot("25:0", "scaler-2d-nearest-1600x1200.png")

    def test_errors_are_one_line(self):
        cases = [
            ("?seed=abc", [], "Bad address: seed=abc is not a whole number from 0 to 8639999"),
            ("?at=25", [], "Bad address: at=25 is not ORDER:ROW (for example 25:0)"),
            ("?scaler=smooth", [], "Bad address: scaler=smooth is not one of sharp, nearest, crt"),
            (
                "?speed=9",
                [],
                "Bad address: speed= is not a parameter of this page (seed, start, at, pause,"
                " scaler, screenshot)",
            ),
            (
                "?clock=virtual&seed=1&at=40:0",
                [],
                re.compile(r"The part ended at 31:\d\d, before at=40:00"),
            ),
            (
                "",
                ["delete window.WebAssembly;"],
                "This browser has no WebAssembly, which the emulated PC runs in",
            ),
        ]
        for query, scripts, expected in cases:
            self.open(query, scripts)
            wait_state(self.browser, ["failed"], 10)
            line = message_line(self.browser)
            matches = (
                expected.fullmatch(line["text"])
                if isinstance(expected, re.Pattern)
                else line["text"] == expected
            )
            check(
                line["error"] and not line["hidden"] and matches,
                "%s: %r" % (query or scripts, line),
            )
            check("\n" not in line["text"], "more than one line")
        self.shot("error-address.png")

    # Last: the sound server goes away. Where the engine says there is no output the part plays
    # silent on the worker's clock with its line; where it plays into a stand-in output of its
    # own, the part plays on that.
    def test_no_audio_device_plays_silent(self):
        self.sound.stop()
        self.open("?seed=1&pause=22:8")
        wait_state(self.browser, ["waiting", "failed"])
        click_element(self.browser, "start")
        wait_paused_at(self.browser, 22, 8, 15, or_after=True)
        status = self.browser.evaluate(STATUS, timeout=ANSWER_TIMEOUT_S)
        if status["sound"] == "on":
            self.skip_part(
                "the line: %s plays into a stand-in output when there is no device" % self.engine
            )
            check(status["errors"] == [], "errors: %r" % status["errors"])
            return
        check(status["errors"] == [NO_SOUND_YET], "errors: %r" % status["errors"])
        check(message_line(self.browser)["text"] == NO_SOUND_YET, "the line: %r"
              % message_line(self.browser))
        self.shot("no-audio-device.png")


def engine_sends_key_repeats(browser):
    """Whether a key held through the driver comes to a page as typematic repeats."""
    browser.open("about:blank")
    browser.evaluate("(() => { window.repeats = 0;"
                     " addEventListener('keydown', (e) => { if (e.repeat) ++window.repeats; }); })()")
    browser.press_key("Space", repeats=2)
    return browser.evaluate("window.repeats") == 2


def make_snapshots(args):
    """The headless snapshots of SNAPSHOTS with seed 1, kept in --out."""
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(
            [args.mazepart, "--headless", "--clock", "virtual", "--seed", "1"]
            + ["--snapshot-at", ",".join(SNAPSHOTS), "--out", folder],
            check=True,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        snapshots = {}
        for name in SNAPSHOTS:
            file = name.replace(":", "-") + ".png"
            kept = os.path.join(args.out, "headless-" + file)
            os.replace(os.path.join(folder, file), kept)
            snapshots[name] = kept
    return snapshots


def run_engine(args, engine, page_server, sound, tests):
    """Every test in one browser of `engine`; returns (passed, failed, skipped)."""
    passed = failed = skipped_tests = 0
    sound.start()
    try:
        browser = engines.launch(engine, *VIEWPORT, os.path.join(args.out, engine + ".log"),
                                 env=sound.environment())
    except engines.EngineMissing as missing:
        print("SKIP %s, every test: %s" % (engine, missing))
        sound.stop()
        return 0, 0, len(tests)
    print("%s: %s" % (engine, browser.version))
    suite = Suite(args, engine, browser, page_server, sound)
    try:
        for name in tests:
            started = time.monotonic()
            suite.skipped = []
            try:
                getattr(suite, name)()
                problems = suite.recorded()["uncaught"]
                check(not problems, "the page threw: %s" % problems)
                passed += 1
                skipped = "; not checked: " + "; ".join(suite.skipped) if suite.skipped else ""
                print("PASS %s %s (%.1f s%s)"
                      % (engine, name[5:], time.monotonic() - started, skipped))
            except (AssertionError, engines.BrowserError, subprocess.CalledProcessError) as error:
                failed += 1
                print("FAIL %s %s: %s" % (engine, name[5:], error))
                for line in suite.recorded()["console"][-10:]:
                    print("    console: " + line)
            except Skip as reason:
                skipped_tests += 1
                print("SKIP %s %s: %s" % (engine, name[5:], reason))
            except Exception:  # a fault in the test itself: say where
                failed += 1
                print("FAIL %s %s:" % (engine, name[5:]))
                traceback.print_exc()
    finally:
        browser.close()
        sound.stop()
    return passed, failed, skipped_tests


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--web", required=True, help="the page's folder (build/web)")
    parser.add_argument("--mazepart", required=True, help="the native mazepart, for the snapshot")
    parser.add_argument("--golden", required=True, help="tests/app/golden/seed1.hashes")
    parser.add_argument("--out", required=True, help="screenshots and logs")
    parser.add_argument("--engines", default="all",
                        help="a comma-separated list of %s, or all (default)" % engines.ALL)
    parser.add_argument("--tests", default="", help="only the tests whose names contain this")
    args = parser.parse_args()
    try:
        chosen = engines.names(args.engines)
    except ValueError as error:
        parser.error(str(error))
    os.makedirs(args.out, exist_ok=True)
    args.snapshots = make_snapshots(args)

    tests = [name for name in dir(Suite) if name.startswith("test_") and args.tests in name]
    tests.sort(key=lambda n: getattr(Suite, n).__code__.co_firstlineno)
    page_server = server.StaticServer(args.web)
    sound = pulse.SoundServer(os.path.join(args.out, "pulseaudio.log"))
    totals = [0, 0, 0]
    try:
        for engine in chosen:
            started = time.monotonic()
            counts = run_engine(args, engine, page_server, sound, tests)
            totals = [a + b for a, b in zip(totals, counts)]
            print("%s: %.0f s" % (engine, time.monotonic() - started))
    finally:
        sound.close()
        page_server.close()
    print("Screenshots in %s" % args.out)
    print("%d passed, %d failed, %d skipped" % tuple(totals))
    return 1 if totals[1] else 0


if __name__ == "__main__":
    sys.exit(main())

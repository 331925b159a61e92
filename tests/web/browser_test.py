#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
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
import scaler_tests  # noqa: E402
import server  # noqa: E402
import sound_tests  # noqa: E402
import timeline_tests  # noqa: E402
from pagetools import (  # noqa: E402
    ANSWER_TIMEOUT_S, FRAME, HOLD_S, PAINTED, PICTURE_DRAWN, RECORDED, STATUS, VIEWPORT, Skip,
    check, click_button, click_element, drop_file, element_rect, message_line, resize_page,
    tiny_module, wait_end, wait_paused_at, wait_sound, wait_state,
)

SNAPSHOTS = ("25:0", "27:0")  # the headless snapshots the page's pictures are held against
SMALL_SCREEN = (360, 640)  # a phone's page
SMALLER = (480, 640)  # where a browser's window cannot be as narrow: still 10 px type


class Suite(scaler_tests.ScalerTests, timeline_tests.TimelineTests, sound_tests.SoundTests):
    """The tests in one engine's browser; the scalers', the seek bar's and the sound's are in
    modules of their own."""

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
        """The canvas on the page, pixel for pixel the headless snapshot of `position` (the seek
        bar, a layer over it like the overlay, out of sight a moment)."""
        bar = "document.getElementById('seekbar').style.visibility = '%s'"
        self.browser.evaluate(bar % "hidden")
        try:
            time.sleep(0.2)
            self.browser.evaluate(PAINTED)  # on screen
            self.check_is_snapshot(self.shot(name, element_rect(self.browser, "screen")), position)
        finally:
            self.browser.evaluate(bar % "")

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
        hint = self.browser.evaluate("document.getElementById('start-hint').textContent")
        check("gesture" in hint, "the page does not say why it waits: %r" % hint)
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
        click_element(self.browser, "start")  # again: the sound plays once more
        wait_sound(self.browser)
        check(self.browser.evaluate(STATUS + ".audio") == "running", "no audio playing again")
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

    def test_dropped_modules(self):
        self.open("?seed=1&start=0&pause=0:4")
        wait_state(self.browser, ["waiting", "failed"])
        drop_file(self.browser, "junk.mod", b"not a module at all")
        self.browser.wait_for(
            "document.getElementById('message').textContent.includes('junk.mod')", 5,
            "the refused drop's line"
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
        # Said on the line, or, while a line about the sound holds it, in the messages' log.
        self.browser.wait_for(
            "%s.messages.some((line) => line.text.includes('square.mod'))" % STATUS, 5, "the drop"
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

    def test_errors_are_one_line(self):
        cases = [
            ("?seed=abc", [], "Bad address: seed=abc is not a whole number from 0 to 8639999"),
            ("?at=25", [], "Bad address: at=25 is not ORDER:ROW (for example 25:0)"),
            ("?scaler=smooth", [], "Bad address: scaler=smooth is not one of sharp, nearest, crt"),
            (
                "?speed=9",
                [],
                "Bad address: speed= is not a parameter of this page"
                " (seed, start, at, pause, frame, rate, scaler, screenshot, sound, clock, hashes)",
            ),
            (
                "?clock=virtual&seed=1&at=40:0",
                [],
                "Bad address: at=40:0 is never reached: the part ends in order 31",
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



# This file's tests first, then the scalers', the sound's (the last one stops the sound), then the
# seek bar's, silent (before the sound's, they left the browser busier for its paused figure).
TEST_MODULES = [__name__, scaler_tests.__name__, sound_tests.__name__, timeline_tests.__name__]


def test_order(name):
    test = getattr(Suite, name)
    return TEST_MODULES.index(test.__module__), test.__code__.co_firstlineno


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
    tests.sort(key=test_order)
    page_server = server.StaticServer(args.web, service_workers=False)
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

#!/usr/bin/env python3
"""The web page in a real browser: headless Chromium loads build/web from a static server on
127.0.0.1. A virtual run in the worker gives the golden frame hashes; its picture paused at 25:0
is the headless snapshot of that moment, with the overlay over it on the page and not in it;
opening at 27:0 and seeking back to it show the headless snapshot of 27:0, a pause holds the
picture and the sound, a step shows the next frame, and play goes on with the sound from there;
the start gesture starts the sound, Esc ends the maze and the finale plays; bad input gives one
line on the page. Screenshots land in --out."""

import argparse
import base64
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import traceback

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import cdp  # noqa: E402
import scaled_picture  # noqa: E402

# The 1600x1200 snapshot fits with letterboxes for the message line and the buttons.
VIEWPORT = (1600, 1400)
SNAPSHOTS = ("25:0", "27:0")  # the headless snapshots the page's pictures are held against
RUN_TIMEOUT_S = 60
STATUS = "window.mazepartStatus"
FRAME = STATUS + ".lastFrame"
# Keys as the DevTools protocol types them: code, key, Windows key code.
SPACE = ("Space", " ", 32)
PERIOD = ("Period", ".", 190)
PAGE_DOWN = ("PageDown", "PageDown", 34)
TAB = ("Tab", "Tab", 9)
ESCAPE = ("Escape", "Escape", 27)
HOLD_S = 0.5  # how long a pause is watched
# What the page drew into the picture: the canvas as shown, as a data: URL.
PICTURE_DRAWN = "window.mazepartScreenshot(true)"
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


def wait_state(browser, states, timeout=RUN_TIMEOUT_S):
    condition = " || ".join("%s.state === '%s'" % (STATUS, s) for s in states)
    browser.wait_for(
        "%s && (%s)" % (STATUS, condition), timeout, "the page to be " + "/".join(states)
    )
    return browser.evaluate(STATUS)


def wait_end(browser, timeout=RUN_TIMEOUT_S):
    """The page's status once the run has ended (or the page failed)."""
    browser.wait_for(
        "%s && (%s.end || %s.state === 'failed')" % (STATUS, STATUS, STATUS),
        timeout,
        "the end of the run",
    )
    return browser.evaluate(STATUS)


def element_rect(browser, element_id):
    return browser.evaluate(
        "(() => { const r = document.getElementById('%s').getBoundingClientRect();"
        " return {x: r.x, y: r.y, width: r.width, height: r.height}; })()" % element_id
    )


def click_element(browser, element_id):
    rect = element_rect(browser, element_id)
    browser.click(rect["x"] + rect["width"] / 2, rect["y"] + rect["height"] / 2)


def resize_page(browser, width, height):
    """The viewport at width x height, once the canvas spans its width (a shape taller than 4:3)."""
    browser.resize(width, height)
    browser.wait_for(
        "document.getElementById('screen').getBoundingClientRect().width === %d" % width,
        5,
        "the canvas to follow the page's size",
    )


def click_button(browser, element_id):
    """One of the player's buttons, shown once the pointer moves."""
    browser.move_mouse(VIEWPORT[0] / 2, VIEWPORT[1] / 2)
    browser.wait_for(
        "getComputedStyle(document.getElementById('controls')).display !== 'none'",
        5,
        "the buttons",
    )
    click_element(browser, element_id)


def message_line(browser):
    return browser.evaluate(
        "(() => { const m = document.getElementById('message');"
        " return {text: m.textContent, error: m.classList.contains('error'), hidden: m.hidden}; })()"
    )


def wait_paused_at(browser, order, row, timeout=RUN_TIMEOUT_S):
    """The picture shown once the page holds the frame paused at order:row."""
    try:
        browser.wait_for(
            "%s.paused && %s.order === %d && %s.row === %d" % (STATUS, FRAME, order, FRAME, row),
            timeout,
            "the picture paused at %d:%d" % (order, row),
        )
    except cdp.BrowserError as error:
        raise AssertionError("%s; shown: %r" % (error, browser.evaluate(FRAME)))
    return browser.evaluate(FRAME)


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def tiny_module(orders=1):
    """A four-channel MOD: one pattern with one note of a short looped square wave."""
    sample = bytes([0x40] * 16 + [0xC0] * 16)
    title = b"web test".ljust(20, b"\0")
    first = b"square".ljust(22, b"\0") + struct.pack(">HBBHH", len(sample) // 2, 0, 64, 0, 16)
    empty = b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    order_table = bytes([0] * orders).ljust(128, b"\0")
    rows = bytearray(64 * 4 * 4)
    period = 428  # C-2
    rows[0:4] = bytes([period >> 8, period & 0xFF, 0x10, 0x00])  # sample 1, no effect
    return title + first + empty * 30 + bytes([orders, 127]) + order_table + b"M.K." + rows + sample


def wait_file(path, timeout=10):
    """A file the browser saves, once it is complete."""
    deadline = time.monotonic() + timeout
    while not os.path.exists(path) or os.path.exists(path + ".crdownload"):
        if time.monotonic() > deadline:
            raise AssertionError("no %s saved" % path)
        time.sleep(0.05)


def drop_file(browser, name, data):
    """A file dropped on the page, as the drop handler receives one."""
    browser.evaluate(
        "(() => { const bytes = Uint8Array.from(atob('%s'), c => c.charCodeAt(0));"
        " const transfer = new DataTransfer(); transfer.items.add(new File([bytes], '%s'));"
        " dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, cancelable: true})); })()"
        % (base64.b64encode(data).decode(), name)
    )


class Suite:
    def __init__(self, args):
        self.args = args
        self.server = cdp.StaticServer(args.web)
        self.browser = cdp.Browser(*VIEWPORT, log_path=os.path.join(args.out, "chromium.log"))

    def close(self):
        self.browser.close()
        self.server.close()

    def open(self, query, before_scripts=()):
        self.browser.open(self.server.url + "index.html" + query, before_scripts)

    def shot(self, name, clip=None):
        return self.browser.screenshot(os.path.join(self.args.out, name), clip)

    def uncaught(self):
        return [line for line in self.browser.console if line.startswith("uncaught")]

    def snapshot(self, position):
        """The headless snapshot of `position` with seed 1 (all of them made once)."""
        if not hasattr(self, "snapshots"):
            with tempfile.TemporaryDirectory() as folder:
                subprocess.run(
                    [self.args.mazepart, "--headless", "--clock", "virtual", "--seed", "1"]
                    + ["--snapshot-at", ",".join(SNAPSHOTS), "--out", folder],
                    check=True,
                    stdout=subprocess.DEVNULL,
                    stderr=subprocess.DEVNULL,
                )
                self.snapshots = {}
                for name in SNAPSHOTS:
                    file = name.replace(":", "-") + ".png"
                    kept = os.path.join(self.args.out, "headless-" + file)
                    os.replace(os.path.join(folder, file), kept)
                    self.snapshots[name] = kept
        return self.snapshots[position]

    def check_canvas_is_snapshot(self, position, name):
        """The canvas on the page, pixel for pixel the headless snapshot of `position`."""
        time.sleep(0.2)  # on screen
        self.check_is_snapshot(self.shot(name, element_rect(self.browser, "screen")), position)

    def check_is_snapshot(self, page, position):
        """The picture in the file `page`, pixel for pixel the headless snapshot of `position`."""
        name = os.path.basename(page)
        compare = subprocess.run(
            [
                "compare",
                "-metric",
                "AE",
                page,
                self.snapshot(position),
                os.path.join(self.args.out, "diff-" + name),
            ],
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
        self.browser.press_key(*TAB)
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
        resize_page(self.browser, 360, 640)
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
        self.browser.press_key(*TAB)
        self.browser.wait_for("document.getElementById('overlay').hidden", 5, "the overlay gone")

    # Opens at 27:0 as played from power-on, paused there; a pause holds the picture and the
    # sound, a step shows the next frame; held PgDn seeks once; the buttons seek back to 27:0;
    # play goes on with the sound from the picture's moment.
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

        self.browser.press_key(*PERIOD)
        self.browser.wait_for(
            "%s.refresh === %d && %s.paused" % (FRAME, held["refresh"] + 1, FRAME),
            5,
            "the next frame, paused",
        )
        self.browser.press_key(*PAGE_DOWN, repeats=5)  # held down: one seek, not six
        wait_paused_at(self.browser, 28, 0, 10)
        self.browser.press_key(*PAGE_DOWN)
        wait_paused_at(self.browser, 29, 0, 10)
        self.shot("paused-29-0.png")
        # Twice back from 29:0's first rows: 28:0, then 27:0, from power-on again.
        click_button(self.browser, "previous")
        click_button(self.browser, "previous")
        wait_paused_at(self.browser, 27, 0, 10)
        self.shot("paused-27-0-after-seeking-back.png")
        self.check_canvas_is_snapshot("27:0", "canvas-back-to-27-0.png")

        click_button(self.browser, "pause")
        self.browser.wait_for(
            "%s.soundStretch && %s.soundStretch.playing && %s.refresh > %d"
            % (STATUS, STATUS, FRAME, held["refresh"] + 10),
            10,
            "play and sound to go on",
        )
        status = self.browser.evaluate(STATUS)
        check(not status["paused"], "still paused")
        first_ms = status["soundStretch"]["firstMs"]
        check(
            abs(first_ms - held["musicMs"]) < 1,
            "the sound went on from %.1f ms, the picture from %.1f ms"
            % (first_ms, held["musicMs"]),
        )
        self.browser.press_key(*SPACE)
        self.browser.wait_for("%s.paused" % STATUS, 5, "the pause")
        paused = self.browser.evaluate(FRAME)
        self.browser.wait_for(
            "%s.soundStretch && !%s.soundStretch.playing" % (STATUS, STATUS), 5, "the sound held"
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
        status = wait_state(self.browser, ["running", "failed"], 10)
        self.browser.wait_for(
            "%s.lastFrame && %s.lastFrame.row >= 8" % (STATUS, STATUS), 10, "frames"
        )
        status = self.browser.evaluate(STATUS)
        check(status["sound"] == "on", "sound: %s" % status["sound"])
        check(status["errors"] == [], "errors: %r" % status["errors"])
        canvas = element_rect(self.browser, "screen")
        check((canvas["width"], canvas["height"]) == (1600, 1200), "mode 13h shown at %r" % canvas)
        self.shot("playing.png")
        resize_page(self.browser, 1000, 1000)
        canvas = element_rect(self.browser, "screen")
        check((canvas["width"], canvas["height"]) == (1000, 750), "resized to %r" % canvas)
        self.browser.resize(*VIEWPORT)
        self.browser.press_key(*ESCAPE)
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
            "document.getElementById('message').textContent.includes('junk.mod')", 5, "the drop"
        )
        click_element(self.browser, "start")
        self.browser.wait_for("%s.errors.length > 0" % STATUS, 10, "the module's error")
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
        wait_paused_at(self.browser, 0, 4, 10)
        check(self.browser.evaluate(STATUS + ".sound") == "on", "no sound")

    def test_refused_sound_plays_silent(self):
        self.open("?seed=1&pause=22:2", ["delete window.AudioContext;"])
        wait_state(self.browser, ["waiting", "failed"])
        click_element(self.browser, "start")
        wait_paused_at(self.browser, 22, 2, 10)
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
        time.sleep(0.2)  # on screen
        return self.shot(name, element_rect(self.browser, "screen"))

    def scaler_status(self):
        return self.browser.evaluate(STATUS + ".scaler")

    # Sharp gives each source row of the title bar's stripes the same share of the 960x720
    # picture, crt has its scan lines and sharp's brightness, and at whole multiples (5 across,
    # 6 down) sharp and nearest are the headless snapshot, also at a pixel ratio of 2.
    def test_scalers(self):
        self.browser.resize(*SCALER_VIEWPORT)
        sharp = self.shot_scaled("&scaler=sharp", "scaler-sharp-960x720.png")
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
        self.browser.resize(VIEWPORT[0] // 2, VIEWPORT[1] // 2, pixel_ratio=2)
        self.shot_scaled("&scaler=sharp", "scaler-sharp-pixel-ratio-2.png")
        status = self.scaler_status()
        check((status["width"], status["height"]) == (1600, 1200), "device pixels: %r" % status)
        self.check_canvas_is_snapshot("25:0", "scaler-sharp-pixel-ratio-2.png")
        self.browser.resize(*VIEWPORT)

    # The control's choice is used at once and after a reload; the screenshot button saves the
    # plain picture, the headless snapshot's, or with screenshot=scaled the picture as shown.
    def test_scaler_control_and_screenshots(self):
        folder = os.path.join(self.args.out, "downloads")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        self.browser.allow_downloads(folder)
        saved = os.path.join(folder, "mazepart-25-0.png")
        try:
            self.browser.resize(*SCALER_VIEWPORT)
            self.shot_scaled("", "control-sharp.png")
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
            click_button(self.browser, "screenshot")
            wait_file(saved)
            self.check_is_snapshot(saved, "25:0")
            os.remove(saved)
            self.shot_scaled("&screenshot=scaled", "control-crt-screenshot-scaled.png")
            click_button(self.browser, "screenshot")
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
        check(
            (status["context"], status["asked"], status["drawing"]) == ("2d", "crt", "sharp")
            and "needs WebGL2; this browser draws WebGL2 without a GPU" in (status["notice"] or ""),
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
                "Bad address: speed= is not a parameter of this page"
                " (seed, start, at, pause, scaler, screenshot, sound, clock, hashes)",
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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--web", required=True, help="the page's folder (build/web)")
    parser.add_argument("--mazepart", required=True, help="the native mazepart, for the snapshot")
    parser.add_argument("--golden", required=True, help="tests/app/golden/seed1.hashes")
    parser.add_argument("--out", required=True, help="screenshots and logs")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)

    suite = Suite(args)
    tests = [name for name in dir(suite) if name.startswith("test_")]
    passed = failed = 0
    try:
        for name in sorted(tests, key=lambda n: getattr(Suite, n).__code__.co_firstlineno):
            started = time.monotonic()
            try:
                getattr(suite, name)()
                problems = suite.uncaught()
                check(not problems, "the page threw: %s" % problems)
                passed += 1
                print("PASS %s (%.1f s)" % (name[5:], time.monotonic() - started))
            except (AssertionError, cdp.BrowserError, subprocess.CalledProcessError) as error:
                failed += 1
                print("FAIL %s: %s" % (name[5:], error))
                for line in suite.browser.console[-10:]:
                    print("    console: " + line)
            except Exception:  # a fault in the test itself: say where
                failed += 1
                print("FAIL %s:" % name[5:])
                traceback.print_exc()
    finally:
        suite.close()
    print("Screenshots in %s" % args.out)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

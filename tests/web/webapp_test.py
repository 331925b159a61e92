#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The web page as an app, in headless Chromium: no state is a dead end (a seek past the part's
end, a moment the address asks for and the part never reaches), modules the loader refuses are
said with its reason while the run plays on, the browser's keys stay the browser's, the strip of
messages and buttons never lies over the picture where the page has room (and fades where it has
none), the page opens and plays offline after a first visit and never comes stale after an
update, and the address is read strictly. Screenshots land in --out."""

import argparse
import os
import re
import shutil
import struct
import sys
import tempfile
import time
import traceback

sys.dont_write_bytecode = True  # no __pycache__ beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cdp  # noqa: E402

RUN_TIMEOUT_S = 60
STATUS = "window.mazepartStatus"
FRAME = STATUS + ".lastFrame"
SPACE = ("Space", " ", 32)
HOME = ("Home", "Home", 36)
TAB = ("Tab", "Tab", 9)
KEY_A = ("KeyA", "a", 65)
A_MAKE, A_BREAK = 0x1E, 0x9E  # the PC keyboard's bytes for A
# Viewports, CSS pixels: a desktop, a phone on its side and upright (touch), the browser tests'.
DESKTOP = (1920, 1080, False)
PHONE_LANDSCAPE = (844, 390, True)
PHONE_PORTRAIT = (390, 844, True)
ROOMY = [DESKTOP, PHONE_LANDSCAPE, PHONE_PORTRAIT, (1600, 1400, False)]
NO_ROOM = (1200, 900, False)  # the picture's own shape: the strip has to lie over it
LINE_ROOM = (960, 800, False)  # room below the picture for the line, not for the buttons
LINE_FADES_S = 6  # a line over the picture fades after this (status.js)
# The key presses the page's worker was sent, recorded before the page's own scripts run.
RECORD_KEYS = (
    "window.sentKeys = []; const post = Worker.prototype.postMessage;"
    " Worker.prototype.postMessage = function (message, transfer) {"
    " if (message && message.type === 'key') window.sentKeys.push(...message.bytes);"
    " return post.call(this, message, transfer); };"
)


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def tiny_module():
    """A four-channel MOD of one order: one note of a short looped square wave."""
    sample = bytes([0x40] * 16 + [0xC0] * 16)
    title = b"web app test".ljust(20, b"\0")
    first = b"square".ljust(22, b"\0") + struct.pack(">HBBHH", len(sample) // 2, 0, 64, 0, 16)
    empty = b"\0" * 22 + struct.pack(">HBBHH", 0, 0, 0, 0, 1)
    rows = bytearray(64 * 4 * 4)
    rows[0:4] = bytes([0x01, 0xAC, 0x10, 0x00])  # C-2, sample 1
    return title + first + empty * 30 + bytes([1, 127]) + bytes(128) + b"M.K." + rows + sample


def overlaps(a, b):
    return (
        a["x"] < b["x"] + b["width"]
        and b["x"] < a["x"] + a["width"]
        and a["y"] < b["y"] + b["height"]
        and b["y"] < a["y"] + a["height"]
    )


class Suite:
    def __init__(self, args):
        self.args = args
        self.server = cdp.StaticServer(args.web)
        self.browser = cdp.Browser(*DESKTOP[:2], log_path=os.path.join(args.out, "chromium.log"))

    def close(self):
        self.browser.close()
        self.server.close()

    # ---- helpers ----

    def open(self, query, before_scripts=(), server=None):
        self.browser.open((server or self.server).url + "index.html" + query, before_scripts)

    def view(self, width, height, touch):
        self.browser.command(
            "Emulation.setDeviceMetricsOverride",
            width=width,
            height=height,
            deviceScaleFactor=1,
            mobile=touch,
        )
        self.browser.command("Emulation.setTouchEmulationEnabled", enabled=touch)

    def shot(self, name):
        return self.browser.screenshot(os.path.join(self.args.out, name))

    def status(self):
        return self.browser.evaluate(STATUS)

    def wait(self, expression, what, timeout=RUN_TIMEOUT_S):
        try:
            return self.browser.wait_for("%s && (%s)" % (STATUS, expression), timeout, what)
        except cdp.BrowserError as error:
            raise AssertionError("%s; the page: %r" % (error, self.page_state()))

    def page_state(self):
        return self.browser.evaluate(
            "(() => { const s = %s; return s && {state: s.state, frame: s.lastFrame && "
            "[s.lastFrame.order, s.lastFrame.row, s.lastFrame.paused], end: s.end, "
            "messages: s.messages.slice(-3).map((m) => m.text)}; })()" % STATUS
        )

    def wait_paused_at(self, order, row):
        self.wait(
            "%s.paused && %s.order === %d && %s.row === %d" % (STATUS, FRAME, order, FRAME, row),
            "the picture paused at %d:%d" % (order, row),
        )

    def line(self):
        return self.browser.evaluate(
            "(() => { const m = document.getElementById('message');"
            " return {text: m.textContent, error: m.classList.contains('error'),"
            " hidden: m.hidden}; })()"
        )

    def rect(self, selector):
        return self.browser.evaluate(
            "(() => { const r = document.querySelector('%s').getBoundingClientRect();"
            " return {x: r.x, y: r.y, width: r.width, height: r.height}; })()" % selector
        )

    def start_panel(self):
        return self.browser.evaluate(
            "(() => { const p = document.getElementById('start-panel');"
            " return p.hidden ? null : document.getElementById('start').textContent; })()"
        )

    def drop(self, name, script_for_bytes):
        """A file dropped on the page; its bytes made by `script_for_bytes` in the page."""
        self.browser.evaluate(
            "(() => { const transfer = new DataTransfer();"
            " transfer.items.add(new File([%s], '%s'));"
            " dispatchEvent(new DragEvent('drop', {dataTransfer: transfer, cancelable: true}));"
            " })()" % (script_for_bytes, name)
        )

    def wait_line(self, text):
        self.wait(
            "document.getElementById('message').textContent === %r" % text, "the line %r" % text
        )

    # ---- the tests ----

    # A seek past the part's end, from the controls or the address, never leaves the page stuck:
    # it lands on the last picture (the player stays open) or says where the part ended, and
    # Home then plays from the start.
    def test_seek_past_the_end_is_no_dead_end(self):
        for order, row in ((31, 63), (40, 0)):
            self.open("?seed=1&sound=0&at=31:40&pause=31:40")
            self.wait_paused_at(31, 40)
            self.browser.evaluate("window.mazepartControl('seek', %d, %d)" % (order, row))
            self.wait(
                "%s.state === 'ended' || (%s.paused && %s.row > 40)" % (STATUS, STATUS, FRAME),
                "the seek past the end to land",
            )
            status = self.status()
            if status["state"] == "ended":
                text = self.line()["text"]
                check(
                    re.fullmatch(
                        r"%d:0?%d was never reached: the part's last picture is at 31:\d+"
                        % (order, row),
                        text,
                    ),
                    "the line: %r" % text,
                )
                check(self.start_panel() == "▶ Again", "no way on: %r" % self.start_panel())
            self.shot("past-the-end-%d-%d.png" % (order, row))
            self.browser.press_key(*HOME)
            self.wait(
                "%s.state === 'running' && %s && %s.order === 22" % (STATUS, FRAME, FRAME),
                "play from the start",
            )
        self.open("?seed=1&sound=0&at=31:63")
        self.wait("%s.state === 'ended'" % STATUS, "the end")
        text = self.line()["text"]
        check(
            re.fullmatch(r"at=31:63 was never reached: the part's last picture is at 31:\d+", text),
            "the line: %r" % text,
        )
        check(self.start_panel() == "▶ Play from the start", "the way on: %r" % self.start_panel())
        self.browser.press_key(*SPACE)
        self.wait("%s.state === 'running' && %s && %s.order === 22" % (STATUS, FRAME, FRAME),
                  "play from the start")
        check(self.status()["errors"][1:] == [], "more errors: %r" % self.status()["errors"])

    # Drops the loader refuses, an empty file and one over the size a module may have, are said
    # in its words while the run plays on; a module chosen with the file picker then plays.
    def test_refused_modules_leave_the_run_playing(self):
        self.open("?seed=1&sound=0&start=0")
        self.wait("%s.state === 'running' && %s" % (STATUS, FRAME), "the run")
        cases = [
            ("empty.xm", "new Uint8Array(0)",
             "empty.xm: not a module that can be played (MOD, S3M, XM or IT)"),
            ("big.xm", "new Uint8Array(70 * 1024 * 1024)",
             "big.xm: larger than the 64 MiB a module may have"),
        ]
        for name, bytes_script, expected in cases:
            refresh = self.status()["lastFrame"]["refresh"]
            self.drop(name, bytes_script)
            self.wait_line(expected)
            check(self.line()["error"], "%s: not said as an error" % name)
            self.wait("%s.refresh > %d + 10" % (FRAME, refresh), "the run to play on")
            check(self.status()["state"] == "running", "the run stopped for %s" % name)
        self.shot("refused-module.png")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "square.mod")
            with open(path, "wb") as out:
                out.write(tiny_module())
            node = self.browser.command(
                "DOM.querySelector",
                nodeId=self.browser.command("DOM.getDocument")["root"]["nodeId"],
                selector="#module-file",
            )["nodeId"]
            self.browser.command("DOM.setFileInputFiles", files=[path], nodeId=node)
            self.wait(
                "%s.messages.some((m) => m.text.startsWith('Playing square.mod'))" % STATUS,
                "the chosen module to play",
            )

    # F5, F12 and the browser's shortcuts reach neither the part nor the player, and the page
    # leaves them to the browser; other keys go to the part. Before the start only Space, Enter,
    # a click or a tap start it, anywhere on the page (its black margins too).
    def test_browser_keys_stay_the_browsers(self):
        self.open("?seed=1", [RECORD_KEYS])
        self.wait("%s.state === 'waiting'" % STATUS, "the start")
        for key in (TAB, KEY_A):
            self.browser.press_key(*key)
        time.sleep(0.3)
        check(self.status()["state"] == "waiting", "a key other than Space or Enter started it")
        self.shot("start-%dx%d.png" % DESKTOP[:2])
        canvas = self.rect("#screen")
        self.browser.click(canvas["x"] / 2, canvas["y"] + canvas["height"] / 2)  # the margin
        self.wait("%s.state === 'running'" % STATUS, "a click in the margin to start it", 10)
        self.open("?seed=1&sound=0", [RECORD_KEYS])
        self.wait("%s.state === 'running' && %s" % (STATUS, FRAME), "the run")
        self.browser.evaluate(
            "window.prevented = {}; addEventListener('keydown',"
            " (e) => { window.prevented[e.code + (e.ctrlKey ? '+ctrl' : '')] = e.defaultPrevented; })"
        )
        ctrl, ctrl_shift = 2, 10  # the DevTools protocol's modifier bits
        browser_keys = [
            ("F5", "F5", 116, 0), ("F12", "F12", 123, 0), ("KeyR", "r", 82, ctrl),
            ("KeyI", "I", 73, ctrl_shift), ("KeyW", "w", 87, ctrl),
        ]
        for code, key, key_code, modifiers in browser_keys:
            for kind in ("keyDown", "keyUp"):
                self.browser.command(
                    "Input.dispatchKeyEvent", type=kind, code=code, key=key,
                    windowsVirtualKeyCode=key_code, modifiers=modifiers,
                )
        self.browser.press_key(*KEY_A)
        self.wait("window.sentKeys.length >= 2", "the part's key")
        prevented = self.browser.evaluate("window.prevented")
        for code, key, key_code, modifiers in browser_keys:
            name = code + ("+ctrl" if modifiers else "")
            check(prevented.get(name) is False, "the page took %s: %r" % (name, prevented))
        check(prevented.get("KeyA") is True, "the part's A went to the browser too")
        sent = self.browser.evaluate("window.sentKeys")
        check(sent == [A_MAKE, A_BREAK], "the part was sent %r, only A's bytes expected" % sent)

    # With room beside or below the picture, the line and the buttons lie outside it, by the
    # elements' boxes; with room for the line alone the buttons lie over it, shown on a move; with
    # none both do, the line fades, and the messages panel keeps it. The pictures of the page
    # looked at are made here too.
    def test_strip_never_over_the_picture(self):
        for width, height, touch in ROOMY:
            self.view(width, height, touch)
            self.open("?seed=1&sound=0&at=28:32&pause=28:32")
            self.wait_paused_at(28, 32)
            canvas = self.rect("#screen")
            check(
                canvas["width"] == width or canvas["height"] == height,
                "the picture at %r in %dx%d" % (canvas, width, height),
            )
            line = self.line()
            check(line["text"].startswith("Paused at 28:32") and not line["hidden"], "%r" % line)
            for selector in ("#message", "#controls", "#pause", "#about-button"):
                box = self.rect(selector)
                check(box["width"] > 0, "%s is not shown at %dx%d" % (selector, width, height))
                check(
                    not overlaps(box, canvas),
                    "%s at %r over the picture at %r (%dx%d)"
                    % (selector, box, canvas, width, height),
                )
            self.shot("paused-%dx%d.png" % (width, height))
            self.browser.press_key(*TAB)
            overlay = self.rect("#overlay")
            check(
                overlay["width"] * overlay["height"] <= canvas["width"] * canvas["height"] / 4,
                "the overlay at %r takes more than a quarter of %r" % (overlay, canvas),
            )
            self.shot("overlay-%dx%d.png" % (width, height))
            if (width, height, touch) in (DESKTOP, PHONE_PORTRAIT):
                self.browser.evaluate("document.getElementById('about-button').click()")
                check(self.browser.evaluate("document.getElementById('about').open"), "no about")
                keys = self.browser.evaluate("document.getElementById('about-keys').textContent")
                check("Space" in keys and "Esc" in keys, "the about panel's keys: %r" % keys)
                self.shot("about-%dx%d.png" % (width, height))
                self.browser.press_key("Escape", "Escape", 27)
                check(not self.browser.evaluate("document.getElementById('about').open"),
                      "Esc left the about panel open")
        self.view(*LINE_ROOM)
        self.open("?seed=1&sound=0&at=28:32&pause=28:32")
        self.wait_paused_at(28, 32)
        check(not overlaps(self.rect("#message"), self.rect("#screen")), "the line over the picture")
        check(self.rect("#pause")["width"] == 0, "buttons over the picture before a move")
        self.browser.move_mouse(480, 400)
        self.wait("document.getElementById('pause').getBoundingClientRect().width > 0",
                  "the buttons after a mouse move", 2)
        self.shot("paused-%dx%d.png" % LINE_ROOM[:2])
        self.view(*NO_ROOM)
        self.open("?seed=1&sound=0&at=28:32&pause=28:32")
        self.wait_paused_at(28, 32)
        check(not self.line()["hidden"], "no line")
        self.shot("paused-%dx%d.png" % NO_ROOM[:2])
        self.wait("document.getElementById('message').hidden", "the line over the picture to fade",
                  LINE_FADES_S + 2)
        check(self.rect("#pause")["width"] == 0, "buttons over the picture before a move")
        self.browser.move_mouse(600, 450)
        self.wait("document.getElementById('pause').getBoundingClientRect().width > 0",
                  "the buttons after a mouse move", 2)
        self.browser.evaluate("document.getElementById('log-button').click()")
        logged = self.browser.evaluate("document.getElementById('log-lines').textContent")
        check("Paused at 28:32" in logged, "the messages panel: %r" % logged)
        self.shot("messages-%dx%d.png" % NO_ROOM[:2])
        self.browser.press_key("Escape", "Escape", 27)
        self.view(*DESKTOP)

    # After a first visit the page opens and plays with the network gone (the DevTools
    # protocol's offline mode, and its server closed); online it never comes from an old copy.
    def test_offline_after_the_first_visit(self):
        folder = tempfile.mkdtemp(prefix="mazepart-web-")
        web = os.path.join(folder, "web")
        shutil.copytree(self.args.web, web)
        server = cdp.StaticServer(web)
        try:
            self.open("?clock=virtual&seed=1", server=server)
            self.wait("%s.offline && %s.end" % (STATUS, STATUS), "the page kept for offline use")
            # An update of the page: online, the page shown is the new one.
            index = os.path.join(web, "index.html")
            with open(index, encoding="utf-8") as page:
                text = page.read()
            with open(index, "w", encoding="utf-8") as page:
                page.write(text.replace("<title>", "<title>updated "))
            self.open("?clock=virtual&seed=1", server=server)
            self.wait("%s.end" % STATUS, "the run online")
            title = self.browser.evaluate("document.title")
            check(title.startswith("updated "), "an old copy of the page: %r" % title)
            server.close()
            server = None
            self.browser.command("Network.enable")
            self.browser.command(
                "Network.emulateNetworkConditions",
                offline=True, latency=0, downloadThroughput=-1, uploadThroughput=-1,
            )
            self.browser.command("Page.reload")
            self.wait("%s.end && %s.end.reason === 'finished'" % (STATUS, STATUS), "the run offline")
            check(self.status()["framesDrawn"] > 0, "no picture offline")
        finally:
            self.browser.command(
                "Network.emulateNetworkConditions",
                offline=False, latency=0, downloadThroughput=-1, uploadThroughput=-1,
            )
            if server:
                server.close()
            shutil.rmtree(folder, ignore_errors=True)

    # The address, read as strictly as the command line: each fault is one line, and the page
    # offers to open the part as it comes.
    def test_strict_parameters(self):
        cases = [
            ("?seed=1&seed=2", "seed= is given twice (seed=1, seed=2)"),
            ("?sound=2", "sound=2 is neither 0 nor 1"),
            ("?hashes=yes", "hashes=yes is neither 0 nor 1"),
            ("?clock=fast", "clock=fast is neither real nor virtual"),
            ("?pause=99:0", "pause=99:0 is never reached: the part ends in order 31"),
            ("?at=22:10&start=25", "at=22:10 is before start=25, where the music begins"),
            ("?at=27:0&pause=25:0", "pause=25:0 is before at=27:0, where the page opens the part"),
            ("?clock=virtual&sound=1",
             "sound=1 and clock=virtual do not go together: the virtual clock is silent"),
            ("?at=25:64", "at=25:64: the row is not a whole number from 0 to 63"),
            ("?speed=2", "speed= is not a parameter of this page"
             " (seed, start, at, pause, frame, rate, scaler, screenshot, sound, clock, hashes)"),
            ("?rate=16", "rate=16 is outside 1/8 to 8"),
            ("?rate=fast", "rate=fast is not a rate (for example 0.5, 1/2 or 4)"),
            ("?frame=0", "frame=0 is not a displayed frame (1 is the first)"),
            ("?frame=5&at=25:0", "frame=5 and at=25:0 do not go together:"
             " frame= opens the part paused at that frame"),
        ]
        for query, expected in cases:
            self.open(query)
            self.wait("%s.state === 'failed'" % STATUS, query, 10)
            line = self.line()
            check(line["error"] and line["text"] == "Bad address: " + expected,
                  "%s: %r" % (query, line))
        self.shot("bad-address.png")
        check(self.start_panel() == "▶ Open the part as it comes", "no way on: %r" % self.start_panel())
        self.browser.evaluate("document.getElementById('start').click()")
        self.wait("%s.state === 'waiting' && location.search === ''" % STATUS, "the page as it comes")
        # A moment only the run can tell is never reached: said when the part has ended.
        self.open("?clock=virtual&seed=1&pause=32:5")
        self.wait("%s.state === 'ended'" % STATUS, "the end")
        text = self.line()["text"]
        check(re.fullmatch(r"pause=32:5 was never reached: the part's last picture is at 31:\d+",
                           text), "the line: %r" % text)

    # The page for everyone: the canvas named, toggles saying their state, icons hidden from
    # screen readers; with less motion asked for, the part waits paused at its first frame and
    # says why; the icons and the manifest are there (no favicon requests that fail).
    def test_accessible_and_installable(self):
        self.browser.command(
            "Emulation.setEmulatedMedia",
            features=[{"name": "prefers-reduced-motion", "value": "reduce"}],
        )
        try:
            self.open("?seed=1&sound=0")
            self.wait("%s.paused && %s.order === 22" % (STATUS, FRAME), "the first frame, paused")
            check("less motion" in self.line()["text"], "the line: %r" % self.line())
        finally:
            self.browser.command("Emulation.setEmulatedMedia", features=[])
        page = self.browser.evaluate(
            "(() => { const c = document.getElementById('screen');"
            " const pause = document.getElementById('pause');"
            " return {role: c.getAttribute('role'), label: c.getAttribute('aria-label'),"
            " pressed: pause.getAttribute('aria-pressed'),"
            " bareIcons: [...document.querySelectorAll('svg')]"
            ".filter((s) => s.getAttribute('aria-hidden') !== 'true').length}; })()"
        )
        check(page["role"] == "img" and page["label"], "the canvas: %r" % page)
        check(page["pressed"] == "true" and page["bareIcons"] == 0, "the buttons: %r" % page)
        self.browser.press_key(*SPACE)
        self.wait("!%s.paused" % STATUS, "play")
        check(self.browser.evaluate("document.getElementById('pause').getAttribute('aria-pressed')")
              == "false", "the pause button still pressed")
        files = self.browser.evaluate(
            "Promise.all([...document.querySelectorAll('link[rel~=icon], link[rel=manifest],"
            " link[rel=apple-touch-icon]')].map((l) => fetch(l.href).then((r) => r.ok)))"
        )
        check(files and all(files), "the icons and the manifest: %r" % files)
        icons = self.browser.evaluate(
            "fetch('manifest.webmanifest').then((r) => r.json()).then((m) =>"
            " Promise.all(m.icons.map((i) => fetch(i.src).then((r) => r.ok))))"
        )
        check(icons and all(icons), "the manifest's icons: %r" % icons)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--web", required=True, help="the page's folder (build/web)")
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
                problems = [line for line in suite.browser.console if line.startswith("uncaught")]
                check(not problems, "the page threw: %s" % problems)
                passed += 1
                print("PASS %s (%.1f s)" % (name[5:], time.monotonic() - started))
            except (AssertionError, cdp.BrowserError) as error:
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

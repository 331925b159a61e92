# SPDX-License-Identifier: MIT
"""The seek bar, the steps and the share link in a browser (mixed into browser_test.Suite), in
Chromium (its driver drags the mouse; the rest is the page's own code in every engine): frames
stepped on and back, stepped back from 27:0 and dragged to on the bar are the headless run's
frames by their hashes and the headless snapshot, and after Esc the cache's frames are the
player's; the share button's link opens the frame shown, and says a dropped module stays behind.
(The rate and the volume are sound_tests.py's.)"""

from pagetools import (
    FRAME, PAINTED, PICTURE_DRAWN, STATUS, VIEWPORT, Skip, check, click_button, drop_file,
    element_rect, message_line, tiny_module, wait_paused_at,
)

CACHE_TIMEOUT_S = 30
PICTURE_PLAIN = "window.mazepartScreenshot(false)"  # the frame last drawn, as the snapshot's
STEPS = 10  # frames stepped on, then back


class TimelineTests:
    def chromium_only(self, why):
        if self.engine != "chromium":
            raise Skip(why)

    def golden_hash(self, refresh):
        """The headless run's frame hash line of displayed frame `refresh`."""
        with open(self.args.golden) as golden:
            return golden.read().splitlines()[refresh - 1]

    def wait_frame(self, refresh, what):
        self.browser.wait_for(
            "%s.refresh === %d && %s.paused" % (FRAME, refresh, FRAME), 10, what
        )
        frame = self.browser.evaluate(FRAME)
        check(frame["hash"] == self.golden_hash(refresh),
              "%s: %s, the headless run's %s" % (what, frame["hash"], self.golden_hash(refresh)))
        return frame

    def bar_x(self, ms):
        """Where moment `ms` lies on the seek bar, in the viewport (a fraction of a pixel)."""
        timeline = self.browser.evaluate(STATUS + ".timeline")
        bar = element_rect(self.browser, "seekbar-canvas")
        margin = timeline["barMarginPx"]
        return bar["x"] + margin + (bar["width"] - 2 * margin) * ms / timeline["lengthMs"]

    # Paused at 27:0 with the cache built: ten frames on and ten back are the same frame, a step
    # back from 27:0 is the frame before it; the bar dragged from the start to 27:0's first frame
    # shows it (from the cache) while held, and lets the player seek to it when let go.
    def test_steps_and_scrub_are_the_headless_frames(self):
        self.chromium_only("the mouse is dragged through Chromium's driver only")
        self.open("?seed=1&sound=0&at=27:0&pause=27:0&hashes=1")
        held = wait_paused_at(self.browser, 27, 0)
        at27 = held["refresh"]
        self.browser.wait_for(
            "%s.cache && %s.cache.holds && %s.cache.complete" % ((STATUS,) * 3),
            CACHE_TIMEOUT_S, "the cache of frames",
        )
        drawn = self.browser.evaluate(PICTURE_DRAWN)
        for step in range(1, STEPS + 1):
            self.browser.press_key("Period")
            self.wait_frame(at27 + step, "%d frames on" % step)
        for step in range(STEPS - 1, -2, -1):
            self.browser.press_key("Comma")
            self.wait_frame(at27 + step, "back to %d frames on" % step)
        self.browser.press_key("Period")
        self.wait_frame(at27, "27:0 again")
        self.browser.evaluate(PAINTED)
        check(self.browser.evaluate(PICTURE_DRAWN) == drawn, "27:0 again is another picture")

        timeline = self.browser.evaluate(STATUS + ".timeline")
        order27 = next(o for o in timeline["orders"] if o["order"] == 27)
        check(order27["firstFrame"] == at27,
              "the cache's 27:0 is frame %d, the player's %d" % (order27["firstFrame"], at27))
        self.browser.press_key("Home")
        self.browser.wait_for("%s.refresh === 1" % FRAME, 10, "the first frame")
        picture = element_rect(self.browser, "screen")
        self.browser.move_mouse(picture["x"] + 10, picture["y"] + picture["height"] / 2)
        self.browser.wait_for("!document.getElementById('seekbar').hidden", 5, "the bar")
        bar = element_rect(self.browser, "seekbar-canvas")
        bar_y = bar["y"] + bar["height"] - 6  # on the track
        # Whole milliseconds, as the bar reads the pointer: 27:0's first frame is the first at
        # or after the moment a little before it.
        target_ms = int(order27["startMs"])
        self.browser.press_mouse(self.bar_x(1000), bar_y)
        self.browser.drag_mouse(self.bar_x(target_ms / 2), bar_y)
        self.browser.drag_mouse(self.bar_x(target_ms), bar_y)
        self.browser.wait_for(
            "%s.cachedFrame && %s.cachedFrame.refresh === %d" % (STATUS, STATUS, at27),
            5, "27:0 from the cache under the pointer",
        )
        check(self.browser.evaluate(FRAME + ".refresh") == 1, "the player moved while dragged")
        line = message_line(self.browser)["text"]
        check("Paused at 27:0." in line, "the line while dragged to 27:0 says %r" % line)
        self.shot("bar-dragged-to-27-0.png")
        self.check_canvas_is_snapshot("27:0", "scrubbed-to-27-0.png")
        self.browser.release_mouse(self.bar_x(target_ms), bar_y)
        self.wait_frame(at27, "let go at 27:0")
        self.check_canvas_is_snapshot("27:0", "scrub-let-go-at-27-0.png")

    # Esc early in the run: the cache runs again with the press (from it on) and the bar shows the
    # loop's end by Esc; a frame dragged to after it is, from the cache, the player's own.
    def test_cache_follows_a_key_press(self):
        self.chromium_only("the mouse is dragged through Chromium's driver only")
        self.open("?seed=1&sound=0")
        self.browser.wait_for("%s.cache && %s.cache.holds" % (STATUS, STATUS), CACHE_TIMEOUT_S,
                              "the cache of frames")
        self.browser.press_key("Escape")
        self.browser.wait_for(
            "%s.cache.holds && %s.timeline.complete && %s.timeline.marks.some("
            "(mark) => mark.label === 'Esc')" % ((STATUS,) * 3), CACHE_TIMEOUT_S,
            "the cache again, with the loop's end by Esc")
        self.browser.press_key("Space")
        self.browser.wait_for("%s.paused" % FRAME, 5, "the pause")
        picture = element_rect(self.browser, "screen")
        self.browser.move_mouse(picture["x"] + 10, picture["y"] + picture["height"] / 2)
        self.browser.wait_for("!document.getElementById('seekbar').hidden", 5, "the bar")
        bar = element_rect(self.browser, "seekbar-canvas")
        bar_y = bar["y"] + bar["height"] - 6
        timeline = self.browser.evaluate(STATUS + ".timeline")
        esc = next(mark for mark in timeline["marks"] if mark["label"] == "Esc")
        target_ms = int((esc["ms"] + timeline["lengthMs"]) / 2)  # in the finale
        self.browser.press_mouse(self.bar_x(target_ms), bar_y)
        self.browser.wait_for("%s.cachedFrame && %s.cachedFrame.emulatedMs >= %d"
                              % (STATUS, STATUS, target_ms), 5, "the finale from the cache")
        cached = self.browser.evaluate(STATUS + ".cachedFrame.refresh")
        drawn = self.browser.evaluate(PICTURE_PLAIN)
        self.browser.release_mouse(self.bar_x(target_ms), bar_y)
        self.browser.wait_for("%s.refresh === %d && %s.paused" % (FRAME, cached, FRAME), 10,
                              "the player at the cached frame")
        self.browser.evaluate(PAINTED)
        check(self.browser.evaluate(PICTURE_PLAIN) == drawn,
              "frame %d from the cache is not the player's" % cached)

    # frame= opens the part paused at that frame; the share button copies the link that does, and
    # with a dropped module playing says the module cannot travel with it.
    def test_share_link_opens_the_frame(self):
        self.chromium_only("the clipboard is read in Chromium: the link is the page's own code")
        shared_frame = 2000
        self.open("?seed=1&sound=0&hashes=1&frame=%d" % shared_frame)
        self.wait_frame(shared_frame, "frame=%d" % shared_frame)
        copied = "navigator.clipboard.writeText = (text) => {{ window.copied = text;" \
                 " return Promise.resolve(); }}"
        self.browser.evaluate(copied.format())
        click_button(self.browser, "share", VIEWPORT)
        self.browser.wait_for("window.copied", 5, "the link copied")
        link = self.browser.evaluate("window.copied")
        check(link.endswith("/index.html?seed=1&frame=%d" % shared_frame), "the link: %s" % link)
        drawn = self.browser.evaluate(STATUS + ".framesDrawn")
        drop_file(self.browser, "square.mod", tiny_module(orders=32))
        self.browser.wait_for(
            "%s.messages.some((line) => line.text.startsWith('Playing square.mod'))" % STATUS,
            10, "the module playing")
        self.browser.wait_for(  # the address's frame again, with the module
            "%s.framesDrawn > %d && %s.refresh === %d && %s.paused"
            % (STATUS, drawn, FRAME, shared_frame, FRAME), 10,
            "frame=%d with the module" % shared_frame)
        click_button(self.browser, "share", VIEWPORT)
        self.browser.wait_for(
            "document.getElementById('message').textContent.includes('cannot travel')", 5,
            "the line that says the module stays behind")
        check("square.mod" in message_line(self.browser)["text"], "the line names the module")

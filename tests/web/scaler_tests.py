# SPDX-License-Identifier: MIT
"""The picture's scalers in a browser (mixed into browser_test.Suite): sharp, nearest and crt
through the shaders and on the 2D canvas, held to the window's measures; the control and the
screenshot button."""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import engines  # noqa: E402
import scaled_picture  # noqa: E402
from pagetools import (  # noqa: E402
    PAINTED, STATUS, VIEWPORT, Skip, check, click_button, element_rect, wait_file,
    wait_paused_at,
)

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


class ScalerTests:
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

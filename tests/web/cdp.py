# SPDX-License-Identifier: MIT
"""Headless Chromium driven through the DevTools protocol over a pipe, with the standard library
alone: the driver of driver.Driver for Chromium."""

import base64
import json
import os
import select
import shutil
import subprocess
import tempfile
import time

import driver
from driver import BrowserError  # noqa: F401 (the name the tests have used)
from server import StaticServer  # noqa: F401

CHROMIUM_FLAGS = [
    "--headless",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--remote-debugging-pipe",
]
BROWSER_FD_IN = 3  # Chromium reads the protocol from fd 3 and writes it to fd 4
BROWSER_FD_OUT = 4


def find_chromium():
    """The browser named by CHROMIUM, or the first chromium on the PATH."""
    return driver.find_program(
        "CHROMIUM", ["chromium", "chromium-browser", "google-chrome"],
        "bash tools/install-deps.sh web",
    )


class Browser(driver.Driver):
    """One headless Chromium with one page, its console and uncaught errors collected."""

    name = "chromium"

    def __init__(self, width, height, log_path=os.devnull, env=None):
        program = find_chromium()
        self.version = subprocess.run(
            [program, "--version"], capture_output=True, text=True, env=env
        ).stdout.strip()
        self.profile = tempfile.mkdtemp(prefix="mazepart-chromium-")
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        flags = CHROMIUM_FLAGS + ["--user-data-dir=" + self.profile]
        if driver.running_as_root():
            flags.append("--no-sandbox")  # Chromium will not start as root with its sandbox

        def wire_pipes():
            # Through fresh copies, in case either end already sits on 3 or 4.
            read_end, write_end = os.dup(to_browser_read), os.dup(from_browser_write)
            os.dup2(read_end, BROWSER_FD_IN)
            os.dup2(write_end, BROWSER_FD_OUT)

        with open(log_path, "wb") as log:
            self.process = subprocess.Popen(
                [program] + flags + ["about:blank"],
                # os.pipe's ends are not inherited; the two copies dup2 makes are.
                close_fds=False,
                preexec_fn=wire_pipes,
                stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL,
                stderr=log,
                env=env,
            )
        self.pid = self.process.pid
        os.close(to_browser_read)
        os.close(from_browser_write)
        self.buffer = b""
        self.next_id = 0
        self.console = []
        self.session = None
        targets = self.command("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.command(
            "Target.attachToTarget", targetId=page["targetId"], flatten=True, session=False
        )["sessionId"]
        self.command("Runtime.enable")
        self.command("Page.enable")
        self.resize(width, height)
        self.page_scripts = []
        self.page = page["targetId"]
        self.other_tab = None

    def resize(self, width, height, pixel_ratio=1):
        """The page's viewport, in CSS pixels of `pixel_ratio` device pixels across."""
        self.command(
            "Emulation.setDeviceMetricsOverride",
            width=width,
            height=height,
            deviceScaleFactor=pixel_ratio,
            mobile=False,
        )

    def allow_downloads(self, folder):
        """Files the page saves go into `folder`."""
        self.command(
            "Browser.setDownloadBehavior", session=False, behavior="allow", downloadPath=folder
        )

    def close(self):
        try:
            self.command("Browser.close", session=False)
            self.process.wait(timeout=10)
        except (BrowserError, OSError, subprocess.TimeoutExpired):
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.from_browser], [], [], left)[0]:
                raise BrowserError("the browser did not answer in time")
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise BrowserError("the browser closed the protocol pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def _note_event(self, message):
        method = message.get("method")
        params = message.get("params", {})
        if method == "Runtime.consoleAPICalled":
            self.console.append(
                " ".join(str(a.get("value", a.get("description", ""))) for a in params["args"])
            )
        elif method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            self.console.append(
                "uncaught: " + details.get("exception", {}).get("description", details["text"])
            )

    def command(self, method, session=True, timeout=30, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._read_message(deadline)
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise BrowserError("%s: %s" % (method, answer["error"]["message"]))
                return answer.get("result", {})
            self._note_event(answer)

    def open(self, url, before_scripts=()):
        """Loads `url`; `before_scripts` run in the page before its own (this time only)."""
        for identifier in self.page_scripts:
            self.command("Page.removeScriptToEvaluateOnNewDocument", identifier=identifier)
        self.page_scripts = [
            self.command("Page.addScriptToEvaluateOnNewDocument", source=script)["identifier"]
            for script in before_scripts
        ]
        self.console = []
        self.command("Page.navigate", url=url)

    def evaluate(self, expression, timeout=30):
        result = self.command(
            "Runtime.evaluate",
            expression=expression,
            returnByValue=True,
            awaitPromise=True,
            timeout=timeout,
        )
        if "exceptionDetails" in result:
            raise BrowserError("%s: %s" % (expression, result["exceptionDetails"]["text"]))
        return result["result"].get("value")

    def click(self, x, y):
        for kind in ("mousePressed", "mouseReleased"):
            self.command(
                "Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1
            )

    def press_key(self, code, key=None, key_code=None, repeats=0):
        """A key pressed and let go; held for `repeats` typematic repeats in between. `key` and
        `key_code` default to those of KEYS[code]."""
        if key is None:
            key, key_code = driver.KEYS[code][:2]
        kinds = ["keyDown"] + ["repeat"] * repeats + ["keyUp"]
        for kind in kinds:
            self.command(
                "Input.dispatchKeyEvent",
                type="keyDown" if kind == "repeat" else kind,
                autoRepeat=kind == "repeat",
                code=code,
                key=key,
                windowsVirtualKeyCode=key_code,
            )

    def move_mouse(self, x, y):
        self.command("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y)

    # A drag, a step at a time (this engine only): the left button pressed at x, y, the mouse
    # moved with it held, and let go. Coordinates may be fractions of a pixel.
    def press_mouse(self, x, y):
        self.command("Input.dispatchMouseEvent", type="mousePressed", x=x, y=y, button="left",
                     buttons=1, clickCount=1)

    def drag_mouse(self, x, y):
        self.command("Input.dispatchMouseEvent", type="mouseMoved", x=x, y=y, button="left",
                     buttons=1)

    def release_mouse(self, x, y):
        self.command("Input.dispatchMouseEvent", type="mouseReleased", x=x, y=y, button="left",
                     buttons=0, clickCount=1)

    def screenshot(self, path, clip=None):
        params = {"format": "png"}
        if clip:
            params["clip"] = dict(clip, scale=1)
        data = self.command("Page.captureScreenshot", **params)["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))
        return path

    def set_hidden(self, hidden):
        # Another tab in front hides the page, as a user's switching tabs does.
        if hidden and not self.other_tab:
            self.other_tab = self.command(
                "Target.createTarget", url="about:blank", session=False
            )["targetId"]
        elif not hidden and self.other_tab:
            self.command("Target.closeTarget", targetId=self.other_tab, session=False)
            self.other_tab = None
            self.command("Target.activateTarget", targetId=self.page, session=False)

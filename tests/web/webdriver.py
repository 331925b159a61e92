# SPDX-License-Identifier: MIT
"""WebKit: WebKitGTK's MiniBrowser driven by WebKitWebDriver (W3C WebDriver over HTTP on
127.0.0.1) on a virtual X display of its own (Xvfb), with the standard library alone: the driver
of driver.Driver for WebKit."""

import base64
import http.client
import json
import os
import socket
import subprocess
import tempfile
import time

import driver

START_TIMEOUT_S = 30
SCREEN = "2400x1800x24"  # the virtual display: room for the largest viewport and the window's bar
MINIBROWSER_DIRS = [
    "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1",
    "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1",
    "/usr/libexec/webkit2gtk-4.1",
    "/usr/lib/webkit2gtk-4.1",
]
RESIZE_TRIES = 4  # the window's size is asked for, its viewport measured, and asked again
SETTLE_STEP_S = 0.05  # the viewport is measured again after this ...
SETTLE_TIMEOUT_S = 1  # ... until it stays, for so long at most


def find_minibrowser():
    named = os.environ.get("MINIBROWSER")
    if named:
        if not os.access(named, os.X_OK):
            raise driver.EngineMissing("MINIBROWSER=%s is not a program" % named)
        return named
    for folder in MINIBROWSER_DIRS:
        path = os.path.join(folder, "MiniBrowser")
        if os.access(path, os.X_OK):
            return path
    raise driver.EngineMissing(
        "no WebKitGTK MiniBrowser (bash tools/install-deps.sh test, or set MINIBROWSER)"
    )


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class VirtualDisplay:
    """An Xvfb of our own on the first free display number."""

    def __init__(self, log):
        program = driver.find_program("XVFB", ["Xvfb"], "bash tools/install-deps.sh test")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            [program, "-displayfd", str(write_end), "-screen", "0", SCREEN, "-nolisten", "tcp"],
            pass_fds=[write_end], stdin=subprocess.DEVNULL, stdout=log, stderr=log,
        )
        os.close(write_end)
        with os.fdopen(read_end) as number:
            line = number.readline().strip()
        if not line:
            self.process.wait()
            raise driver.BrowserError("Xvfb did not start")
        self.display = ":" + line

    def close(self):
        self.process.terminate()
        self.process.wait()


class WebKit(driver.ActionsInput, driver.Driver):
    name = "webkit"

    def __init__(self, width, height, log_path=os.devnull, env=None):
        program = driver.find_program(
            "WEBKITWEBDRIVER", ["WebKitWebDriver"], "bash tools/install-deps.sh test"
        )
        minibrowser = find_minibrowser()
        self.log = open(log_path, "wb")
        self.display = None
        self.process = None
        self.session = None
        self.minimized_from = None  # the window's rectangle while it is minimised
        try:
            self.display = VirtualDisplay(self.log)
            env = dict(env if env is not None else os.environ, DISPLAY=self.display.display)
            env.pop("WAYLAND_DISPLAY", None)
            self.port = free_port()
            self.process = subprocess.Popen(
                [program, "--port=%d" % self.port], stdin=subprocess.DEVNULL,
                stdout=self.log, stderr=self.log, env=env,
            )
            self.pid = self.process.pid
            answer = self._new_session(minibrowser)
            self.session = answer["sessionId"]
            self.version = "WebKitGTK %s (MiniBrowser)" % answer["capabilities"]["browserVersion"]
            self.resize(width, height)
        except Exception:
            self.close()
            raise

    def _new_session(self, minibrowser):
        capabilities = {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": minibrowser, "args": ["--automation"]},
        }}
        deadline = time.monotonic() + START_TIMEOUT_S
        while True:
            try:
                return self.request("POST", "/session", {"capabilities": capabilities},
                                    session=False)
            except ConnectionRefusedError:
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise driver.BrowserError("WebKitWebDriver did not start")
                time.sleep(0.1)

    def request(self, method, path, body=None, session=True, timeout=30):
        if session:
            path = "/session/%s%s" % (self.session, path)
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            data = json.dumps(body if body is not None else {}) if method == "POST" else None
            connection.request(method, path, data, {"Content-Type": "application/json"})
            response = connection.getresponse()
            answer = json.loads(response.read() or b"{}")
        except socket.timeout:
            raise driver.BrowserError("WebKit did not answer %s %s in %.0f s"
                                      % (method, path, timeout))
        finally:
            connection.close()
        value = answer.get("value")
        if response.status != 200:
            message = value.get("message") if isinstance(value, dict) else value
            raise driver.BrowserError("%s %s: %s" % (method, path, message))
        return value

    def close(self):
        if self.session:
            try:
                self.request("DELETE", "", timeout=10)
            except (driver.BrowserError, OSError):
                pass
            self.session = None
        if self.process:
            self.process.terminate()
            driver.wait_or_kill(self.process)
        if self.display:
            self.display.close()
        self.log.close()

    def allow_downloads(self, folder):
        raise driver.BrowserError("WebKitWebDriver cannot say where downloads go")

    def resize(self, width, height, pixel_ratio=1):
        if pixel_ratio != 1:
            raise driver.BrowserError("WebKitWebDriver cannot set the pixel ratio")
        # The window's size includes its bar: ask, measure the viewport, ask again.
        want = [width, height]
        for _ in range(RESIZE_TRIES):
            self.request("POST", "/window/rect", {"width": want[0], "height": want[1]})
            inner = self._settled_viewport()
            if inner == [width, height]:
                return
            want = [want[0] + width - inner[0], want[1] + height - inner[1]]
        raise driver.BrowserError("WebKit's viewport stays %r, not %dx%d" % (inner, width, height))

    def _settled_viewport(self):
        """The viewport's size once the window manager has done with it (it comes in steps)."""
        inner = self.evaluate("[innerWidth, innerHeight]")
        deadline = time.monotonic() + SETTLE_TIMEOUT_S
        while time.monotonic() < deadline:
            time.sleep(SETTLE_STEP_S)
            again = self.evaluate("[innerWidth, innerHeight]")
            if again == inner:
                break
            inner = again
        return inner

    def open(self, url):
        self.request("POST", "/url", {"url": url}, timeout=60)

    def evaluate(self, expression, timeout=30):
        script = "return (async () => JSON.stringify(await (%s)))()" % expression
        try:
            value = self.request("POST", "/execute/sync", {"script": script, "args": []},
                                 timeout=timeout)
        except driver.BrowserError as error:
            raise driver.BrowserError("%s: %s" % (expression, error))
        return json.loads(value) if isinstance(value, str) else None

    def _actions(self, source):
        self.request("POST", "/actions", {"actions": [source]})
        self.request("DELETE", "/actions")

    def screenshot(self, path, clip=None):
        data = base64.b64decode(self.request("GET", "/screenshot"))
        if not clip:
            with open(path, "wb") as out:
                out.write(data)
            return path
        with tempfile.NamedTemporaryFile(suffix=".png") as whole:
            whole.write(data)
            whole.flush()
            geometry = "%dx%d+%d+%d" % (round(clip["width"]), round(clip["height"]),
                                        round(clip["x"]), round(clip["y"]))
            subprocess.run(["convert", whole.name, "-crop", geometry, "+repage", path],
                           check=True)
        return path

    def set_hidden(self, hidden):
        # Minimised, as WebDriver can: commands still go to the page. Shown again at its size.
        if hidden and not self.minimized_from:
            self.minimized_from = self.request("GET", "/window/rect")
            self.request("POST", "/window/minimize")
        elif not hidden and self.minimized_from:
            rect = self.minimized_from
            self.minimized_from = None
            self.request("POST", "/window/rect", {"width": rect["width"], "height": rect["height"]})

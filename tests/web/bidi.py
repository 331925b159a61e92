# SPDX-License-Identifier: MIT
"""Headless Firefox driven over WebDriver BiDi (a WebSocket on 127.0.0.1), with the standard
library alone: the driver of driver.Driver for Firefox."""

import base64
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

import driver
import websocket

START_TIMEOUT_S = 60
# The profile's settings: no first-run pages, updates, reports or default-browser questions. The
# sound is left as a user's browser has it (a gesture is needed).
PREFERENCES = {
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "browser.aboutwelcome.enabled": False,
    "dom.disable_beforeunload": True,
    # The session is not saved every 15 s: a test measures what a paused page costs.
    "browser.sessionstore.interval": 3600000,
}
SERVER_FILE = "WebDriverBiDiServer.json"  # Firefox writes the port it listens on here


def find_firefox():
    return driver.find_program(
        "FIREFOX", ["firefox-esr", "firefox"], "bash tools/install-deps.sh test"
    )


class Firefox(driver.ActionsInput, driver.Driver):
    name = "firefox"

    def __init__(self, width, height, log_path=os.devnull, env=None):
        program = find_firefox()
        self.version = subprocess.run(
            [program, "--version"], capture_output=True, text=True, env=env
        ).stdout.strip()
        self.profile = tempfile.mkdtemp(prefix="mazepart-firefox-")
        with open(os.path.join(self.profile, "user.js"), "w") as prefs:
            for name, value in PREFERENCES.items():
                prefs.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))
        with open(log_path, "wb") as log:
            self.process = subprocess.Popen(
                [program, "--headless", "--no-remote", "--profile", self.profile,
                 "--remote-debugging-port=0", "about:blank"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env,
            )
        self.pid = self.process.pid
        self.next_id = 0
        self.socket = None
        try:
            self.socket = self._connect()
            self.command("session.new", capabilities={"alwaysMatch": {}})
            tree = self.command("browsingContext.getTree", maxDepth=0)
            self.context = tree["contexts"][0]["context"]
            self.other_tab = None
            self.resize(width, height)
        except Exception:
            self.close()
            raise

    def _connect(self):
        server_file = os.path.join(self.profile, SERVER_FILE)
        deadline = time.monotonic() + START_TIMEOUT_S
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise driver.BrowserError("Firefox ended at its start (%d)" % self.process.returncode)
            try:
                with open(server_file) as f:
                    server = json.load(f)
                return websocket.WebSocket(server["ws_host"], server["ws_port"], "/session")
            except (OSError, ValueError, KeyError):
                time.sleep(0.1)
        raise driver.BrowserError("Firefox opened no WebDriver BiDi port")

    def command(self, method, timeout=30, **params):
        self.next_id += 1
        self.socket.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            try:
                if left <= 0:
                    raise socket.timeout()
                answer = json.loads(self.socket.receive(left))
            except socket.timeout:
                raise driver.BrowserError("Firefox did not answer %s in %.0f s" % (method, timeout))
            except (OSError, websocket.WebSocketError) as error:
                raise driver.BrowserError("Firefox: %s" % error)
            if answer.get("id") != self.next_id:
                continue  # an event, or the answer to a command that timed out
            if answer.get("type") == "error":
                raise driver.BrowserError(
                    "%s: %s: %s" % (method, answer.get("error"), answer.get("message"))
                )
            return answer.get("result", {})

    def close(self):
        if self.socket:
            try:
                self.command("browser.close", timeout=10)
            except driver.BrowserError:
                pass
            self.socket.close()
            self.socket = None
        driver.wait_or_kill(self.process)
        shutil.rmtree(self.profile, ignore_errors=True)

    def resize(self, width, height, pixel_ratio=1):
        self.command(
            "browsingContext.setViewport",
            context=self.context,
            viewport={"width": width, "height": height},
            devicePixelRatio=pixel_ratio,
        )

    def allow_downloads(self, folder):
        self.command(
            "browser.setDownloadBehavior",
            downloadBehavior={"type": "allowed", "destinationFolder": folder},
        )

    def open(self, url):
        self.command("browsingContext.navigate", context=self.context, url=url, wait="interactive")

    def evaluate(self, expression, timeout=30):
        result = self.command(
            "script.evaluate",
            timeout=timeout,
            expression="(async () => JSON.stringify(await (%s)))()" % expression,
            target={"context": self.context},
            awaitPromise=True,
            resultOwnership="none",
        )
        if result.get("type") == "exception":
            raise driver.BrowserError(
                "%s: %s" % (expression, result["exceptionDetails"].get("text"))
            )
        value = result["result"]
        return json.loads(value["value"]) if value.get("type") == "string" else None

    def _actions(self, source):
        self.command("input.performActions", context=self.context, actions=[source])

    def screenshot(self, path, clip=None):
        params = {"context": self.context, "origin": "viewport"}
        if clip:
            params["clip"] = {"type": "box", "x": clip["x"], "y": clip["y"],
                              "width": clip["width"], "height": clip["height"]}
        data = self.command("browsingContext.captureScreenshot", **params)["data"]
        with open(path, "wb") as out:
            out.write(base64.b64decode(data))
        return path

    def set_hidden(self, hidden):
        if hidden and not self.other_tab:
            self.other_tab = self.command("browsingContext.create", type="tab")["context"]
        elif not hidden and self.other_tab:
            self.command("browsingContext.close", context=self.other_tab)
            self.other_tab = None
            self.command("browsingContext.activate", context=self.context)

# SPDX-License-Identifier: MIT
"""What the browser tests and the web figures ask of a browser engine, whichever drives it: the
interface each engine's driver (cdp.py, bidi.py, webdriver.py) fills in, the keys by their DOM
code, and the helpers they share. Standard library alone."""

import os
import shutil
import subprocess
import time

POLL_S = 0.05  # how often wait_for looks again
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class BrowserError(Exception):
    pass


class EngineMissing(BrowserError):
    """The engine is not installed here: its tests are skipped with this reason."""


# Keys by their DOM code: the key value and the Windows key code (DevTools protocol), and the
# WebDriver key value (a character, or one of WebDriver's private-use code points).
KEYS = {
    "Space": (" ", 32, " "),
    "Period": (".", 190, "."),
    "PageDown": ("PageDown", 34, "\ue00f"),
    "PageUp": ("PageUp", 33, "\ue00e"),
    "Home": ("Home", 36, "\ue011"),
    "Tab": ("Tab", 9, "\ue004"),
    "Escape": ("Escape", 27, "\ue00c"),
    "Enter": ("Enter", 13, "\ue007"),
    "Comma": (",", 188, ","),
    "BracketLeft": ("[", 219, "["),
    "BracketRight": ("]", 221, "]"),
    "Backspace": ("Backspace", 8, "\ue003"),
    "KeyM": ("m", 77, "m"),
    "Digit9": ("9", 57, "9"),
    "Digit0": ("0", 48, "0"),
}


def find_program(setting, names, install_hint):
    """The program named by the environment variable `setting`, else the first of `names` on
    the PATH (users' browsers need not sit where Debian puts them)."""
    named = os.environ.get(setting)
    if named:
        found = shutil.which(named)
        if not found:
            raise EngineMissing("%s=%s is not a program" % (setting, named))
        return found
    for name in names:
        found = shutil.which(name)
        if found:
            return found
    raise EngineMissing(
        "no %s on the PATH (%s, or set %s)" % (" or ".join(names), install_hint, setting)
    )


def running_as_root():
    return hasattr(os, "geteuid") and os.geteuid() == 0


def process_tree(root_pid):
    """The process `root_pid` and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        children.setdefault(int(fields[1]), []).append(int(entry))
    tree, todo = [], [root_pid]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def tree_cpu_seconds(root_pid):
    """User and system CPU time of a process and its descendants, in seconds, as of now."""
    total = 0
    for pid in process_tree(root_pid):
        try:
            with open("/proc/%d/stat" % pid) as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # gone meanwhile
        total += int(fields[11]) + int(fields[12])  # utime, stime
    return total / CLOCK_TICKS


class Driver:
    """One browser with one page. Each engine's driver provides:
      name, version          the engine and its version, for the reports
      pid                    the process whose tree is the browser (for its CPU)
      open(url)              loads `url`; returns once the new page's scripts have run
      evaluate(expression)   the value of a JavaScript expression in the page, as JSON gives it
                             (a promise is waited for)
      resize(width, height, pixel_ratio=1)
                             the page's viewport in CSS pixels, each `pixel_ratio` device pixels
                             across (BrowserError where the engine cannot)
      allow_downloads(folder)         files the page saves go into `folder` (BrowserError where
                                      the engine cannot)
      click(x, y), move_mouse(x, y)   the mouse at viewport coordinates
      press_key(code, repeats=0)      a key of KEYS pressed and let go, with `repeats` typematic
                                      repeats in between
      screenshot(path, clip=None)     a PNG of the viewport, or of the rectangle `clip`
                                      ({x, y, width, height}); returns `path`
      set_hidden(hidden)     the page hidden, as behind another tab, or shown again
      close()
    """

    name = "browser"
    version = ""
    pid = None

    def wait_for(self, expression, timeout, what):
        """Polls `expression` in the page until it is true; returns its value."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                value = self.evaluate(expression)
            except BrowserError:
                value = None  # the page is still loading
            if value:
                return value
            time.sleep(POLL_S)
        raise BrowserError("timed out after %.0f s waiting for %s" % (timeout, what))

    def cpu_seconds(self):
        """The CPU time the browser's processes have used so far."""
        return tree_cpu_seconds(self.pid)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


def wait_or_kill(process, timeout=10):
    """Waits for `process`, already asked to end, to exit; kills it if it has not by `timeout`."""
    try:
        process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class ActionsInput:
    """Driver's mouse and keys through WebDriver's input actions (BiDi's and HTTP's alike); the
    driver provides `_actions(source)`, which performs one input source's actions."""

    def click(self, x, y):
        self._actions(pointer_actions(x, y, click=True))

    def move_mouse(self, x, y):
        self._actions(pointer_actions(x, y))

    def press_key(self, code, repeats=0):
        self._actions(key_actions(code, repeats))


# WebDriver's input sources (BiDi's and HTTP's alike).
def pointer_actions(x, y, click=False):
    """The mouse moved to viewport coordinates x, y, and there pressed and let go if `click`."""
    actions = [{"type": "pointerMove", "x": round(x), "y": round(y), "origin": "viewport"}]
    if click:
        actions += [{"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]
    return {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"},
            "actions": actions}


def key_actions(code, repeats=0):
    """A key of KEYS pressed and let go; a keyDown for a key already down is a typematic repeat."""
    value = KEYS[code][2]
    downs = [{"type": "keyDown", "value": value}] * (1 + repeats)
    return {"type": "key", "id": "keyboard", "actions": downs + [{"type": "keyUp", "value": value}]}

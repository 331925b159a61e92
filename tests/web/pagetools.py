# SPDX-License-Identifier: MIT
"""What the browser tests and the web figures read and do on the page, in any engine (a
driver.Driver): its status, its elements, the player's buttons, dropped files, a tiny module."""

import base64
import os
import struct
import time

import driver

# The 1600x1200 snapshot fits with letterboxes for the message line and the buttons.
VIEWPORT = (1600, 1400)
HOLD_S = 0.5  # how long a pause is watched
ANSWER_TIMEOUT_S = 5  # an answer slower than this is a page that hangs
STATUS = "window.mazepartStatus"
FRAME = STATUS + ".lastFrame"
RUN_TIMEOUT_S = 60
# The page's own record of its console and uncaught errors (server.RECORDER).
RECORDED = "(window.mazepartTest || {console: [], uncaught: []})"
# What the page drew into the picture: the canvas as shown, as a data: URL.
PICTURE_DRAWN = "window.mazepartScreenshot(true)"
# Resolves after the next two display refreshes: what was drawn is on the screen.
PAINTED = "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))"
# The wall time (performance.timeOrigin + performance.now(), ms) at which the page says the
# stretch of sound playing began to be heard; null when it does not know.
STRETCH_HEARD_MS = (
    "(() => { const s = window.mazepartStatus, c = s.soundClock, t = s.soundStretch;"
    " return c && c.heardZeroMs !== null && t && t.playing"
    " ? c.heardZeroMs + t.startFrame * 1000 / c.sampleRate : null; })()"
)
NO_SOUND_YET = "No sound: the browser's audio output did not start; the part plays silent"


class Skip(Exception):
    """What this engine cannot do: the test is skipped, saying so."""


def check(condition, what):
    if not condition:
        raise AssertionError(what)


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


def wait_sound(browser, timeout=10):
    """The status once the sound plays (it may come a little after the picture)."""
    browser.wait_for(
        "%s.sound === 'on' && %s.soundStretch && %s.soundStretch.playing" % ((STATUS,) * 3),
        timeout,
        "the sound",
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


def click_button(browser, element_id, viewport):
    """One of the player's buttons, shown once the pointer moves (to a place it was not at)."""
    browser.move_mouse(viewport[0] / 2, viewport[1] / 2)
    browser.move_mouse(viewport[0] / 2 + 1, viewport[1] / 2)
    browser.wait_for(
        "getComputedStyle(document.getElementById('controls')).display !== 'none'",
        5,
        "the buttons",
    )
    click_element(browser, element_id)


def resize_page(browser, width, height):
    """The viewport at width x height, once the canvas spans its width (a shape taller than 4:3)."""
    browser.resize(width, height)
    browser.wait_for(
        "document.getElementById('screen').getBoundingClientRect().width === %d" % width,
        5,
        "the canvas to follow the page's size",
    )


def message_line(browser):
    return browser.evaluate(
        "(() => { const m = document.getElementById('message');"
        " return {text: m.textContent, error: m.classList.contains('error'), hidden: m.hidden}; })()"
    )


def wait_paused_at(browser, order, row, timeout=RUN_TIMEOUT_S, or_after=False):
    """The picture shown once the page holds the frame paused at order:row (or, `or_after`,
    later in that order: a real clock starved of time at the start skips ahead)."""
    at = "%s.row %s %d" % (FRAME, ">=" if or_after else "===", row)
    try:
        browser.wait_for(
            "%s.paused && %s.order === %d && %s" % (STATUS, FRAME, order, at),
            timeout,
            "the picture paused at %d:%02d%s" % (order, row, " or after" if or_after else ""),
        )
    except driver.BrowserError as error:
        raise AssertionError("%s; shown: %r" % (error, browser.evaluate(FRAME)))
    return browser.evaluate(FRAME)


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

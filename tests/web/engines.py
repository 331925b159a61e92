# SPDX-License-Identifier: MIT
"""The browser engines the page is tested in, by name, each behind driver.Driver: Chromium over
the DevTools protocol, Firefox over WebDriver BiDi, WebKit (WebKitGTK's MiniBrowser) over W3C
WebDriver."""

import bidi
import cdp
import driver
import webdriver

ENGINES = {
    "chromium": cdp.Browser,
    "firefox": bidi.Firefox,
    "webkit": webdriver.WebKit,
}
ALL = ",".join(ENGINES)


def names(text):
    """The engines of a comma-separated list ("all" for every one), in the order given."""
    chosen = list(ENGINES) if text == "all" else [n.strip() for n in text.split(",") if n.strip()]
    unknown = [n for n in chosen if n not in ENGINES]
    if unknown or not chosen:
        raise ValueError("unknown engine %s (%s)" % (", ".join(unknown) or "''", ALL))
    return chosen


def launch(name, width, height, log_path, env=None):
    """A started browser of engine `name` with its viewport at width x height; raises
    driver.EngineMissing when the engine is not installed."""
    return ENGINES[name](width, height, log_path=log_path, env=env)


BrowserError = driver.BrowserError
EngineMissing = driver.EngineMissing

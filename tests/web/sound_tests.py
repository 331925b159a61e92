# SPDX-License-Identifier: MIT
"""The page's sound in a browser (mixed into browser_test.Suite): with sound into the test's
PulseAudio null sink the music advances and the page answers for 20 s, the sound on the sink
where the page says it is heard, the picture with it back from a hidden tab, and a pause that
suspends the audio and idles; at half the rate emulated time runs at half the wall's with the
picture by the sound, and m, 9 and 0 change the level on the sink (Chromium; after the pause's
figure, which the browser's state after it would disturb); the sound clock fed the reports
engines were seen to give; without an audio device the part plays silent with its line."""

import time

from pagetools import (
    ANSWER_TIMEOUT_S, FRAME, HOLD_S, NO_SOUND_YET, STATUS, STRETCH_HEARD_MS, check,
    click_element, message_line, wait_paused_at, wait_sound, wait_state,
)

SOUND_SECONDS = 20  # how long the page plays with sound, answering all along
SOUND_FROM = "22:16"  # where it plays from: the music sounds from the first frame on
HIDDEN_S = 1.5  # how long the page is behind another tab
SHOWN_REFRESHES = 10  # back from hiding, these first refreshes ...
SHOWN_LATE_MS = 10  # ... may show a picture this far from the sound ...
SHOWN_LATE_ALLOWED = 2  # ... this many times at most
PAUSED_SETTLE_S = 5  # into a pause, the browser's CPU is measured ...
PAUSED_CPU_S = 4  # ... over this long
PAUSED_CPU_LIMIT = 0.05  # of a core: a paused page's audio is suspended and draws nothing
# The sound on the sink begins when the page says it is heard, within this (the sink's own
# monitor and the output's latency as the browser reports it are only so exact).
HEARD_TOLERANCE_MS = 60
# What a paused page must not do: display refreshes, frames rendered by its audio output.
PAUSED_ACTIVITY = "[%s.refreshes, %s.renderedFrames]" % (STATUS, STATUS)


# Sequences of worklet reports ([frames rendered, arrival ms]) at 48 kHz, a report each 1024
# frames (21.3 ms), fed to a SoundClock, each with the wall time at which frame 0 is truly
# rendered. For each: the moment it last began to say the output has settled (ms after the first
# report; null if it never did) and the clock's worst error over the reports from `checkFrom` on.
SOUND_CLOCK_CASES = """import('./sound_clock.js').then(({ SoundClock }) => {
  const RATE = 48000, EVERY = 1024, STEP_MS = EVERY * 1000 / RATE;
  const late = (i) => (i % 4 === 0 ? 0 : (i * 7) % 9);  // 0 to 8 ms, one in four on time
  // `count` reports after frame `frames0` of an output that renders frame 0 at `zeroMs`.
  const steady = (count, zeroMs, frames0) => Array.from({ length: count }, (_, i) => {
    const frames = frames0 + (i + 1) * EVERY;
    return [frames, zeroMs + frames * 1000 / RATE + late(i)];
  });
  const cases = {};
  cases['late arrivals'] = { reports: steady(60, 100, 0), zero: 100, checkFrom: 0 };
  // Opens, stalls 400 ms, renders 300 ms of sound in 60 ms, then runs on that line.
  const burstEnd = 2048 + 14 * EVERY, burstZero = 610 - burstEnd * 1000 / RATE;
  cases['stall, then a burst'] = {
    reports: [[2048, 100 + 2048 * 1000 / RATE]]
      .concat(Array.from({ length: 14 }, (_, i) => [2048 + (i + 1) * EVERY, 550 + (i + 1) * 60 / 14]))
      .concat(steady(60, burstZero, burstEnd)),
    zero: burstZero, checkFrom: 600,
  };
  cases['twice the rate'] = {
    reports: Array.from({ length: 60 }, (_, i) => [2 * (i + 1) * EVERY, 100 + (i + 1) * STEP_MS]),
  };
  // 30 reports, suspended for a second, then on from where it was.
  cases['suspended and resumed'] = {
    reports: steady(30, 100, 0).concat(steady(60, 1100, 30 * EVERY)), zero: 1100, checkFrom: 700,
  };
  // The output starts over from frame 0 at once.
  cases['a new context'] = {
    reports: steady(30, 100, 0).concat(steady(60, 800, -EVERY)), zero: 800, checkFrom: 700,
  };
  // The page's thread held up from 530 to 940 ms: what came meanwhile arrives at 940.
  cases['main thread held up'] = {
    reports: steady(60, 100, 0).map(([f, w]) => [f, w > 530 && w < 940 ? 940 : w]),
    zero: 100, checkFrom: 1040,
  };
  const results = {};
  for (const [name, { reports, zero, checkFrom }] of Object.entries(cases)) {
    const clock = new SoundClock(RATE);
    const firstMs = reports[0][1];
    let settledMs = null, worstMs = 0;
    for (const [frames, wallMs] of reports) {
      clock.note(frames, wallMs);
      const settled = clock.settled(wallMs);
      if (!settled) settledMs = null;
      else if (settledMs === null) settledMs = wallMs - firstMs;
      if (zero !== undefined && wallMs - firstMs >= checkFrom) {
        worstMs = Math.max(worstMs, Math.abs(clock.zeroMs() - zero));
      }
    }
    results[name] = { settledMs, worstMs };
  }
  return results;
})"""
ZERO_ERROR_MS = 0.5  # the clock's error once it has a report that came at once
RATE = 0.5
RATE_SECONDS = 3  # played at RATE, measured
RATE_TOLERANCE = 0.03  # of the rate: a few display refreshes in RATE_SECONDS
LEVEL_S = 0.8  # the sink's level is measured over this long ...
LEVEL_SETTLE_S = 0.4  # ... this long after a key (the output's latency and the sink's)
QUIETER_PRESSES = 10  # 9 pressed: volume 50, a level of 0.125 (the cube of the volume)


class SoundTests:
    def check_heard_on_sink(self, monitor, what):
        """The sound on the null sink begins when the page says this stretch is heard."""
        heard_ms = self.browser.evaluate(STRETCH_HEARD_MS)
        check(heard_ms is not None, "the page does not know when the sound of %s is heard" % what)
        time.sleep(0.3)  # the onset on the monitor
        onset = monitor.onset_near(heard_ms, 1000)
        check(onset is not None, "no sound on the sink near %s" % what)
        check(
            abs(onset - heard_ms) <= HEARD_TOLERANCE_MS,
            "the sound of %s began on the sink %.0f ms after the page says it is heard"
            % (what, onset - heard_ms),
        )
        return onset - heard_ms

    # With sound into the null sink: the music advances and the page answers every second for
    # SOUND_SECONDS, the sound on the sink where the page says it is heard; back from a hidden
    # tab the picture is with the sound at once; paused, the audio is suspended and the browser
    # idles.
    def test_sound_for_twenty_seconds_hidden_and_paused(self):
        monitor = self.sound.monitor()
        try:
            self.open("?seed=1&at=%s" % SOUND_FROM)
            wait_state(self.browser, ["waiting", "failed"])
            click_element(self.browser, "start")
            wait_sound(self.browser)
            check(self.sound.streams() > 0, "nothing plays into the sound server")
            offsets = [self.check_heard_on_sink(monitor, "the start")]
            started = time.monotonic()
            last_ms = -1.0

            def play_on(seconds):
                nonlocal last_ms
                deadline = time.monotonic() + seconds
                while time.monotonic() < deadline:
                    time.sleep(1)
                    music_ms = self.browser.evaluate(FRAME + ".musicMs", timeout=ANSWER_TIMEOUT_S)
                    check(music_ms > last_ms, "the music stands at %.0f ms" % music_ms)
                    last_ms = music_ms

            play_on(4)
            self.browser.set_hidden(True)
            check(self.browser.evaluate("document.hidden"), "the page is not hidden")
            time.sleep(HIDDEN_S)
            self.browser.set_hidden(False)
            shown = self.browser.wait_for(
                "%s.sync.afterShown && %s.sync.afterShown.length >= %d && %s.sync.afterShown"
                % (STATUS, STATUS, SHOWN_REFRESHES, STATUS),
                5,
                "%d display refreshes after the page is shown again" % SHOWN_REFRESHES,
            )
            late = [ms for ms in shown[:SHOWN_REFRESHES] if ms > SHOWN_LATE_MS]
            check(
                len(late) <= SHOWN_LATE_ALLOWED,
                "back from a hidden tab, refreshes more than %.0f ms from the sound: %s"
                % (SHOWN_LATE_MS, ", ".join("%.0f" % ms for ms in late)),
            )
            play_on(4)

            # Paused: the audio suspended, its clock still, no display refresh drawn; once the
            # browser has closed its output (Chromium keeps it a few seconds), it idles.
            self.browser.press_key("Space")
            self.browser.wait_for(
                "%s.paused && %s.audio === 'suspended'" % (STATUS, STATUS), 5,
                "the pause, its audio suspended",
            )
            time.sleep(HOLD_S)
            before = self.browser.evaluate(PAUSED_ACTIVITY)
            time.sleep(PAUSED_SETTLE_S)
            cpu = self.browser.cpu_seconds()
            time.sleep(PAUSED_CPU_S)
            share = (self.browser.cpu_seconds() - cpu) / PAUSED_CPU_S
            after = self.browser.evaluate(PAUSED_ACTIVITY)
            check(after == before, "paused, the page went on: %r, then %r" % (before, after))
            print("    paused: %.1f%% of a core" % (100 * share))
            check(share <= PAUSED_CPU_LIMIT, "paused, the browser uses %.1f%% of a core"
                  % (100 * share))
            self.browser.press_key("Space")
            wait_sound(self.browser)
            offsets.append(self.check_heard_on_sink(monitor, "play after the pause"))
            play_on(SOUND_SECONDS - (time.monotonic() - started))
            status = self.browser.evaluate(STATUS)
            check(status["errors"] == [], "errors: %r" % status["errors"])
            print(
                "    sound on the sink %s ms after the page says it is heard; picture and sound"
                " %.1f ms apart on average; latency %.0f ms (reported %s)"
                % (
                    " / ".join("%+.0f" % ms for ms in offsets),
                    status["sync"]["sumMs"] / max(status["sync"]["refreshes"], 1),
                    status["latencyMs"],
                    status["reportedLatencyMs"],
                )
            )
        finally:
            monitor.close()

    # Played at half the rate with sound, emulated time runs at half the wall's and the picture
    # keeps with the sound; back at 1, m mutes the sink, and 9 lowers and 0 raises its level.
    def test_rate_and_volume(self):
        self.chromium_only("measured in Chromium: the rate and the volume are the page's own code")
        monitor = self.sound.monitor()
        try:
            self.open("?seed=1&rate=1/2&at=22:16")
            wait_state(self.browser, ["waiting", "failed"])
            click_element(self.browser, "start")
            wait_sound(self.browser)
            time.sleep(0.5)
            before = self.browser.evaluate("[performance.now(), %s.emulatedMs]" % FRAME)
            time.sleep(RATE_SECONDS)
            after = self.browser.evaluate("[performance.now(), %s.emulatedMs]" % FRAME)
            rate = (after[1] - before[1]) / (after[0] - before[0])
            check(abs(rate - RATE) <= RATE * RATE_TOLERANCE,
                  "at rate=1/2 emulated time ran at %.3f of the wall's" % rate)
            sync = self.browser.evaluate(STATUS + ".sync")
            check(sync["refreshes"] > 0 and sync["sumMs"] / sync["refreshes"] < 10,
                  "at rate=1/2 the picture was %.1f ms from the sound on average"
                  % (sync["sumMs"] / max(sync["refreshes"], 1)))

            self.browser.press_key("Backspace")
            self.browser.wait_for("%s.rate === 1" % FRAME, 5, "the rate back at 1")
            full = self.level_after(monitor, None)
            check(full > 100, "the sink's level is %.0f at full volume" % full)
            muted = self.level_after(monitor, "KeyM")
            check(muted < full * 0.01, "muted, the level is %.0f of %.0f" % (muted, full))
            unmuted = self.level_after(monitor, "KeyM")
            check(unmuted > full * 0.3, "unmuted, the level is %.0f of %.0f" % (unmuted, full))
            quieter = self.level_after(monitor, "Digit9", QUIETER_PRESSES)
            louder = self.level_after(monitor, "Digit0", QUIETER_PRESSES)
            # The music's own loudness changes: against the level before and after, 0.125.
            around = (unmuted + louder) / 2
            check(0.04 * around < quieter < 0.35 * around,
                  "at volume 50 the level is %.0f, at 100 around it %.0f" % (quieter, around))
            check(self.browser.evaluate(STATUS + ".volume") == {"level": 100, "muted": False},
                  "the volume: %r" % self.browser.evaluate(STATUS + ".volume"))
        finally:
            monitor.close()

    def level_after(self, monitor, code, presses=1):
        """The sink's level once `code` has been pressed `presses` times (None: as it is)."""
        for _ in range(presses if code else 0):
            self.browser.press_key(code)
        time.sleep(LEVEL_SETTLE_S)
        start = time.time() * 1000
        time.sleep(LEVEL_S)
        return monitor.level(start, time.time() * 1000)

    # The sound clock from the worklet's reports alone (sound_clock.js), fed sequences that
    # engines were seen to give: late arrivals, an output that stalls as it opens and catches up
    # with a burst, a clock that runs away, a suspended output, a main thread held up.
    def test_sound_clock_from_reports(self):
        self.open("?clock=virtual&seed=1&pause=22:0")
        wait_paused_at(self.browser, 22, 0)
        results = self.browser.evaluate(SOUND_CLOCK_CASES)
        expected = {
            # case: when it last began to say the output has settled (ms after the first report)
            "late arrivals": (250, 280),
            "stall, then a burst": (670, 700),  # 250 ms after it began again
            "twice the rate": None,  # never
            "suspended and resumed": (1880, 1910),  # 250 ms after it resumed
            "a new context": (920, 950),
            "main thread held up": (1060, 1100),  # 250 ms after the reports came again
        }
        for case, settled in expected.items():
            got = results[case]
            if settled is None:
                check(got["settledMs"] is None, "%s: settled at %r ms" % (case, got["settledMs"]))
            else:
                check(
                    got["settledMs"] is not None and settled[0] <= got["settledMs"] <= settled[1],
                    "%s: settled at %r ms, not within %r" % (case, got["settledMs"], settled),
                )
                check(got["worstMs"] <= ZERO_ERROR_MS,
                      "%s: the clock %.2f ms off" % (case, got["worstMs"]))

    # Last: the sound server goes away. Where the engine says there is no output the part plays
    # silent on the worker's clock with its line; where it plays into a stand-in output of its
    # own, the part plays on that.
    def test_no_audio_device_plays_silent(self):
        self.sound.stop()
        self.open("?seed=1&pause=22:8")
        wait_state(self.browser, ["waiting", "failed"])
        click_element(self.browser, "start")
        wait_paused_at(self.browser, 22, 8, 15, or_after=True)
        status = self.browser.evaluate(STATUS, timeout=ANSWER_TIMEOUT_S)
        if status["sound"] == "on":
            self.skip_part(
                "the line: %s plays into a stand-in output when there is no device" % self.engine
            )
            check(status["errors"] == [], "errors: %r" % status["errors"])
            return
        check(status["errors"] == [NO_SOUND_YET], "errors: %r" % status["errors"])
        check(message_line(self.browser)["text"] == NO_SOUND_YET, "the line: %r"
              % message_line(self.browser))
        self.shot("no-audio-device.png")

# SPDX-License-Identifier: MIT
"""Sound for the browsers under test, and its absence: a PulseAudio server of our own with one
null sink (it plays into nothing, at the pace of a sound card), on a socket in a folder of its
own. The browsers are started with `environment()`, which names that socket and no other sound
device: until `start()` there is no audio output at all, after it the null sink."""

import array
import os
import shutil
import subprocess
import tempfile
import threading
import time

import driver

SINK = "mazepart_test"
START_TIMEOUT_S = 10
# What the monitor hears: mono 16-bit at this rate, read in small pieces.
MONITOR_RATE = 48000
MONITOR_LATENCY_MS = 5
MONITOR_READ_BYTES = 192
LOUD = 300  # a sample this far from 0 is sound (of 32767)
SILENCE_MS = 100  # an onset is sound after at least this long of silence


class SoundServer:
    def __init__(self, log_path=os.devnull):
        self.folder = tempfile.mkdtemp(prefix="mazepart-pulse-")
        self.socket = os.path.join(self.folder, "native")
        self.log_path = log_path
        self.process = None
        # No fallback to a sound card: ALSA without a configuration has no device, and the
        # client library does not start a server of its own.
        self.alsa_config = os.path.join(self.folder, "alsa.conf")
        self.client_config = os.path.join(self.folder, "client.conf")
        with open(self.alsa_config, "w"):
            pass
        with open(self.client_config, "w") as config:
            config.write("autospawn = no\n")
        for folder in ("home", "runtime"):
            os.mkdir(os.path.join(self.folder, folder))

    def environment(self, base=None):
        env = dict(base if base is not None else os.environ)
        env.update({
            "PULSE_SERVER": "unix:" + self.socket,
            "PULSE_CLIENTCONFIG": self.client_config,
            "ALSA_CONFIG_PATH": self.alsa_config,
        })
        return env

    def start(self):
        """The server with its null sink, listening; raises driver.EngineMissing without
        PulseAudio."""
        program = driver.find_program(
            "PULSEAUDIO", ["pulseaudio"], "bash tools/install-deps.sh test"
        )
        env = dict(os.environ, HOME=os.path.join(self.folder, "home"),
                   XDG_RUNTIME_DIR=os.path.join(self.folder, "runtime"))
        with open(self.log_path, "ab") as log:
            self.process = subprocess.Popen(
                [program, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                 "--disallow-exit", "--disable-shm", "-F", "/dev/null",
                 "--load=module-null-sink sink_name=" + SINK,
                 "--load=module-native-protocol-unix auth-anonymous=1 socket=" + self.socket],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env,
            )
        deadline = time.monotonic() + START_TIMEOUT_S
        while not os.path.exists(self.socket):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise driver.BrowserError("PulseAudio did not start (%s)" % self.log_path)
            time.sleep(0.05)

    def stop(self):
        if self.process:
            self.process.terminate()
            driver.wait_or_kill(self.process)
            self.process = None
        if os.path.exists(self.socket):
            os.remove(self.socket)

    def close(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)


    def streams(self):
        """How many streams play into the server now."""
        listed = subprocess.run(
            ["pactl", "list", "short", "sink-inputs"], capture_output=True, text=True,
            env=self.environment(),
        )
        return len(listed.stdout.splitlines()) if listed.returncode == 0 else 0

    def monitor(self):
        """What plays into the null sink, heard from here on."""
        return Monitor(self)


class Monitor:
    """The null sink's monitor, read as it plays: the wall times (time.time() in ms) at which
    sound began after silence."""

    def __init__(self, server):
        program = driver.find_program("PAREC", ["parec"], "bash tools/install-deps.sh test")
        self.process = subprocess.Popen(
            [program, "-d", SINK + ".monitor", "--raw", "--format=s16le", "--channels=1",
             "--rate=%d" % MONITOR_RATE, "--latency-msec=%d" % MONITOR_LATENCY_MS],
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=server.environment(),
        )
        self.onsets = []
        self.chunks = []  # (wall ms at its end, sum of squares, samples) of each read
        self.thread = threading.Thread(target=self._listen, daemon=True)
        self.thread.start()

    def _listen(self):
        quiet_ms = SILENCE_MS  # silence so far
        while True:
            data = self.process.stdout.read(MONITOR_READ_BYTES)
            if not data:
                return
            now_ms = time.time() * 1000
            samples = array.array("h", data[: len(data) // 2 * 2])
            self.chunks.append((now_ms, sum(value * value for value in samples), len(samples)))
            for i, value in enumerate(samples):
                if abs(value) >= LOUD:
                    if quiet_ms >= SILENCE_MS:
                        self.onsets.append(now_ms - (len(samples) - i) * 1000 / MONITOR_RATE)
                    quiet_ms = 0
                else:
                    quiet_ms += 1000 / MONITOR_RATE

    def level(self, from_ms, to_ms):
        """The sound's RMS level (of 32767) between two wall times (time.time() in ms)."""
        inside = [(squares, count) for end, squares, count in list(self.chunks)
                  if from_ms <= end <= to_ms]
        count = sum(count for _, count in inside)
        return (sum(squares for squares, _ in inside) / count) ** 0.5 if count else 0.0

    def onset_near(self, wall_ms, within_ms):
        """The onset nearest to `wall_ms`, if one is within `within_ms` of it."""
        near = [onset for onset in self.onsets if abs(onset - wall_ms) <= within_ms]
        return min(near, key=lambda onset: abs(onset - wall_ms)) if near else None

    def close(self):
        self.process.terminate()
        self.process.wait()
        self.thread.join()

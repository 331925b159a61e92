"""Sound for the browsers under test, and its absence: a PulseAudio server of our own with one
null sink (it plays into nothing, at the pace of a sound card), on a socket in a folder of its
own. The browsers are started with `environment()`, which names that socket and no other sound
device: until `start()` there is no audio output at all, after it the null sink."""

import os
import shutil
import subprocess
import tempfile
import time

import driver

SINK = "mazepart_test"
START_TIMEOUT_S = 10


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
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None
        if os.path.exists(self.socket):
            os.remove(self.socket)

    def close(self):
        self.stop()
        shutil.rmtree(self.folder, ignore_errors=True)

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The speed of each headless output beside the plain run, measured in one go: the whole run with
seed 1 (77 emulated seconds) plain, with --frame-hashes, and recorded as each kind of file; the
first snapshot's delay from the start; ten thousand --snapshot-at positions. Each figure is the
median of a few runs (the plain run and the hashes taken by turns), wall time of the command.

usage: outputs_bench.py MAZEPART [SCRATCH_DIR]
"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RATE = 125875 / 1796  # frames a second of the video, the refresh of mode 13h
RUN = ["--headless", "--seed", "1"]
SNAPSHOT_POLL = 0.0002  # seconds between looks for the first snapshot
MANY_POSITIONS_PATIENCE = 60  # seconds


def timed(command, cwd, timeout=None):
    """Wall seconds of one run and what it said on stderr; None for seconds when it failed or
    took longer than `timeout` (a build without that output, or too slow to wait for)."""
    start = time.perf_counter()
    try:
        done = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "took over %d s" % timeout
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        return None, done.stderr.strip()
    return seconds, done.stderr


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.remove(path)


def size_of(path):
    if os.path.isdir(path):
        return sum(os.path.getsize(os.path.join(path, name)) for name in os.listdir(path))
    return os.path.getsize(path)


def megabytes(count):
    return "%.1f MB" % (count / 1e6)


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    mazepart = os.path.abspath(sys.argv[1])
    scratch = tempfile.mkdtemp(prefix="mazepart-outputs-",
                               dir=sys.argv[2] if len(sys.argv) > 2 else None)
    try:
        measure(mazepart, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def measure(mazepart, scratch):
    rows = []

    # The plain run and the hashes by turns, so that the computer's load falls on both alike.
    plain, hashes = [], []
    for _ in range(9):
        plain.append(timed([mazepart] + RUN, scratch)[0])
        hashes.append(timed([mazepart] + RUN + ["--frame-hashes", "run.hashes"], scratch)[0])
    if None in plain or None in hashes:
        sys.exit("outputs_bench: the plain run or the hashes failed")
    plain_s = statistics.median(plain)
    _, said = timed([mazepart] + RUN + ["--record", "-"], scratch)
    frames = int(re.search(r"\((\d+) frames\)", said).group(1))
    emulated = frames / RATE
    rows.append(("plain headless run", plain_s, None))
    rows.append(("--frame-hashes FILE", statistics.median(hashes),
                 megabytes(size_of(os.path.join(scratch, "run.hashes")))))

    outputs = [
        ("--record run.y4m (and run.wav)", "run.y4m", 3),
        ("--record run.mp4", "run.mp4", 3),
        ("--record run.mkv", "run.mkv", 3),
        ("--record run.gif", "run.gif", 3),
        ("--record frames/ (numbered PNGs)", "frames/", 3),
        ("--record run.wav", "run.wav", 3),
        ("--record run.flac", "run.flac", 3),
    ]
    for name, target, runs in outputs:
        times = []
        for _ in range(runs):
            # A new file each time: replacing a gigabyte costs the file system its freeing.
            for leftover in (target, "run.wav"):
                remove(os.path.join(scratch, leftover))
            times.append(timed([mazepart] + RUN + ["--record", target], scratch)[0])
        if None in times:
            rows.append((name, None, "not written"))
            continue
        rows.append((name, statistics.median(times), megabytes(size_of(
            os.path.join(scratch, target)))))
    for leftover in ("frames", "run.y4m"):
        remove(os.path.join(scratch, leftover))

    print("Outputs, whole run with seed 1 (%.1f emulated seconds, %d video frames):" %
          (emulated, frames))
    print("%-36s %9s %12s %12s %10s" % ("output", "wall", "x real time", "x plain run", "size"))
    for name, seconds, size in rows:
        if seconds is None:
            print("%-36s %9s %12s %12s %10s" % (name, "-", "-", "-", size))
            continue
        print("%-36s %7.2f s %11.0fx %11.2fx %10s" % (name, seconds, emulated / seconds,
                                                       seconds / plain_s, size or ""))

    # The first snapshot: from the command's start to the file there, whole.
    delays = []
    for _ in range(9):
        out = os.path.join(scratch, "first")
        shutil.rmtree(out, ignore_errors=True)
        os.makedirs(out)
        start = time.perf_counter()
        process = subprocess.Popen([mazepart] + RUN + ["--snapshot-at", "22:0", "--esc-at",
                                                       "22:0", "--out", out],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        png = os.path.join(out, "22-0.png")
        while not os.path.exists(png) and process.poll() is None:
            time.sleep(SNAPSHOT_POLL)
        if not os.path.exists(png):
            sys.exit("outputs_bench: the snapshot at 22:0 was not written")
        delays.append((time.perf_counter() - start) * 1000)
        process.wait()
    print("first snapshot (--snapshot-at 22:0): %.0f ms after the start (median of 9; "
          "fastest %.0f ms)" % (statistics.median(delays), min(delays)))

    # Ten thousand positions, none reached: the checks before the run and the run itself.
    positions = ",".join("%d:0" % order for order in range(100, 10100))
    base = [mazepart] + RUN + ["--start-order", "31", "--out", os.path.join(scratch, "many")]
    few = statistics.median(timed(base, scratch)[0] for _ in range(3))
    # Unreached, they are said as a problem (exit 1): the time is what counts.
    many = []
    for _ in range(3):
        start = time.perf_counter()
        try:
            subprocess.run(base + ["--snapshot-at", positions], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=MANY_POSITIONS_PATIENCE)
        except subprocess.TimeoutExpired:
            print("--snapshot-at with 10,000 positions: over %d s (the same run without them "
                  "%.2f s)" % (MANY_POSITIONS_PATIENCE, few))
            return
        many.append(time.perf_counter() - start)
    print("--snapshot-at with 10,000 positions: %.2f s (the same run without them %.2f s)" %
          (statistics.median(many), few))


if __name__ == "__main__":
    main()

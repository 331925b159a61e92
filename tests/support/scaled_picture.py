#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures a scaled picture of the 25:0 frame with seed 1 (the window's or the page's, just the
picture, as PNG): how much of the output each source row covers, and whether a CRT picture has
its scan lines and keeps its brightness. Used by the window's tests (as a command) and the
browser tests (as a module).

    scaled_picture.py sharp PICTURE          each striped row's share is the scale within 0.1
    scaled_picture.py crt PICTURE SHARP      scan lines, and the brightness of SHARP within 10%
"""

import subprocess
import sys

SOURCE = (320, 200)
# The maze window's title bar at 25:0: in this source column, rows 2 to 7 alternate between two
# greys; the rows inside (3 to 6) meet only the other grey, so a blended output row between two
# of them tells by its value how much of it each covers.
STRIPE_COLUMN = 40
STRIPE_ROWS = range(3, 7)
STRIPE_DARK = 97
STRIPE_LIGHT = 178
SHARE_TOLERANCE = 0.1  # output pixels
# A flat mid grey (125) at 25:0: the scoreboard's panel, source columns and rows.
FLAT_COLUMNS = range(240, 250)
FLAT_ROWS = range(180, 186)
SCAN_LINE_DARKENING = 0.1  # between rows at least this much darker than at their centres
BRIGHTNESS_TOLERANCE = 0.1
DIFFERING_SHARE = 0.1  # of the pixels, for two scalers to differ


class Picture:
    """An RGB picture read with ImageMagick."""

    def __init__(self, path):
        size = subprocess.run(
            ["identify", "-format", "%w %h", path], check=True, capture_output=True, text=True
        ).stdout.split()
        self.width, self.height = int(size[0]), int(size[1])
        self.rgb = subprocess.run(
            ["convert", path, "-depth", "8", "rgb:-"], check=True, capture_output=True
        ).stdout
        self.scale = (self.width / SOURCE[0], self.height / SOURCE[1])

    def grey(self, x, y):
        i = (y * self.width + x) * 3
        return sum(self.rgb[i : i + 3]) / 3

    def mean(self):
        return sum(self.rgb) / len(self.rgb)


def stripe_shares(picture):
    """Each striped source row's share of the output, in output rows, by its grey's weight."""
    down = picture.scale[1]
    x = int((STRIPE_COLUMN + 0.5) * picture.scale[0])
    shares = {}
    for row in STRIPE_ROWS:
        light = row % 2 == 1  # odd rows are the light grey
        share = 0.0
        # The output rows this source row touches, with a row of margin either side.
        for y in range(int(row * down) - 1, int((row + 1) * down) + 2):
            if int((y + 1) / down - 1e-9) < row or int(y / down) > row:
                continue  # wholly another row's
            weight = (picture.grey(x, y) - STRIPE_DARK) / (STRIPE_LIGHT - STRIPE_DARK)
            weight = min(max(weight, 0.0), 1.0)
            share += weight if light else 1 - weight
        shares[row] = share
    return shares


def check_sharp(picture):
    """Problems with a sharp picture: rows that do not each cover the scale."""
    shares = stripe_shares(picture)
    down = picture.scale[1]
    print(
        "rows 3-6 of the title bar cover %s output rows each (scale %.3f)"
        % (", ".join("%.3f" % s for s in shares.values()), down)
    )
    return [
        "row %d covers %.3f output rows, not %.3f" % (row, share, down)
        for row, share in shares.items()
        if abs(share - down) > SHARE_TOLERANCE
    ]


def scan_lines(picture):
    """The flat grey's mean at its rows' centres and between its rows."""
    down = picture.scale[1]
    across = picture.scale[0]
    columns = range(int(FLAT_COLUMNS[0] * across), int(FLAT_COLUMNS[-1] * across))
    centres, edges = [], []
    for y in range(int((FLAT_ROWS[0] + 0.5) * down), int((FLAT_ROWS[-1] + 0.5) * down)):
        place = ((y + 0.5) / down) % 1  # 0.5 at a row's centre, 0 or 1 between rows
        value = sum(picture.grey(x, y) for x in columns) / len(columns)
        if abs(place - 0.5) < 0.2:
            centres.append(value)
        elif abs(place - 0.5) > 0.3:
            edges.append(value)
    return sum(centres) / len(centres), sum(edges) / len(edges)


def check_crt(picture, sharp):
    """Problems with a CRT picture against the sharp one of the same size."""
    if (picture.width, picture.height) != (sharp.width, sharp.height):
        return [
            "the pictures are %dx%d and %dx%d"
            % (picture.width, picture.height, sharp.width, sharp.height)
        ]
    problems = []
    differing = sum(
        1 for i in range(0, len(picture.rgb), 3) if picture.rgb[i : i + 3] != sharp.rgb[i : i + 3]
    )
    share = differing / (picture.width * picture.height)
    centre, edge = scan_lines(picture)
    mean, sharp_mean = picture.mean(), sharp.mean()
    print(
        "crt: %.0f%% of the pixels differ from sharp; the flat grey %.1f at its rows' centres, "
        "%.1f between them; mean brightness %.2f, sharp's %.2f"
        % (100 * share, centre, edge, mean, sharp_mean)
    )
    if share < DIFFERING_SHARE:
        problems.append("only %.1f%% of the pixels differ from sharp" % (100 * share))
    if edge > centre * (1 - SCAN_LINE_DARKENING):
        problems.append("no scan lines: %.1f between rows, %.1f at their centres" % (edge, centre))
    if abs(mean - sharp_mean) > BRIGHTNESS_TOLERANCE * sharp_mean:
        problems.append("mean brightness %.2f, sharp's %.2f" % (mean, sharp_mean))
    return problems


def main(args):
    if len(args) == 2 and args[0] == "sharp":
        problems = check_sharp(Picture(args[1]))
    elif len(args) == 3 and args[0] == "crt":
        problems = check_crt(Picture(args[1]), Picture(args[2]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    for problem in problems:
        print("FAIL: " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

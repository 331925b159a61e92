// SPDX-License-Identifier: MIT
// The window's seek bar as an image of its own, laid over the bottom of the scaled picture like
// the overlay (never into video memory): the run from power-on to its end with the music orders
// as numbered segments, the part's main stages marked, the finale tinted, how far the frame cache
// reaches, the current moment, the pointer's moment, and the position, the times, the rate and
// the volume in words. Free of SDL, so that it can be tested without a display.
#pragma once

#include <optional>
#include <string>

#include "frontend/overlay.h"
#include "frontend/sdl_picture.h"
#include "host/music.h"
#include "player/timeline.h"

namespace frontend {

// What the bar shows.
struct SeekBarView {
    player::Timeline timeline;
    uint64_t nowNs = 0;  // the frame shown
    host::MusicPosition position;
    double rate = 1;
    bool paused = false;
    std::string sound;                  // "vol 80", "muted", or "" without sound
    std::optional<uint64_t> cachedNs;   // the frame cache reaches this far
    std::optional<uint64_t> pointerNs;  // the moment under the pointer
    std::optional<host::MusicPosition> pointerPosition;
};

// Where things are on a bar `width` pixels wide, at one pixel a unit.
struct SeekBarLayout {
    int width = 0;
    int height = 0;
    int trackLeft = 0;  // the track spans [trackLeft, trackRight) across
    int trackRight = 0;
    int trackTop = 0;  // and [trackTop, trackBottom) down
    int trackBottom = 0;
};

constexpr int SEEK_BAR_HEIGHT = 36;  // units
SeekBarLayout seekBarLayout(int width);

// Along the track, 0..1, at x (clamped to the track's ends).
double trackFraction(const SeekBarLayout& layout, int x);

// Where the bar lies over the picture drawn at `picture` (output pixels): across its bottom, each
// unit a whole number of output pixels (one per 300 of the picture's height).
struct SeekBarPlacement {
    int x = 0;  // output pixels
    int y = 0;
    int unit = 1;
    SeekBarLayout layout;
    bool contains(int outputX, int outputY) const;
    int unitX(int outputX) const { return (outputX - x) / unit; }  // in the layout's units
};
SeekBarPlacement placeSeekBar(const PictureRect& picture);

OverlayImage drawSeekBar(const SeekBarView& view, const SeekBarLayout& layout);

}  // namespace frontend

// SPDX-License-Identifier: MIT
// The worker's JavaScript side as the WebAssembly side calls it (web_library.js defines these).
// Nothing here blocks except mazepart_sleep, mazepart_wait_sound and mazepart_wait_command, which
// return to the worker's event loop meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The next command the page sent (a WebCommand: keys, the player's controls, stop), 0 when there
// is none.
int mazepart_next_command(int* value);
// Waits in the event loop until the page has sent a command (at once when one waits).
void mazepart_wait_command();

// The worker's own clock, milliseconds.
double mazepart_wall_ms();
// Nanoseconds of music heard since the music's first frame (on the silent clock: since the run
// began; in a silent stretch, as the worker's clock plays it at its tempo), negative before it; not
// finite while the sound's start is not known yet (after every restart, until the worklet has begun
// the new stretch).
double mazepart_heard_music_ns();
// The page's display period as it measures it, milliseconds (0 until it knows).
double mazepart_display_period_ms();
// Waits about `ms` milliseconds (0: only lets the waiting messages in) in the event loop.
void mazepart_sleep(double ms);
// Waits in the event loop until the music heard is known (the stretch of sound has begun), a
// command has come, or `maxMs` milliseconds have passed.
void mazepart_wait_sound(double maxMs);

// A frame shown as rows of `width` x `height` palette indices with its 256 colours (RGBA), to be
// shown at `shapeWidth` x `shapeHeight`; `musicMs` is the music clock of that refresh and
// `emulatedMs` the emulated time since power-on, `rate` the rate of play, `seed` the run's,
// `lines` the overlay's text, `hashLine` its frame hash line when they are asked for ("" if not).
void mazepart_post_frame(const uint8_t* pixels, const uint8_t* rgbaPalette, int width, int height,
                         int shapeWidth, int shapeHeight, int order, int row, double musicMs,
                         double emulatedMs, double refresh, double rate, double seed, int paused,
                         const char* lines, const char* hashLine);
// The run's timeline as far as it is known (web_timeline.h's JSON).
void mazepart_post_timeline(const char* json);
// `frames` interleaved stereo frames of the music from frame `first` on, for the sound worklet.
void mazepart_post_samples(const int16_t* samples, int frames, double first);
// The worklet drops the music it holds and falls silent until the next frames posted, from which
// it starts afresh (a pause, a seek, play going on after them). The stretch posted next begins at
// music frame `musicFrame`, and each frame played holds `tempo` frames of the music; a `silent`
// one has no sound, and the worker's clock plays it at that tempo.
void mazepart_restart_sound(double musicFrame, double tempo, int silent);
// The run is over; `reason` is a WebRunEnd, order:row the music's position then, lastOrder:lastRow
// that of the run's last refresh, targetOrder:targetRow the moment the part ended before (a
// targetOrder of -1 for none), `hashes` the frame hash lines when asked for.
void mazepart_post_end(int exitCode, int reason, int order, int row, int lastOrder, int lastRow,
                       int targetOrder, int targetRow, double emulatedMs, double refreshes,
                       const char* hashes, size_t hashesLength);
// The cache worker (web_cache.cpp): how far its run has come (`json` the timeline followed,
// `frames` held in `bytes`, reaching `reachMs` of emulated time; `done` once the run has stopped,
// after `buildMs`), and a frame asked for by `request` (`frame` 0 when it is not held).
void mazepart_post_cache_progress(const char* json, double frames, double bytes, double reachMs,
                                  int done, double buildMs);
void mazepart_post_cached_frame(int request, double frame, const uint8_t* pixels,
                                const uint8_t* rgbaPalette, int width, int height, int shapeWidth,
                                int shapeHeight, int order, int row, double emulatedMs);
// The key presses a run from power-on replays, changed: `count` presses of five numbers each
// (refresh, emulated ns, order, row, scan code), for the cache worker's run.
void mazepart_post_keys(const double* fields, int count);
// One line that tells the page what went wrong.
void mazepart_post_error(const char* line);
}

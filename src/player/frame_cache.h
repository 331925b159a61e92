// SPDX-License-Identifier: MIT
// The displayed frames of a run, kept compactly for scrubbing and stepping back: each frame's
// indexed picture, its DAC and its geometry, bit for bit as the machine scanned it out, with what
// the player knew of it (FrameInfo) and the run's timeline. Frames come in the order displayed; a
// key frame every KEY_INTERVAL frames (and at every change of geometry) and deltas between
// (frame_codec.h). No threads: a frontend that fills it on one thread and reads it on another
// guards it itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/machine.h"
#include "player/frame_codec.h"
#include "player/timeline.h"

namespace player {

constexpr size_t FRAME_CACHE_BUDGET = size_t{64} << 20;  // bytes: a whole run takes about half
constexpr size_t KEY_INTERVAL = 32;                      // frames from one key frame to the next

class FrameCache {
  public:
    explicit FrameCache(size_t budgetBytes = FRAME_CACHE_BUDGET);

    // Appends the frame displayed after the last one (info.frame one more than lastFrame(), or
    // any frame when empty). False, and nothing kept, when the budget would be exceeded or the
    // frame does not follow.
    bool append(const platform::ScanFrame& frame, const FrameInfo& info);
    // append() in two steps, for a cache filled on one thread and read on another: encode()
    // codes the frame and changes nothing a reader sees (it needs no guard against one); commit()
    // keeps it. False as append() is.
    bool encode(const platform::ScanFrame& frame, const FrameInfo& info);
    bool commit();
    // The run has ended after the last frame appended.
    void finish();

    bool empty() const { return entries_.empty(); }
    size_t frames() const { return entries_.size(); }
    uint64_t firstFrame() const;  // 0 when empty
    uint64_t lastFrame() const;
    bool has(uint64_t frame) const;
    bool complete() const { return timeline_.timeline().complete; }

    const FrameInfo& info(uint64_t frame) const;  // has(frame) only
    // The frame, as appended; false when it is not held.
    bool decode(uint64_t frame, platform::ScanFrame& out);
    // The first frame held at or after `ns` (the last held when none is).
    std::optional<uint64_t> frameAtTime(uint64_t ns) const;

    // Forgets the frames after `frame` (the run changes there); the next one appended is
    // frame + 1.
    void keepUpTo(uint64_t frame);

    const Timeline& timeline() const { return timeline_.timeline(); }
    size_t bytes() const;  // memory held by the coded frames and their index

  private:
    struct Entry {
        FrameInfo info;
        size_t chunk = 0;  // where its coding lies in chunks_
        size_t offset = 0;
        size_t size = 0;
        size_t key = 0;  // index of the key frame it is coded from
    };

    size_t indexOf(uint64_t frame) const { return static_cast<size_t>(frame - firstFrame()); }
    bool decodeEntry(size_t index, platform::ScanFrame& into) const;
    void rebuildTimeline();

    size_t budget_;
    std::vector<Entry> entries_;
    // The codings one after another in chunks of CHUNK_BYTES, so that growing never copies.
    std::vector<std::unique_ptr<uint8_t[]>> chunks_;
    size_t chunkUsed_ = 0;         // bytes of the last chunk in use
    platform::ScanFrame last_;     // the last frame appended, which the next is coded against
    Bytes scratch_;                // one frame's coding, by encode()
    std::optional<Entry> coded_;   // and its entry, until commit()
    platform::ScanFrame next_;     // and its frame
    platform::ScanFrame decoded_;  // the last frame decoded, and its index
    std::optional<size_t> decodedIndex_;
    TimelineBuilder timeline_;
};

}  // namespace player

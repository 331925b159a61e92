/*
 * Stores frames as records packed into fixed-size chunks, with an index entry for each. encode()
 * codes a frame against last_ into scratch_ and leaves its entry in coded_; commit() copies the
 * record into a chunk and makes that frame the new last_. decode() starts at a key frame, or
 * further on if decoded_ allows, and applies each delta in turn. Frame numbers in the index are
 * consecutive, so a lookup is a subtraction. keepUpTo() cuts the tail and must restore last_, or
 * the next delta would be coded against the wrong picture.
 */
#include "player/frame_cache.h"

#include <algorithm>
#include <cstring>

namespace player {

namespace {

constexpr size_t CHUNK_BYTES = size_t{1} << 20;
constexpr uint8_t KEY_FLAG = 0x01;  // a key frame: its geometry, then its bytes as they are
constexpr uint8_t DAC_FLAG = 0x02;  // its DAC follows (a delta frame's changed)
constexpr size_t DAC_BYTES = 768;
// A frame's coding at most: the flags, the geometry, the picture and the DAC.
constexpr size_t MAX_RECORD_BYTES = 1 + 2 * sizeof(uint16_t) + 2 * sizeof(double) + 1 +
                                    maxCodedSize(pc::VIDEO_WINDOW_SIZE) + maxCodedSize(DAC_BYTES);
// A record is never split across chunks, so one of the greatest size has to fit into a fresh
// chunk.
static_assert(MAX_RECORD_BYTES <= CHUNK_BYTES);

// Writes the value's bytes in the machine's own order and without padding; take() must read the
// fields back in the same order and with the same types.
template <class T>
void put(Bytes& out, const T& value) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// Copies with memcpy because a field may lie at any alignment in the record. On false neither `in`
// nor `value` has changed.
template <class T>
bool take(const uint8_t*& in, const uint8_t* end, T& value) {
    if (static_cast<size_t>(end - in) < sizeof value) return false;
    std::memcpy(&value, in, sizeof value);
    in += sizeof value;
    return true;
}

// A delta record carries no geometry and reads last_ over the new picture's length, so any
// difference here, the pixel count included, forces a key frame.
bool sameGeometry(const platform::ScanFrame& a, const platform::ScanFrame& b) {
    return a.width == b.width && a.height == b.height && a.refreshHz == b.refreshHz &&
           a.pixelAspect == b.pixelAspect && a.textMode == b.textMode &&
           a.pixels.size() == b.pixels.size();
}

}  // namespace

FrameCache::FrameCache(size_t budgetBytes) : budget_(budgetBytes) {}

uint64_t FrameCache::firstFrame() const {
    return entries_.empty() ? 0 : entries_.front().info.frame;
}

uint64_t FrameCache::lastFrame() const {
    return entries_.empty() ? 0 : entries_.back().info.frame;
}

bool FrameCache::has(uint64_t frame) const {
    // The test for empty comes first because firstFrame() and lastFrame() are both 0 then, which
    // would make frame 0 look held.
    return !entries_.empty() && frame >= firstFrame() && frame <= lastFrame();
}

const FrameInfo& FrameCache::info(uint64_t frame) const {
    return entries_[indexOf(frame)].info;
}

size_t FrameCache::bytes() const {
    // Counts whole chunks, however little of the last one is used, and the index's reserved
    // capacity.
    return chunks_.size() * CHUNK_BYTES + entries_.capacity() * sizeof(Entry);
}

bool FrameCache::append(const platform::ScanFrame& frame, const FrameInfo& info) {
    return encode(frame, info) && commit();
}

bool FrameCache::encode(const platform::ScanFrame& frame, const FrameInfo& info) {
    // Drops an entry not yet committed, so that after a refusal below commit() can't keep an older
    // frame.
    coded_.reset();
    if (!entries_.empty() && info.frame != lastFrame() + 1) return false;
    const size_t index = entries_.size();
    // With the last key frame at index 0, indices 1 to 31 may be deltas and index 32 is a key
    // frame again. This bounds how many records decode() has to apply.
    const bool key = entries_.empty() || index - entries_.back().key >= KEY_INTERVAL ||
                     !sameGeometry(frame, last_);
    // A key frame carries its DAC even when unchanged, since decoding may start there with another
    // frame's DAC in place.
    const bool dac = key || frame.dac != last_.dac;
    scratch_.clear();
    scratch_.push_back(static_cast<uint8_t>((key ? KEY_FLAG : 0) | (dac ? DAC_FLAG : 0)));
    if (key) {
        put(scratch_, frame.width);
        put(scratch_, frame.height);
        put(scratch_, frame.refreshHz);
        put(scratch_, frame.pixelAspect);
        put(scratch_, static_cast<uint8_t>(frame.textMode));
    }
    encodePlane(frame.pixels.data(), key ? nullptr : last_.pixels.data(), frame.pixels.size(),
                scratch_);
    if (dac) encodePlane(frame.dac.data(), key ? nullptr : last_.dac.data(), DAC_BYTES, scratch_);
    coded_ = Entry{info, 0, 0, scratch_.size(), key ? index : entries_.back().key};
    next_ = frame;
    return true;
}

bool FrameCache::commit() {
    if (!coded_) return false;
    Entry entry = *coded_;
    // The entry is used up even if the budget then refuses it; the frame must be encoded again
    // before another try.
    coded_.reset();
    const bool newChunk = chunks_.empty() || CHUNK_BYTES - chunkUsed_ < entry.size;
    // The budget is checked only when a chunk is added. With the default 64 MiB and 1 MiB chunks,
    // the 64th chunk is refused: the chunks alone reach the budget and the index goes over it.
    if (newChunk &&
        (chunks_.size() + 1) * CHUNK_BYTES + entries_.size() * sizeof(Entry) > budget_) {
        return false;
    }
    if (newChunk) {
        // Not cleared: each coding is copied in before it is read.
        chunks_.push_back(std::unique_ptr<uint8_t[]>(new uint8_t[CHUNK_BYTES]));
        chunkUsed_ = 0;
    }
    std::memcpy(chunks_.back().get() + chunkUsed_, scratch_.data(), entry.size);
    entry.chunk = chunks_.size() - 1;
    entry.offset = chunkUsed_;
    entries_.push_back(entry);
    chunkUsed_ += entry.size;
    // Done only once the record is kept, so after a refusal last_ still matches the last entry.
    // Swapping avoids a second copy of the picture.
    std::swap(last_, next_);
    timeline_.add(entry.info);
    return true;
}

void FrameCache::finish() {
    timeline_.finish();
}

// Applies entry `index` to `into`, which holds the frame before it (any frame for a key frame).
bool FrameCache::decodeEntry(size_t index, platform::ScanFrame& into) const {
    const Entry& entry = entries_[index];
    const uint8_t* in = chunks_[entry.chunk].get() + entry.offset;
    const uint8_t* end = in + entry.size;
    uint8_t flags = 0;
    if (!take(in, end, flags)) return false;
    const bool key = (flags & KEY_FLAG) != 0;
    if (key) {
        uint8_t textMode = 0;
        if (!take(in, end, into.width) || !take(in, end, into.height) ||
            !take(in, end, into.refreshHz) || !take(in, end, into.pixelAspect) ||
            !take(in, end, textMode)) {
            return false;
        }
        into.textMode = textMode != 0;
        into.pixels.resize(size_t{into.width} * into.height);
    }
    // For a delta the planes are added onto what `into` holds, so its size and content must be
    // those of the preceding frame.
    if (!decodePlane(in, end, into.pixels.data(), into.pixels.size(), !key)) return false;
    if ((flags & DAC_FLAG) != 0 && !decodePlane(in, end, into.dac.data(), DAC_BYTES, !key)) {
        return false;
    }
    // Bytes left over mean the record and its decoding disagree, which counts as a failure.
    return in == end;
}

bool FrameCache::decode(uint64_t frame, platform::ScanFrame& out) {
    if (!has(frame)) return false;
    const size_t index = indexOf(frame);
    const size_t key = entries_[index].key;
    // On from the frame decoded last where it lies between the key frame and this one.
    size_t next = key;
    // With the key frame at index 32 and index 35 decoded last, a request for 40 applies 36 to 40.
    // A request for 34 starts again at 32, as deltas can't be undone. A repeated request applies
    // nothing.
    if (decodedIndex_ && *decodedIndex_ >= key && *decodedIndex_ <= index) {
        next = *decodedIndex_ + 1;
    }
    for (; next <= index; ++next) {
        if (!decodeEntry(next, decoded_)) {
            // decoded_ may be half changed now, so the next call must start from a key frame.
            decodedIndex_.reset();
            return false;
        }
        decodedIndex_ = next;
    }
    out = decoded_;
    return true;
}

std::optional<uint64_t> FrameCache::frameAtTime(uint64_t ns) const {
    if (entries_.empty()) return std::nullopt;
    // The binary search relies on emulatedNs never decreasing from entry to entry.
    const auto at =
        std::lower_bound(entries_.begin(), entries_.end(), ns,
                         [](const Entry& entry, uint64_t t) { return entry.info.emulatedNs < t; });
    return (at == entries_.end() ? entries_.back() : *at).info.frame;
}

void FrameCache::keepUpTo(uint64_t frame) {
    // A pending entry was coded as the successor of the present last frame, which may be about to
    // go.
    coded_.reset();
    if (entries_.empty() || frame >= lastFrame()) return;
    if (frame < firstFrame()) {
        // last_ can stay as it is: with no entries the next frame becomes a key frame and doesn't
        // read it.
        entries_.clear();
        chunks_.clear();
        chunkUsed_ = 0;
        decodedIndex_.reset();
        timeline_ = TimelineBuilder{};
        return;
    }
    const size_t keep = indexOf(frame) + 1;
    entries_.resize(keep);
    const Entry& last = entries_.back();
    chunks_.resize(last.chunk + 1);
    // The next record overwrites the dropped ones from here on.
    chunkUsed_ = last.offset + last.size;
    // New frames will take over these indices, so a decoded picture from the dropped tail must not
    // pass for one of them.
    if (decodedIndex_ && *decodedIndex_ >= keep) decodedIndex_.reset();
    decode(frame, last_);  // the frame the next one is coded against
    rebuildTimeline();
}

void FrameCache::rebuildTimeline() {
    timeline_ = TimelineBuilder{};
    for (const Entry& entry : entries_) timeline_.add(entry.info);
}

}  // namespace player

/*
 * Codes a plane of bytes as literals, runs of one value and, against an earlier plane, skips over
 * unchanged bytes. encodePlane() scans once, holding back literals until a skip or run is worth
 * its cost, and writes through Writer, which appends to the output. decodePlane() reads control
 * bytes until the plane is full, so the plane's size must be known from elsewhere. It moves the
 * caller's input pointer on, which lets planes follow one another without a length between them.
 */
#include "player/frame_codec.h"

#include <algorithm>
#include <cstring>

namespace player {

namespace {

constexpr uint8_t LITERAL_LAST = 0x7F;  // control bytes up to here are literals
constexpr uint8_t RUN_FIRST = 0x80;
constexpr uint8_t SKIP = 0xFF;
constexpr size_t MAX_LITERAL = LITERAL_LAST + 1;
// The longest run gets control byte 0xFE, which keeps 0xFF free for SKIP.
constexpr size_t MAX_RUN = SKIP - RUN_FIRST - 1 + MIN_RUN;
// A skip shorter than this costs more than it saves against a run of zero differences.
constexpr size_t MIN_SKIP = 8;
constexpr uint8_t LEB_MORE = 0x80;
constexpr uint8_t LEB_BITS = 0x7F;

// Bytes from `i` on that are the same in both planes, a word at a time where it can.
size_t sameRun(const uint8_t* a, const uint8_t* b, size_t i, size_t size) {
    const size_t from = i;
    while (i + sizeof(uint64_t) <= size) {
        uint64_t x = 0;
        uint64_t y = 0;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        // The differing byte lies somewhere in this word; the loop below finds it byte by byte.
        if (x != y) break;
        i += sizeof x;
    }
    while (i < size && a[i] == b[i]) ++i;
    return i - from;
}

// The byte coded at `i`: the difference from before for a delta, the byte itself otherwise.
uint8_t codedByte(const uint8_t* now, const uint8_t* before, size_t i) {
    // The difference wraps modulo 256: 3 after 5 is coded as 254, and the decoder's 5 + 254 wraps
    // back to 3.
    return before != nullptr ? static_cast<uint8_t>(now[i] - before[i]) : now[i];
}

size_t repeatRun(const uint8_t* now, const uint8_t* before, size_t i, size_t size) {
    const uint8_t value = codedByte(now, before, i);
    size_t j = i + 1;
    // Longer repeats are cut here, and encodePlane() codes the rest as further runs or literals.
    const size_t limit = std::min(size, i + MAX_RUN);
    while (j < limit && codedByte(now, before, j) == value) ++j;
    return j - i;
}

// Writes into a buffer sized for the worst case: one look at the bounds per plane, not per byte.
class Writer {
  public:
    // Grows the buffer to the worst case behind what it already holds. at_ points into it, so
    // nothing else may resize `out` while the Writer lives.
    Writer(Bytes& out, size_t size) : out_(out), start_(out.size()) {
        out.resize(start_ + maxCodedSize(size));
        at_ = out.data() + start_;
    }
    // Trims the unused worst-case space, so the vector has its true size only once the Writer is
    // gone.
    ~Writer() { out_.resize(static_cast<size_t>(at_ - out_.data())); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // There is no bounds check: the room comes from maxCodedSize(), which must cover whatever
    // encodePlane() can emit.
    void put(uint8_t byte) { *at_++ = byte; }
    void literals(const uint8_t* now, const uint8_t* before, size_t from, size_t to) {
        while (from < to) {
            const size_t count = std::min(to - from, MAX_LITERAL);
            // The control byte holds the count less one, so 0x00 is one literal and 0x7F is 128.
            put(static_cast<uint8_t>(count - 1));
            if (before == nullptr) {
                std::memcpy(at_, now + from, count);
            } else {
                for (size_t k = 0; k < count; ++k) {
                    at_[k] = static_cast<uint8_t>(now[from + k] - before[from + k]);
                }
            }
            at_ += count;
            from += count;
        }
    }
    // Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes 0xAC 0x02.
    void count(size_t n) {
        while (n > LEB_BITS) {
            put(static_cast<uint8_t>((n & LEB_BITS) | LEB_MORE));
            n >>= 7;
        }
        put(static_cast<uint8_t>(n));
    }

  private:
    Bytes& out_;
    size_t start_;
    uint8_t* at_;
};

bool takeCount(const uint8_t*& in, const uint8_t* end, size_t& count) {
    count = 0;
    // The bound on the shift ends a count that never clears its top bit, before shifting by the
    // width of size_t or more.
    for (unsigned shift = 0; in < end && shift < 8 * sizeof count; shift += 7) {
        const uint8_t byte = *in++;
        count |= static_cast<size_t>(byte & LEB_BITS) << shift;
        if ((byte & LEB_MORE) == 0) return true;
    }
    return false;
}

}  // namespace

// For a delta of 101 bytes in which only the last changed, the output is 0xFF 0x64 (skip 100),
// then 0x00 and the difference (one literal).
void encodePlane(const uint8_t* now, const uint8_t* before, size_t size, Bytes& out) {
    Writer writer(out, size);
    size_t literalFrom = 0;
    size_t i = 0;
    while (i < size) {
        // A byte as before may begin a skip; one that changed never does.
        if (before != nullptr && now[i] == before[i]) {
            const size_t same = sameRun(now, before, i, size);
            // A shorter match falls through and may still become part of a run of zero differences
            // or of the literals.
            if (same >= MIN_SKIP) {
                // Literals held back must go out before the skip, since the decoder fills the
                // plane strictly in order.
                writer.literals(now, before, literalFrom, i);
                writer.put(SKIP);
                writer.count(same);
                i += same;
                literalFrom = i;
                continue;
            }
        }
        if (i + 1 < size && codedByte(now, before, i) == codedByte(now, before, i + 1)) {
            const size_t run = repeatRun(now, before, i, size);
            if (run >= MIN_RUN) {
                writer.literals(now, before, literalFrom, i);
                writer.put(static_cast<uint8_t>(RUN_FIRST + run - MIN_RUN));
                writer.put(codedByte(now, before, i));
                i += run;
                literalFrom = i;
                continue;
            }
        }
        ++i;
    }
    // Writes what is still held back at the end; if the plane ended in a skip or run, this adds
    // nothing.
    writer.literals(now, before, literalFrom, size);
}

// For a delta `plane` must hold the earlier plane on entry. On false it may be partly changed, and
// `in` may have moved.
bool decodePlane(const uint8_t*& in, const uint8_t* end, uint8_t* plane, size_t size, bool delta) {
    size_t i = 0;
    while (i < size) {
        if (in >= end) return false;
        const uint8_t control = *in++;
        if (control == SKIP) {
            size_t count = 0;
            // A skip leaves bytes as they are, which has a meaning only for a delta. Comparing
            // with size - i rather than adding to i can't overflow, even for a huge count.
            if (!delta || !takeCount(in, end, count) || count > size - i) return false;
            i += count;
        } else if (control >= RUN_FIRST) {
            const size_t count = control - RUN_FIRST + MIN_RUN;
            if (in >= end || count > size - i) return false;
            const uint8_t value = *in++;
            if (delta) {
                for (size_t k = 0; k < count; ++k) plane[i + k] += value;
            } else {
                std::memset(plane + i, value, count);
            }
            i += count;
        } else {
            const size_t count = size_t{control} + 1;
            if (count > size - i || count > static_cast<size_t>(end - in)) return false;
            if (delta) {
                for (size_t k = 0; k < count; ++k) plane[i + k] += in[k];
            } else {
                std::memcpy(plane + i, in, count);
            }
            in += count;
            i += count;
        }
    }
    return true;
}

}  // namespace player

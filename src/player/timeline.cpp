#include "player/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/sync.h"

namespace player {

namespace {

constexpr uint64_t NS_PER_SECOND = 1'000'000'000;
constexpr const char* FLIGHT_STAGE = "voxelFlightStage";  // the probe's name of the flight
// The estimate looks this far into the music for an order before giving up on it.
constexpr uint64_t LONGEST_SEARCH_NS = uint64_t{4} * 3600 * NS_PER_SECOND;

bool before(const MusicPosition& a, const MusicPosition& b) {
    return a.order != b.order ? a.order < b.order : a.row < b.row;
}

void addMark(Timeline& timeline, Stage stage, const FrameInfo& frame, bool byEsc = false) {
    for (const TimelineMark& mark : timeline.marks) {
        if (mark.stage == stage) return;
    }
    timeline.marks.push_back({stage, frame.emulatedNs, frame.frame, byEsc});
}

// The first moment at which the music has reached `target`; none within the search's reach.
std::optional<uint64_t> musicReaches(const host::Music& music, MusicPosition target) {
    uint64_t high = NS_PER_SECOND;
    while (before(music.positionAt(high), target)) {
        if (high >= LONGEST_SEARCH_NS) return std::nullopt;
        high *= 2;
    }
    uint64_t low = 0;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (before(music.positionAt(middle), target)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

}  // namespace

std::optional<uint64_t> Timeline::finaleStartNs() const {
    for (const TimelineMark& mark : marks) {
        if (mark.stage == Stage::LoopEnd) return mark.ns;
    }
    return std::nullopt;
}

double Timeline::fractionAt(uint64_t ns) const {
    if (lengthNs == 0) return 0;
    return std::clamp(static_cast<double>(ns) / static_cast<double>(lengthNs), 0.0, 1.0);
}

uint64_t Timeline::timeAt(double fraction) const {
    const double clamped = std::clamp(fraction, 0.0, 1.0);
    return static_cast<uint64_t>(std::llround(clamped * static_cast<double>(lengthNs)));
}

const TimelineOrder* Timeline::orderAt(uint64_t ns) const {
    const TimelineOrder* found = nullptr;
    for (const TimelineOrder& order : orders) {
        if (order.startNs > ns) break;
        found = &order;
    }
    return found;
}

Timeline extended(const Timeline& followed, const Timeline& estimate) {
    if (followed.complete || followed.orders.empty())
        return followed.complete ? followed : estimate;
    Timeline out = followed;
    for (const TimelineOrder& order : estimate.orders) {
        if (order.order > out.orders.back().order && order.startNs > out.lengthNs) {
            out.orders.push_back(order);
        }
    }
    out.lengthNs = std::max(out.lengthNs, estimate.lengthNs);
    return out;
}

std::string stageLabel(const TimelineMark& mark) {
    switch (mark.stage) {
        case Stage::MazeFadeIn:
            return "fade-in";
        case Stage::FirstFlight:
            return "flight";
        case Stage::LoopEnd:
            return mark.byEsc ? "Esc" : "loop end";
    }
    return "";
}

std::string clockText(uint64_t ns) {
    const uint64_t seconds = ns / NS_PER_SECOND;
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

void TimelineBuilder::add(const FrameInfo& frame) {
    Timeline& t = timeline_;
    if (t.orders.empty() || t.orders.back().order != frame.position.order) {
        t.orders.push_back({frame.position.order, frame.emulatedNs, frame.frame});
    }
    if (frame.part.generation > 0) addMark(t, Stage::MazeFadeIn, frame);
    if (std::strcmp(frame.part.voxelStage, FLIGHT_STAGE) == 0)
        addMark(t, Stage::FirstFlight, frame);
    if (frame.part.finale) {
        addMark(t, Stage::LoopEnd, frame, frame.position.order < shell::END_ORDER);
    }
    t.lengthNs = std::max(t.lengthNs, frame.emulatedNs);
    t.lastFrame = frame.frame;
}

void TimelineBuilder::finish() {
    if (!timeline_.orders.empty()) timeline_.complete = true;
}

Timeline estimatedTimeline(const host::Music& music, uint16_t lastOrder) {
    Timeline timeline;
    const MusicPosition first = music.positionAt(0);
    for (uint32_t order = first.order; order <= lastOrder; ++order) {
        const MusicPosition start{static_cast<uint16_t>(order), 0};
        const auto at =
            order == first.order ? std::optional<uint64_t>(0) : musicReaches(music, start);
        if (!at) break;
        timeline.orders.push_back({start.order, *at, 0});
    }
    const auto end = musicReaches(music, {lastOrder, shell::FINALE_END_ROW});
    if (end) timeline.lengthNs = *end;
    return timeline;
}

}  // namespace player

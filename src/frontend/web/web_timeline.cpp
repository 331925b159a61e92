/*
 * Builds the JSON front to back in one string: the orders as bare triples, the marks as objects,
 * then the totals, with nanosecond times turned into milliseconds on the way.
 */
#include "frontend/web/web_timeline.h"

namespace frontend {

namespace {

constexpr double NS_PER_MS = 1e6;

// to_string writes six decimals, enough to show a single nanosecond: 1234567 ns becomes 1.234567.
std::string ms(uint64_t ns) {
    return std::to_string(static_cast<double>(ns) / NS_PER_MS);
}

}  // namespace

std::string timelineJson(const player::Timeline& timeline, bool fromMusicStart) {
    std::string json = "{\"orders\":[";
    for (const player::TimelineOrder& order : timeline.orders) {
        // The text ends in '[' only before the first element, so commas fall between elements and
        // an empty list stays [].
        if (json.back() != '[') json += ',';
        json += '[' + std::to_string(order.order) + ',' + ms(order.startNs) + ',' +
                std::to_string(order.firstFrame) + ']';
    }
    json += "],\"marks\":[";
    for (const player::TimelineMark& mark : timeline.marks) {
        if (json.back() != '[') json += ',';
        // The labels are the program's own words: no character in them needs escaping.
        json += "{\"label\":\"" + player::stageLabel(mark) + "\",\"ms\":" + ms(mark.ns) +
                ",\"frame\":" + std::to_string(mark.frame) + '}';
    }
    json += "],\"lengthMs\":" + ms(timeline.lengthNs) +
            ",\"lastFrame\":" + std::to_string(timeline.lastFrame) +
            ",\"complete\":" + (timeline.complete ? "true" : "false") +
            ",\"fromMusicStart\":" + (fromMusicStart ? "true" : "false") + '}';
    return json;
}

}  // namespace frontend

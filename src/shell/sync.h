// SPDX-License-Identifier: MIT
// The host's music position, kept in two words of video memory behind the mode-13h screen.
#pragma once

#include <cstdint>

#include "platform/pc.h"

namespace shell {

constexpr uint16_t SYNC_ORDER_OFFSET = 0xFF00;  // A000:FF00, pattern order number
constexpr uint16_t SYNC_ROW_OFFSET = 0xFF02;    // A000:FF02, row within the pattern, 0..63

constexpr uint16_t FADE_IN_ORDER = 22;
constexpr uint16_t VOXEL_START_ORDER = 23;
constexpr uint16_t MIDDLE_START_ORDER = 25;
constexpr uint16_t BOTTOM_START_ORDER = 26;
constexpr uint16_t FADE_OUT_ORDER = 30;
constexpr uint16_t END_ORDER = 31;
constexpr uint16_t FINALE_END_ROW = 63;

constexpr int32_t DEFAULT_TIMER_PERIOD = 65536;  // PIT clocks between two host handler runs

// The word at `offset` of the video window as it stands, little-endian.
inline uint16_t peekSyncWord(uint16_t offset) {
    const uint8_t* window = pc::videoWindow();
    return static_cast<uint16_t>(window[offset] | (window[offset + 1] << 8));
}

// Fresh reads of the words (the host writes them at interrupt time). Inline: the generation loop
// reads them on every pass.
inline uint16_t readSyncWord(uint16_t offset) {
    pc::catchUp();  // the host may have written the word since the last look
    return peekSyncWord(offset);
}
inline uint16_t syncOrder() {
    return readSyncWord(SYNC_ORDER_OFFSET);
}
inline uint16_t syncRow() {
    return readSyncWord(SYNC_ROW_OFFSET);
}

// The order word as it stands, without catching up: for interrupt handlers, which already run
// inside a catch-up, and for a look at both words in one catch-up (the row's).
inline uint16_t syncOrderAsItStands() {
    return peekSyncWord(SYNC_ORDER_OFFSET);
}

}  // namespace shell

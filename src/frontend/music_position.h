// SPDX-License-Identifier: MIT
// Music positions as the frontends compare and spell them.
#pragma once

#include <string>

#include "host/music.h"

namespace frontend {

// Positions compare like the tracker plays them: order first, then row.
constexpr bool operator<(const host::MusicPosition& a, const host::MusicPosition& b) {
    return a.order != b.order ? a.order < b.order : a.row < b.row;
}
constexpr bool operator==(const host::MusicPosition& a, const host::MusicPosition& b) {
    return a.order == b.order && a.row == b.row;
}
constexpr bool reached(const host::MusicPosition& now, const host::MusicPosition& target) {
    return !(now < target);
}

// "22-63", in file names.
inline std::string positionName(const host::MusicPosition& position) {
    return std::to_string(position.order) + "-" + std::to_string(position.row);
}
// "22:5", in messages: as the options take it.
inline std::string positionText(const host::MusicPosition& position) {
    return std::to_string(position.order) + ":" + std::to_string(position.row);
}

}  // namespace frontend

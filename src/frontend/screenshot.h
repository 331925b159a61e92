// SPDX-License-Identifier: MIT
// Screenshots of the window: the frame shown, as a headless snapshot of it would write it (or,
// asked for, the picture as the window scaled it), in a new file named after the music position.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/music.h"
#include "platform/machine.h"

namespace frontend {

// Writes `frame` as DIR/mazepart-ORDER-ROW.png, or mazepart-ORDER-ROW-2.png and on when that
// exists: never over a file. The file written, or nullopt with the reason in `error`.
std::optional<std::filesystem::path> writeScreenshot(const platform::ScanFrame& frame,
                                                     const host::MusicPosition& position,
                                                     const std::filesystem::path& dir,
                                                     std::string& error);

// The same for a scaled picture: `width` x `height` RGB bytes, the top row first.
std::optional<std::filesystem::path> writeScaledScreenshot(int width, int height,
                                                           const std::vector<uint8_t>& rgb,
                                                           const host::MusicPosition& position,
                                                           const std::filesystem::path& dir,
                                                           std::string& error);

}  // namespace frontend

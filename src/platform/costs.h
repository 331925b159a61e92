// What the program's work costs in emulated time: the one table of the virtual and real clocks.
//
// The machine these figures stand for is a 386DX at 33 MHz with a 16-bit ISA VGA
// card that takes about 8 MB/s of block stores and moves. Two costs are enough to give the part a
// period machine's pace, because it meets the hardware only at catch-up points and through block
// writes into video memory:
// - CATCH_UP_COST_NS: one catch-up point (a port read, a look at a flag or a sync word) together
//   with the work of the main flow between two such points. The figure is tuned so that the
//   generation loop, with no window drawing, runs about 40,000 passes a second.
// - VIDEO_BYTE_COST_NS: one byte filled or copied into the video window over the ISA bus
//   (1 / 8 MB/s = 125 ns).
#pragma once

#include <cstdint>

namespace platform {

constexpr uint64_t CATCH_UP_COST_NS = 3350;
constexpr uint64_t VIDEO_BYTE_COST_NS = 125;

}  // namespace platform

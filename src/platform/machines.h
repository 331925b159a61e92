// SPDX-License-Identifier: MIT
// The period machines the emulated PC can stand for, and what their work costs in emulated time:
// the one table of the virtual and real clocks (machines.cpp).
//
// Two costs are enough to give the part a period machine's pace, because it meets the hardware
// only at catch-up points and through block writes into video memory:
// - catchUpCostNs: one catch-up point (a port read, a look at a flag or a sync word) together
//   with the work of the main flow between two such points. On the 386DX-33 the figure is tuned
//   so that the generation loop, with no window drawing, runs about 40,000 passes a second; the
//   other machines scale it by their CPU's speed against the 386DX-33's.
// - videoByteCostNs: one byte filled or copied into the video window over the machine's video
//   bus, 1 / the card's write bandwidth.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

struct MachinePreset {
    std::string_view name;          // as --machine takes it, lower case
    std::string_view displayName;   // as the window and --help show it
    uint32_t cpuIndex = 0;          // the CPU's iCOMP index 1.0 (a 486SX-25 is 100)
    uint32_t videoKBPerSecond = 0;  // block writes into the VGA's memory, 1000 bytes a second
    uint64_t catchUpCostNs = 0;     // from cpuIndex
    uint64_t videoByteCostNs = 0;   // from videoKBPerSecond
};

// Every preset, slowest first.
std::span<const MachinePreset> machinePresets();
// The 386DX-33 with a 16-bit ISA VGA: the pace every run had before there was a choice.
const MachinePreset& defaultMachinePreset();
// The preset of that name, case aside; nullptr when there is none.
const MachinePreset* findMachinePreset(std::string_view name);

}  // namespace platform

// SPDX-License-Identifier: MIT
// The run time's heap as the part uses it: a block or the heap-overflow run-time error.
#pragma once

#include <cstdint>

namespace shell {

constexpr uint8_t HEAP_OVERFLOW_EXIT_CODE = 203;

// Thrown by getMem when the heap cannot supply a block. The main procedure catches it and ends
// the program in order (handlers removed, text mode) with HEAP_OVERFLOW_EXIT_CODE.
struct HeapOverflow {};

// A block of `bytes` bytes that is never released.
uint8_t* getMem(uint32_t bytes);

}  // namespace shell

// SPDX-License-Identifier: MIT
// The 256x256 256-colour mode made by programming the VGA registers directly from mode 13h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace gfx {

// How one entry of a register sequence reaches the VGA.
enum class RegisterAccess : uint8_t {
    DIRECT,       // the value straight to the port (miscellaneous output)
    INDEXED,      // the index to the port, then the value to the data port just above it
    INDEXED_AND,  // the index, then the register's current value AND the value written back
};

struct RegisterWrite {
    RegisterAccess access;
    uint16_t port;  // the register's own port, or its index port
    uint8_t index;  // ignored for DIRECT
    uint8_t value;  // the value, or the mask for INDEXED_AND
};

constexpr size_t MODE256_WRITE_COUNT = 24;

// The register writes that turn mode 13h into the 256x256 mode, in the order they are made.
extern const RegisterWrite mode256Registers[MODE256_WRITE_COUNT];

// Plays a register sequence through the ports, first entry first.
void playRegisterWrites(std::span<const RegisterWrite> writes);

// 256 rows of 256 bytes from the whole 64 KiB window; memory and palette stay as they are.
void setMode256x256();

}  // namespace gfx

// SPDX-License-Identifier: MIT
// Length-prefixed strings: one length byte, then up to 255 characters.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace gfx {

struct PString {
    static constexpr uint16_t MAX_LENGTH = 255;

    std::array<uint8_t, 256> bytes{};  // bytes[0] is the length

    PString() = default;
    PString(std::string_view text) { assign(text); }  // NOLINT: strings convert implicitly

    uint8_t length() const { return bytes[0]; }
    void setLength(uint8_t n) { bytes[0] = n; }
    uint8_t operator[](uint8_t i) const { return bytes[1 + i]; }  // i < length()

    void assign(std::string_view text) {
        bytes[0] = 0;
        append(text);
    }
    // Concatenation keeps the result within 255 characters.
    void append(std::string_view text) {
        const auto room = static_cast<size_t>(MAX_LENGTH - bytes[0]);
        const auto n = std::min(room, text.size());
        std::copy_n(text.data(), n, bytes.begin() + 1 + bytes[0]);
        bytes[0] = static_cast<uint8_t>(bytes[0] + n);
    }
    std::string_view view() const {
        return {reinterpret_cast<const char*>(bytes.data() + 1), bytes[0]};
    }
};

}  // namespace gfx

// SPDX-License-Identifier: MIT
// What the fuzz targets share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz_support {

// An argument list from the input: the arguments end at NUL bytes; no input, no arguments.
inline std::vector<std::string> argumentsOf(const uint8_t* data, size_t size) {
    std::vector<std::string> args;
    if (size == 0) return args;
    args.emplace_back();
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            args.emplace_back();
        } else {
            args.back().push_back(static_cast<char>(data[i]));
        }
    }
    return args;
}

}  // namespace fuzz_support

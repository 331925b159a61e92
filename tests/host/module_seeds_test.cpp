// SPDX-License-Identifier: MIT
// The module fuzzer's seeds (fuzz/corpus/module/): a start-order byte, then a module of each
// format the host loads. Each must load, and the small song must play the same rows at the same
// moments whichever format holds it, so that the seeds lead the fuzzer into every loader.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <libopenmpt/libopenmpt.hpp>

#include "host/module_music.h"

namespace {

namespace fs = std::filesystem;

const fs::path SEEDS =
    fs::path(__FILE__).parent_path().parent_path().parent_path() / "fuzz" / "corpus" / "module";
constexpr uint64_t MS = 1'000'000;

std::vector<uint8_t> readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ModuleSeeds, EveryFormatLoadsAndPlaysTheSameSong) {
    const std::pair<const char*, const char*> seeds[] = {
        {"mod_from_order_0", "mod"}, {"s3m_from_order_0", "s3m"}, {"xm_from_order_0", "xm"},
        {"it_from_order_0", "it"},   {"mod_from_order_1", "mod"}, {"mod_large", "mod"},
    };
    std::vector<host::MusicPosition> reference;
    for (const auto& [name, type] : seeds) {
        const std::vector<uint8_t> seed = readFile(SEEDS / name);
        ASSERT_GT(seed.size(), 1u) << name;
        const std::vector<uint8_t> bytes(seed.begin() + 1, seed.end());
        const openmpt::module module(bytes);
        EXPECT_EQ(module.get_metadata("type"), type) << name;
        host::ModuleSettings settings;
        settings.startOrder = seed[0];
        const host::ModuleMusic music(bytes, settings);
        std::vector<host::MusicPosition> positions;
        // In the middle of rows of 50 ms (speed 3 at 150 BPM): a MOD takes its start tempo a
        // tick late, the others from their headers.
        for (uint64_t ms = 25; ms < 6000; ms += 250) positions.push_back(music.positionAt(ms * MS));
        EXPECT_NE(positions.front().row, positions.back().row) << name << " stands still";
        if (std::string(name).ends_with("_from_order_0")) {
            if (reference.empty()) reference = positions;
            for (size_t i = 0; i < positions.size(); ++i) {
                EXPECT_EQ(positions[i].order, reference[i].order) << name << " at " << i;
                EXPECT_EQ(positions[i].row, reference[i].row) << name << " at " << i;
            }
        }
    }
    EXPECT_GT(fs::file_size(SEEDS / "mod_large"), 32u << 10) << "a seed for the fuzzer to grow";
}

}  // namespace

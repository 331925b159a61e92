// SPDX-License-Identifier: MIT
// The golden run: every displayed frame of the whole part with seed 1, as reviewed, by hash.
// Any change of a pixel or a palette entry anywhere in the run shows here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "app/app.h"

namespace {

namespace fs = std::filesystem;

const fs::path GOLDEN = fs::path(__FILE__).parent_path().parent_path() / "golden" / "seed1.hashes";

std::vector<std::string> readLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(GoldenRun, Seed1ShowsEveryFrameAsReviewed) {
    const fs::path hashes =
        fs::path(testing::TempDir()) / ("mazepart_seed1_" + std::to_string(::getpid()) + ".hashes");
    std::ostringstream out;
    std::ostringstream err;
    const int code = app::run(
        {"--headless", "--clock", "virtual", "--seed", "1", "--frame-hashes", hashes.string()}, out,
        err);
    ASSERT_EQ(code, 0) << err.str();

    const std::vector<std::string> expected = readLines(GOLDEN);
    const std::vector<std::string> actual = readLines(hashes);
    ASSERT_FALSE(expected.empty()) << "no golden hashes at " << GOLDEN;
    for (size_t i = 0; i < std::min(expected.size(), actual.size()); ++i) {
        ASSERT_EQ(actual[i], expected[i])
            << "first different frame (line " << i + 1 << "); if the change is intended, look "
            << "at the run's pictures and renew the golden file with `make golden`";
    }
    EXPECT_EQ(actual.size(), expected.size()) << "the run has a different number of frames";
}

}  // namespace

/*
 * Checks how a picture is enlarged by a factor that need not be whole, and how scalers are named.
 * The sharp scaler is described by a list of edges, the output rows in which one source row gives
 * way to the next, with the share that the next one gets. The coverage helper turns that list back
 * into the amount of output each source row fills, so the evenness test holds for a whole picture,
 * while a later test pins single edges by hand.
 */
#include "frontend/scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using frontend::Scaler;
using frontend::SharpEdge;

TEST(Scaler, NamesAreTheOptionsValuesAndNothingElse) {
    for (const std::string& name : frontend::scalerNames()) {
        const auto scaler = frontend::scalerNamed(name);
        ASSERT_TRUE(scaler.has_value()) << name;
        EXPECT_EQ(frontend::scalerName(*scaler), name);
    }
    EXPECT_EQ(frontend::scalerNames(), (std::vector<std::string>{"sharp", "nearest", "crt"}));
    EXPECT_EQ(frontend::scalerNamed("sharp"), frontend::DEFAULT_SCALER);
    // A name has to match in full, so a capital letter or a trailing space is refused.
    for (const char* bad : {"", "Sharp", "bilinear", "crt "}) {
        EXPECT_FALSE(frontend::scalerNamed(bad).has_value()) << bad;
    }
}

// What each source row covers of the output when the output rows away from the edges show the
// row they lie in and the edges are shared as sharpEdges says.
std::vector<double> coverage(int source, int output) {
    std::vector<double> covered(source, 0.0);
    std::vector<bool> isEdge(output, false);
    for (const SharpEdge& edge : frontend::sharpEdges(source, output)) {
        EXPECT_GE(edge.output, 0);
        EXPECT_LT(edge.output, output);
        EXPECT_GT(edge.share, 0.0);
        EXPECT_LT(edge.share, 1.0);
        EXPECT_FALSE(isEdge[edge.output]) << "two edges in output row " << edge.output;
        isEdge[edge.output] = true;
        // An edge row mixes two neighbours, and its share belongs to the second. For 200 rows into
        // 720, output row 3 adds 0.6 to source row 0 and 0.4 to row 1; with output rows 0 to 2,
        // row 0 comes to 3.6.
        covered[edge.first] += 1 - edge.share;
        covered[edge.first + 1] += edge.share;
    }
    for (int y = 0; y < output; ++y) {
        // Sampling at the row's centre picks the source row: output row 4 gives 4.5 / 3.6 = 1.25,
        // so source row 1.
        if (!isEdge[y]) covered[static_cast<int>((y + 0.5) * source / output)] += 1;
    }
    return covered;
}

TEST(Scaler, SharpGivesEverySourceRowTheSameShareOfTheOutput) {
    struct Case {
        int source;
        int output;
    };
    // 320x200 at 960x720 and 1920x1080's 1440, 256 rows into 1000, text mode's 400 into 720,
    // one more than the source.
    for (const Case c : {Case{200, 720}, Case{320, 1440}, Case{200, 1080}, Case{256, 1000},
                         Case{400, 720}, Case{200, 201}}) {
        const std::vector<double> covered = coverage(c.source, c.output);
        const double share = static_cast<double>(c.output) / c.source;
        for (int row = 0; row < c.source; ++row) {
            EXPECT_NEAR(covered[row], share, 1e-9)
                << c.source << " into " << c.output << ", row " << row;
        }
    }
}

// At a whole multiple each source row begins exactly on an output row, as with 200 into 1200 where
// they begin 6 apart, so nothing is left to blend.
TEST(Scaler, SharpAtWholeMultiplesOrShrunkHasNoEdges) {
    EXPECT_TRUE(frontend::sharpEdges(200, 1200).empty());
    EXPECT_TRUE(frontend::sharpEdges(320, 1600).empty());
    EXPECT_TRUE(frontend::sharpEdges(200, 200).empty());
    EXPECT_TRUE(frontend::sharpEdges(200, 150).empty()) << "smaller than the source: nearest";
    EXPECT_TRUE(frontend::sharpEdges(0, 100).empty());
}

TEST(Scaler, SharpAt3Point6BlendsTheRowWhereEachSourceRowBegins) {
    const std::vector<SharpEdge> edges = frontend::sharpEdges(200, 720);
    // Rows begin at 3.6, 7.2, 10.8, 14.4, 18 (whole: no edge), 21.6...
    ASSERT_GE(edges.size(), 4u);
    EXPECT_EQ(edges[0].output, 3);
    EXPECT_EQ(edges[0].first, 0);
    // Source row 1 begins at 3.6 and fills output row 3 from there to 4, which is 0.4 of it.
    EXPECT_NEAR(edges[0].share, 0.4, 1e-12);
    EXPECT_EQ(edges[1].output, 7);
    EXPECT_NEAR(edges[1].share, 0.8, 1e-12);
    EXPECT_EQ(edges[3].output, 14);
    EXPECT_EQ(edges[4].first, 5) << "18 is whole: row 5 begins at 18.0 without an edge";
    // Of the 199 boundaries between source rows, the 39 at multiples of five fall on whole output
    // rows, leaving 160.
    EXPECT_EQ(edges.size(), 160u) << "one row in five begins on a whole output row";
}

TEST(Scaler, RectanglesCountFromTheBottomForOpenGl) {
    // The new y is the gap below the rectangle: 720 - (20 + 700) = 0. The x and the size carry
    // over.
    const frontend::PictureRect flipped = frontend::fromBottom({100, 20, 960, 700}, 720);
    EXPECT_EQ(flipped.x, 100);
    EXPECT_EQ(flipped.y, 0);
    EXPECT_EQ(flipped.width, 960);
    EXPECT_EQ(flipped.height, 700);
}

}  // namespace

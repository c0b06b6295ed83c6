// Reduction by box averages, row by row, as the fingerprint and the reading images use it.
#include "platform/box_reduction.hpp"

#include <array>

#include <gtest/gtest.h>

namespace varnelt {
namespace {

TEST(BoxReduction, averagesCellsAndFitsTheLongerSide) {
    const std::pair<std::array<std::uint32_t, 3>, std::pair<std::uint32_t, std::uint32_t>> fits[] = {
        {{6000, 4000, 2400}, {2400, 1600}},
        {{4000, 6000, 2400}, {1600, 2400}},
        {{1000, 800, 2400}, {1000, 800}},
        {{5000, 1, 100}, {100, 1}},
        {{3, 3, 2}, {2, 2}},
    };
    for (const auto& [in, out] : fits) EXPECT_EQ(BoxReduction::fitting(in[0], in[1], in[2]), out) << in[0];

    // 4 x 2 grey pixels into 2 x 1: each cell the rounded mean of a 2 x 2 block.
    BoxReduction reduction(4, 2, 2, 1, 1);
    const std::uint8_t rows[2][4] = {{0, 1, 200, 200}, {0, 0, 100, 101}};
    for (const auto* row : rows) reduction.addRow(row);
    EXPECT_EQ(reduction.take(), (std::vector<std::uint8_t>{0, 150}));
}

}  // namespace
}  // namespace varnelt

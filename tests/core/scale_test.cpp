/*
 * Compares the functions that size and place a source picture in a target area with worked
 * examples. Divisions round down, products too big for 32 bits are capped, and a side does not
 * fall below one pixel. Space left over is halved to centre the picture, and a fit with a zero
 * side gives one pixel at the corner.
 */
#include "core/scale.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tovrel::scale {
namespace {

struct FitCase {
    std::uint32_t source_w, source_h, target_w, target_h;
    Placement expected;
};

TEST(AspectFit, Examples) {
    // In the first row full width would need a height of 746, over 720, so the height limits: 720
    // × 288 / 224 = 925, and (960 - 925) / 2 = 17.
    const std::vector<FitCase> cases{
        {288, 224, 960, 720, {17, 0, 925, 720}},
        {384, 264, 960, 720, {0, 30, 960, 660}},
        {288, 224, 1920, 1080, {266, 0, 1388, 1080}},
        {288, 224, 576, 448, {0, 0, 576, 448}},  // equal ratios: width-limited
        {0, 224, 960, 720, {0, 0, 1, 1}},
        {288, 0, 960, 720, {0, 0, 1, 1}},
        {288, 224, 0, 720, {0, 0, 1, 1}},
        {288, 224, 960, 0, {0, 0, 1, 1}},
        // Very flat targets still give a picture at least one pixel high.
        {288, 224, 1, 1000, {0, 499, 1, 1}},
        {1000, 1, 5, 1, {0, 0, 5, 1}},
        // target_w × source_h = 2^32 is capped to 2^32 - 1, which equals
        // target_h × source_w: equal ratios, so width-limited.
        {65535, 65536, 65536, 65537, {0, 0, 65536, 65537}},
        // target_h × source_w overflows 32 bits: never height-limited.
        {4000000000u, 1, 3, 4000000000u, {0, 1999999999u, 3, 1}},
    };
    for (const FitCase& c : cases) {
        EXPECT_EQ(aspect_fit(c.source_w, c.source_h, c.target_w, c.target_h), c.expected)
            << c.source_w << "x" << c.source_h << " in " << c.target_w << "x" << c.target_h;
    }
}

TEST(PercentSize, MenuSizesForBothFrames) {
    const std::vector<std::pair<std::uint32_t, Size>> spectrum{
        {125, {360, 280}}, {150, {432, 336}}, {175, {504, 392}}, {200, {576, 448}}};
    for (const auto& [percent, size] : spectrum) {
        EXPECT_EQ(percent_size(288, 224, percent), size) << percent;
    }
    const std::vector<std::pair<std::uint32_t, Size>> c64{
        {125, {480, 330}}, {150, {576, 396}}, {175, {672, 462}}, {200, {768, 528}}};
    for (const auto& [percent, size] : c64) {
        EXPECT_EQ(percent_size(384, 264, percent), size) << percent;
    }
}

TEST(PercentSize, ZeroAndOverflow) {
    EXPECT_EQ(percent_size(288, 224, 0), (Size{1, 1}));
    // 100000 × 100000 is capped at 4294967295 before the division by 100, which leaves 42949672.
    // The height, 1 × 100000 / 100, stays exact.
    EXPECT_EQ(percent_size(100000, 1, 100000), (Size{42949672, 1000}));
}

TEST(IntegerFit, LargestWholeMultipleCentred) {
    // The multiple is the smaller of the two whole quotients: 575 / 288 = 1 and 900 / 224 = 4 give
    // 1×. Where even 1× is too big the offset is held at 0, as target minus source would be
    // negative.
    const struct {
        std::uint32_t sw, sh, tw, th;
        Placement expected;
    } cases[] = {
        {288, 224, 960, 720, {48, 24, 864, 672}},    // 3×: the height limits
        {384, 264, 960, 720, {96, 96, 768, 528}},    // 2×
        {288, 224, 1152, 896, {0, 0, 1152, 896}},    // exactly 4×
        {288, 224, 575, 900, {143, 338, 288, 224}},  // 1×: the width limits
        {288, 224, 100, 100, {0, 0, 288, 224}},      // too small: 1× from the corner
        {0, 224, 100, 100, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(integer_fit(c.sw, c.sh, c.tw, c.th), c.expected) << c.tw << "x" << c.th;
    }
}

TEST(PlacePercent, CentresOrFallsBackToFit) {
    EXPECT_EQ(place_percent(288, 224, 1000, 800, 200), (Placement{212, 176, 576, 448}));
    // 200% would be 768 × 528, too big for 600 × 500, so the aspect fit takes over: 600 × 264 /
    // 384 = 412, and (500 - 412) / 2 = 44.
    EXPECT_EQ(place_percent(384, 264, 600, 500, 200), (Placement{0, 44, 600, 412}));
    EXPECT_EQ(place_percent(288, 224, 1000, 800, 0), (Placement{499, 399, 1, 1}));
    EXPECT_EQ(place_percent(288, 224, 0, 0, 200), (Placement{0, 0, 1, 1}));
    // Exactly fitting is not a fallback.
    EXPECT_EQ(place_percent(288, 224, 576, 448, 200), (Placement{0, 0, 576, 448}));
}

}  // namespace
}  // namespace tovrel::scale

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/c64/machine.hpp"
#include "core/c64/mem.hpp"
#include "core/c64/sprites.hpp"

namespace tovrel::c64::sprites {
namespace {

constexpr std::uint8_t BACK = 6;
constexpr std::uint16_t DATA = 0x0340;  // pointer 13 in bank 0

// Sprite n enabled at (x, y), colour `colour`, solid data at DATA, screen at 0x0400.
std::unique_ptr<machine::Machine> with_sprite(unsigned n, int x, int y, std::uint8_t colour = 1) {
    auto m = std::make_unique<machine::Machine>();
    auto& map = m->map;
    map.vic[0x18] = 0x14;
    for (int i = 0; i < SPRITE_BYTES; ++i) {
        map.ram[DATA + i] = 0xFF;
    }
    map.ram[0x07F8 + n] = DATA / 64;
    map.vic[2 * n] = static_cast<std::uint8_t>(x);
    map.vic[0x10] = static_cast<std::uint8_t>(x > 255 ? 1u << n : 0);
    map.vic[2 * n + 1] = static_cast<std::uint8_t>(y);
    map.vic[0x27 + n] = colour;
    map.vic[0x15] |= static_cast<std::uint8_t>(1u << n);
    return m;
}

std::vector<std::uint8_t> painted(const mem::Map& map) {
    std::vector<std::uint8_t> picture(PICTURE_WIDTH * PICTURE_HEIGHT, BACK);
    paint(map, picture);
    return picture;
}

int covered(const std::vector<std::uint8_t>& picture) {
    int count = 0;
    for (std::uint8_t p : picture) {
        count += p != BACK;
    }
    return count;
}

TEST(C64Sprites, CaptureReadsRegistersAndPointer) {
    auto m = with_sprite(3, 300, 77, 0x1D);
    auto& map = m->map;
    map.vic[0x25] = 0xF4;
    map.vic[0x26] = 0x35;
    map.vic[0x1C] = 0x08;
    map.vic[0x1D] = 0x08;
    map.vic[0x17] = 0x00;
    map.cia2.ddra = 0x03;
    map.cia2.pra = 0x02;             // bank 0x4000: screen 0x4400
    map.ram[0x4400 + 0x3FB] = 0xFF;  // pointer 255 -> 0x4000 + 0x3FC0
    const SpriteDraw draw = capture(map, 3);
    EXPECT_EQ(draw.x_pos, 300);
    EXPECT_EQ(draw.y_pos, 77);
    EXPECT_EQ(draw.data_address, 0x7FC0);
    EXPECT_EQ(draw.colour, 0x0D);
    EXPECT_EQ(draw.multicolour_0, 4);
    EXPECT_EQ(draw.multicolour_1, 5);
    EXPECT_TRUE(draw.multicolour);
    EXPECT_TRUE(draw.expand_x);
    EXPECT_FALSE(draw.expand_y);
}

struct PlaceCase {
    const char* name;
    int x, y;
    bool expand_x, expand_y;
    int first_column, columns, first_row, rows;  // visible rectangle in the picture
};

TEST(C64Sprites, PlacementAndClipping) {
    const PlaceCase cases[] = {
        {"top-left of the window", 24, 50, false, false, 0, 24, 0, 21},
        {"x 0 clips all 24 columns", 0, 50, false, false, 0, 0, 0, 0},
        {"x 10 shows 10 columns", 10, 50, false, false, 0, 10, 0, 21},
        {"x 344 expanded is right of the window", 344, 100, true, false, 0, 0, 0, 0},
        {"x 320 expanded shows 24 columns", 320, 100, true, false, 296, 24, 50, 21},
        {"y 229 expanded is clipped at 199", 100, 229, false, true, 76, 24, 179, 21},
        {"doubled both ways", 24, 50, true, true, 0, 48, 0, 42},
    };
    for (const PlaceCase& c : cases) {
        auto m = with_sprite(0, c.x, c.y);
        m->map.vic[0x1D] = c.expand_x ? 1 : 0;
        m->map.vic[0x17] = c.expand_y ? 1 : 0;
        const auto picture = painted(m->map);
        EXPECT_EQ(covered(picture), c.columns * c.rows) << c.name;
        if (c.columns > 0) {
            EXPECT_EQ(picture[c.first_row * 320 + c.first_column], 1) << c.name;
            const int last = (c.first_row + c.rows - 1) * 320 + c.first_column + c.columns - 1;
            EXPECT_EQ(picture[last], 1) << c.name;
        }
    }
}

TEST(C64Sprites, HiresBitsAndMulticolourPairs) {
    auto m = with_sprite(0, 24, 50, 2);
    auto& map = m->map;
    map.ram[DATA] = 0xA0;  // hires: pixels 0 and 2
    map.ram[DATA + 1] = 0x00;
    map.ram[DATA + 2] = 0x01;  // pixel 23
    auto picture = painted(map);
    const std::uint8_t hires[] = {2, BACK, 2, BACK};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(picture[x], hires[x]) << x;
    }
    EXPECT_EQ(picture[22], BACK);
    EXPECT_EQ(picture[23], 2);

    map.vic[0x1C] = 0x01;
    map.vic[0x25] = 4;
    map.vic[0x26] = 5;
    map.ram[DATA] = 0x6C;  // 01 10 11 00
    picture = painted(map);
    const std::uint8_t pairs[] = {4, 4, 2, 2, 5, 5, BACK, BACK};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(picture[x], pairs[x]) << x;
    }
    map.vic[0x1D] = 0x01;  // expanded: four pixels a pair
    picture = painted(map);
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(picture[x], pairs[x / 2]) << x;
    }
}

// Runs the raster from its current line to line `to` (0-311), calling the
// per-line latch as the machine does.
void raster_to(machine::Machine& m, std::uint16_t to) {
    while (m.map.raster != to) {
        m.retire(machine::LINE_CYCLES);
    }
}

TEST(C64Sprites, MovedSpriteIsCapturedTwiceAndDisabledOneNot) {
    auto m = with_sprite(0, 100, 100);
    auto& map = m->map;
    map.raster = 1;
    raster_to(*m, 120);
    map.vic[1] = 150;  // moved after its line: drawn again lower
    raster_to(*m, 200);
    ASSERT_EQ(map.sprite_draws.size(), 2u);
    EXPECT_EQ(map.sprite_draws[0].y_pos, 100);
    EXPECT_EQ(map.sprite_draws[1].y_pos, 150);
    EXPECT_EQ(covered(painted(map)), 2 * 24 * 21);

    raster_to(*m, 1);  // a new frame: the list starts again
    EXPECT_TRUE(map.sprite_draws.empty());
    map.vic[0x15] = 0;  // disabled before its line
    raster_to(*m, 200);
    EXPECT_TRUE(map.sprite_draws.empty());
}

TEST(C64Sprites, PointerZeroAndLinesAbove255AreNotCaptured) {
    auto m = with_sprite(0, 100, 44);
    m->map.ram[0x07F8] = 0;
    m->map.raster = 44;
    latch_line(m->map);
    EXPECT_TRUE(m->map.sprite_draws.empty());
    m->map.ram[0x07F8] = DATA / 64;
    m->map.raster = 300;  // low byte 44, but a Y register cannot reach it
    latch_line(m->map);
    EXPECT_TRUE(m->map.sprite_draws.empty());
    m->map.raster = 44;
    latch_line(m->map);
    EXPECT_EQ(m->map.sprite_draws.size(), 1u);
}

TEST(C64Sprites, EarlierCaptureIsOnTop) {
    auto m = with_sprite(0, 100, 100, 2);
    auto second = with_sprite(1, 110, 100, 3);
    auto& map = m->map;
    map.ram[0x07F9] = DATA / 64;
    map.vic[2] = second->map.vic[2];
    map.vic[3] = 100;
    map.vic[0x28] = 3;
    map.vic[0x15] = 0x03;
    map.raster = 100;
    latch_line(map);
    ASSERT_EQ(map.sprite_draws.size(), 2u);
    const auto picture = painted(map);
    EXPECT_EQ(picture[50 * 320 + 76 + 15], 2);  // overlap: sprite 0, captured first
    EXPECT_EQ(picture[50 * 320 + 76 + 30], 3);
}

TEST(C64Sprites, WithoutRecordsTheRegistersDrawSpriteZeroOnTop) {
    auto m = with_sprite(0, 100, 100, 2);
    auto& map = m->map;
    map.ram[0x07F9] = 0;  // pointer 0 still draws from the registers: data at 0x0000
    for (int i = 0; i < 3; ++i) {
        map.ram[i] = 0xFF;  // row 0 of sprite 1
    }
    map.vic[2] = 110;
    map.vic[3] = 100;
    map.vic[0x28] = 3;
    map.vic[0x15] = 0x03;
    const auto picture = painted(map);
    EXPECT_EQ(picture[50 * 320 + 86], 2);  // both: sprite 0 on top
    EXPECT_EQ(picture[50 * 320 + 99], 2);
    EXPECT_EQ(picture[50 * 320 + 100], 3);  // sprite 1 alone
    EXPECT_EQ(picture[51 * 320 + 100], BACK);
}

// The picture is painted wherever the frame's cycles ran out.
TEST(C64Sprites, PaintLineDecidesWhatWasCaptured) {
    auto m = with_sprite(0, 100, 30, 2);
    auto& map = m->map;
    map.ram[0x07F9] = DATA / 64;
    map.vic[2] = 200;
    map.vic[3] = 100;
    map.vic[0x28] = 3;
    map.vic[0x15] = 0x03;
    map.raster = 300;
    raster_to(*m, 40);
    ASSERT_EQ(map.sprite_draws.size(), 1u);
    auto picture = painted(map);
    EXPECT_EQ(covered(picture), 24);  // Y 30: only its last row is below line 50
    EXPECT_EQ(picture[176], BACK);    // sprite 1 (X 200 -> column 176) not drawn

    raster_to(*m, 10);  // the next pass, before either line
    ASSERT_TRUE(map.sprite_draws.empty());
    picture = painted(map);
    EXPECT_EQ(picture[50 * 320 + 176], 3);
    EXPECT_EQ(picture[76], 2);
}

}  // namespace
}  // namespace tovrel::c64::sprites

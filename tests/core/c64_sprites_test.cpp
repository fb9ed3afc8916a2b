#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/c64/machine.hpp"
#include "core/c64/board.hpp"
#include "core/c64/paint.hpp"
#include "core/c64/vic/sprites.hpp"

namespace tovrel::c64::sprites {
namespace {

constexpr std::uint8_t BACK = 6;
constexpr std::uint16_t DATA = 0x0340;  // pointer 13 in bank 0

// Sprite n enabled at (x, y), colour `colour`, solid data at DATA, an empty
// text screen at 0x0400 on background BACK.
std::unique_ptr<machine::Machine> with_sprite(unsigned n, int x, int y, std::uint8_t colour = 1) {
    auto m = std::make_unique<machine::Machine>();
    auto& map = m->board;
    map.ram.fill(0);  // nothing but the sprite's data and pointer
    map.vic[0x11] = 0x1B;
    map.vic[0x16] = 0x08;
    map.vic[0x18] = 0x14;
    map.vic[0x21] = BACK;
    for (int i = 0; i < 63; ++i) {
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

// The display window of a still frame (the text screen shows nothing).
std::vector<std::uint8_t> painted(const board::Board& map) {
    return paint::picture(map);
}

int covered(const std::vector<std::uint8_t>& picture) {
    int count = 0;
    for (std::uint8_t p : picture) {
        count += p != BACK;
    }
    return count;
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
        m->board.vic[0x1D] = c.expand_x ? 1 : 0;
        m->board.vic[0x17] = c.expand_y ? 1 : 0;
        const auto picture = painted(m->board);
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
    auto& map = m->board;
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

// Runs the VIC alone until the raster reaches line `to` (0-311).
void raster_to(board::Board& map, std::uint16_t to) {
    do {
        vic::clock(map, map.vic_memory());
    } while (map.beam.line != to || map.beam.cycle != 1);
}

TEST(C64Sprites, BankAndPointerChooseTheData) {
    auto m = with_sprite(3, 24, 50, 13);
    auto& map = m->board;
    map.cia2.ddra = 0x03;
    map.cia2.pra = 0x02;             // bank 0x4000: screen 0x4400
    map.ram[0x4400 + 0x3FB] = 0xFF;  // pointer 255 -> 0x4000 + 0x3FC0
    map.ram[0x7FC0] = 0x80;
    const auto picture = painted(map);
    EXPECT_EQ(picture[0], 13);
    EXPECT_EQ(picture[1], BACK);
    EXPECT_EQ(covered(picture), 1);
}

// The chip compares Y with the raster line's low byte: a sprite moved
// after its last row is read starts again on its new line, and a frame
// later the first position shows again.
TEST(C64Sprites, MovedSpriteIsDrawnTwice) {
    auto m = with_sprite(0, 100, 100);
    auto& map = m->board;
    raster_to(map, 19);  // the view's first line: from here the beam draws it
    raster_to(map, 125);
    map.vic[1] = 150;
    raster_to(map, 0);
    const auto at = [&](int x, int y) { return map.pixels[(y + 32) * 384 + x + 32]; };
    int drawn = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            drawn += at(x, y) == 1;
        }
    }
    EXPECT_EQ(drawn, 2 * 24 * 21);
    EXPECT_EQ(at(76, 50), 1);   // Y 100: line 101, row 50
    EXPECT_EQ(at(76, 100), 1);  // Y 150
    map.vic[0x15] = 0;          // disabled before its line: not drawn
    raster_to(map, 0);
    EXPECT_EQ(at(76, 100), BACK);
}

TEST(C64Sprites, LowerNumberIsOnTop) {
    auto m = with_sprite(0, 100, 100, 2);
    auto& map = m->board;
    map.ram[0x07F9] = DATA / 64;
    map.vic[2] = 110;
    map.vic[3] = 100;
    map.vic[0x28] = 3;
    map.vic[0x15] = 0x03;
    const auto picture = painted(map);
    EXPECT_EQ(picture[50 * 320 + 76 + 15], 2);  // both: sprite 0 on top
    EXPECT_EQ(picture[50 * 320 + 76 + 30], 3);  // sprite 1 alone
    EXPECT_EQ(picture[71 * 320 + 76], BACK);
}

}  // namespace
}  // namespace tovrel::c64::sprites

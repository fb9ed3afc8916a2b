/*
 * Checks the colour indexes painted from a board's registers, RAM and ROM. A table of small setups
 * each changes a fresh text-mode machine and samples a few pixels of picture(), the 320 by 200
 * display area. A further test covers frame(), which sets that area at column 32, row 32 of a 384
 * by 264 image with the border around it. The remaining tests paint a booted ROM set, with or
 * without a program, and compare against glyph bytes, fixed colours or a copy with its sprites
 * off.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/c64/paint.hpp"
#include "tests/core/c64_rom_set.hpp"

namespace tovrel::c64::paint {
namespace {

struct Pixel {
    int x, y;
    std::uint8_t index;
};

// setup is a plain function pointer, so the lambdas in the table cannot capture; a case works only
// through the board it is given.
struct PaintCase {
    const char* name;
    void (*setup)(board::Board&);
    std::vector<Pixel> pixels;
};

// The VIC as the KERNAL sets it up: 25 rows of 40 columns of text at
// 0x0400, ROM glyphs, border 14, background 6; cell 0 shows code 1 in colour 2.
std::unique_ptr<machine::Machine> text_machine() {
    auto m = std::make_unique<machine::Machine>();
    m->board.ram.fill(0);  // a cleared screen and bitmap
    // The high nibble 1 puts the screen at 0x0400; bits 1 to 3 hold 2, so glyphs come from 2 *
    // 0x0800 = 0x1000, where bank 0 sees the character ROM.
    m->board.vic[0x18] = 0x14;
    m->board.vic[0x20] = 0x0E;
    m->board.vic[0x21] = 0x06;
    m->board.vic[0x11] = 0x1B;
    m->board.vic[0x16] = 0x08;
    m->board.ram[0x0400] = 1;
    m->board.colour_ram[0] = 2;
    return m;
}

const PaintCase CASES[] = {
    {"rom glyphs at offset 0",
     [](board::Board& map) {
         map.char_rom[8] = 0x81;
         // A decoy in the other half of the ROM: taken from here, row 0 would be solid and pixel 1
         // would show 2, not 6.
         map.char_rom[0x808] = 0xFF;
     },
     {{0, 0, 2}, {1, 0, 6}, {7, 0, 2}, {8, 0, 6}, {0, 1, 6}}},
    {"register 0x18 = 0x16 takes the second 2 KB",
     [](board::Board& map) {
         map.vic[0x18] = 0x16;
         map.char_rom[8] = 0xFF;
         map.char_rom[0x808] = 0x80;
     },
     {{0, 0, 2}, {1, 0, 6}}},
    {"bank 0x4000 reads glyphs from RAM at 0x5000",
     [](board::Board& map) {
         // The bank lines must be outputs for pra to select. The bank is 3 minus the low two bits:
         // 3 - 2 = 1, base 0x4000, and the screen moves along to 0x4400.
         map.cia2.ddra = 0x03;
         map.cia2.pra = 0x02;
         map.ram[0x4400] = 1;
         map.ram[0x5008] = 0xC0;
         map.char_rom[8] = 0xFF;
     },
     {{0, 0, 2}, {1, 0, 2}, {2, 0, 6}}},
    {"bank 0x8000 sees the ROM",
     [](board::Board& map) {
         map.cia2.ddra = 0x03;
         map.cia2.pra = 0x01;
         map.ram[0x8400] = 1;
         map.ram[0x9008] = 0xFF;
         map.char_rom[8] = 0x80;
     },
     {{0, 0, 2}, {1, 0, 6}}},
    {"character base 0x2000 is RAM in bank 0",
     [](board::Board& map) {
         map.vic[0x18] = 0x18;
         map.ram[0x2008 + 3] = 0x01;
         map.char_rom[8 + 3] = 0xFF;
     },
     {{7, 3, 2}, {6, 3, 6}}},
    {"glyph rows and cells land in place",
     [](board::Board& map) {
         // Cell 42 starts at pixel 16,8, so glyph row 3 lands on y 11. Cell 999 is 24 * 40 + 39,
         // which starts at 312,192 and gives y 195.
         map.ram[0x0400 + 42] = 1;  // row 1, column 2
         map.colour_ram[42] = 9;
         map.char_rom[8 + 3] = 0x80;
         map.ram[0x0400 + 999] = 1;
         map.colour_ram[999] = 3;
     },
     {{16, 11, 9}, {17, 11, 6}, {312, 195, 3}, {313, 195, 6}}},
    {"blanked screen is all border",
     [](board::Board& map) {
         // 0x1B with bit 4, the display enable, cleared.
         map.vic[0x11] = 0x0B;
         map.char_rom[8] = 0x80;
     },
     {{0, 0, 14}, {1, 0, 14}, {160, 100, 14}}},
    {"extended background with multicolour is invalid: black",
     [](board::Board& map) {
         map.vic[0x16] = 0x18;
         map.vic[0x11] = 0x5B;
         map.char_rom[8] = 0x80;
     },
     {{0, 0, 0}, {1, 0, 0}, {200, 100, 0}}},
    {"hires bitmap",
     [](board::Board& map) {
         map.vic[0x11] = 0x3B;
         map.vic[0x18] = 0x18;
         map.ram[0x0400] = 0x10;
         map.ram[0x2000] = 0x80;
         // Hires bitmaps take both colours from the screen byte, 1 for set bits and 0 for clear
         // ones, so this 5 must not show.
         map.colour_ram[0] = 5;
     },
     {{0, 0, 1}, {1, 0, 0}, {7, 0, 0}, {0, 1, 0}}},
    {"hires bitmap at 0x0000 of bank 0x4000",
     [](board::Board& map) {
         map.cia2.ddra = 0x03;
         map.cia2.pra = 0x02;
         map.vic[0x11] = 0x3B;
         map.vic[0x18] = 0x10;  // screen 0x4400, bitmap 0x4000
         map.ram[0x4400 + 1] = 0x12;
         // Bitmap bytes run cell by cell: 8 + 2 is row 2 of cell 1, and its lowest bit is x 8 + 7
         // = 15.
         map.ram[0x4000 + 8 + 2] = 0x01;
     },
     {{15, 2, 1}, {14, 2, 2}}},
    {"multicolour bitmap",
     [](board::Board& map) {
         map.vic[0x11] = 0x3B;
         map.vic[0x16] = 0x18;
         map.vic[0x18] = 0x18;
         map.ram[0x0400] = 0x25;
         // The bit pairs 00 01 10 11 select the background, the screen byte's high nibble, its low
         // nibble and colour RAM, each two pixels wide.
         map.ram[0x2000] = 0x1B;
         map.colour_ram[0] = 7;
     },
     {{0, 0, 6}, {1, 0, 6}, {2, 0, 2}, {3, 0, 2}, {4, 0, 5}, {5, 0, 5}, {6, 0, 7}, {7, 0, 7}}},
};

TEST(C64Paint, Modes) {
    for (const PaintCase& c : CASES) {
        auto m = text_machine();
        c.setup(m->board);
        const auto indexes = picture(m->board);
        // Guards the indexing below, which would read out of bounds in a shorter picture.
        ASSERT_EQ(indexes.size(), 64000u);
        for (const Pixel& p : c.pixels) {
            EXPECT_EQ(indexes[p.y * 320 + p.x], p.index) << c.name << " at " << p.x << "," << p.y;
        }
    }
}

TEST(C64Paint, FrameHasTheBorderAndTheC64Palette) {
    auto m = text_machine();
    m->board.char_rom[8] = 0x80;
    m->board.vic[0x20] = 0xF3;  // only the low nibble counts
    const auto painted = frame(*m);
    ASSERT_TRUE(painted);
    EXPECT_EQ(painted->width, 384);
    EXPECT_EQ(painted->height, 264);
    EXPECT_EQ(painted->palette_id, 1);
    const auto at = [&](int x, int y) { return painted->index[y * 384 + x]; };
    EXPECT_EQ(at(0, 0), 3);
    // The last border column on the left; 352,231 is the first on the right, beside the display's
    // bottom row.
    EXPECT_EQ(at(31, 32), 3);
    EXPECT_EQ(at(352, 231), 3);
    EXPECT_EQ(at(32, 32), 2);
    EXPECT_EQ(at(33, 32), 6);
    EXPECT_EQ(painted->luma[32 * 384 + 32], 1);
}

// The booted test ROM set, painted.

TEST(C64Paint, ReadyTextFromTheCharacterRom) {
    auto m = test::boot();
    const auto indexes = picture(m->board);
    const std::string ready = test::screen_codes("READY.");
    for (int cell = 0; cell < 6; ++cell) {
        const auto code = static_cast<std::uint8_t>(ready[cell]);
        for (int r = 0; r < 8; ++r) {
            const std::uint8_t glyph = m->board.char_rom[code * 8 + r];
            for (int k = 0; k < 8; ++k) {
                const std::uint8_t expected = (glyph & (0x80 >> k)) ? 14 : 6;
                ASSERT_EQ(indexes[r * 320 + cell * 8 + k], expected) << cell << " " << r;
            }
        }
    }
    EXPECT_EQ(frame(*m)->index[0], 14);
}

TEST(C64Paint, HiresProgram) {
    auto m = test::boot_with("hires.bin", 5);
    const auto indexes = picture(m->board);
    const Pixel pixels[] = {{0, 0, 1},  {1, 0, 0},  {7, 0, 0}, {8, 0, 2},    {11, 0, 2},
                            {12, 0, 5}, {15, 0, 5}, {8, 1, 5}, {319, 199, 0}};
    for (const Pixel& p : pixels) {
        EXPECT_EQ(indexes[p.y * 320 + p.x], p.index) << p.x << "," << p.y;
    }
}

TEST(C64Paint, MulticolourProgram) {
    auto m = test::boot_with("multicolour.bin", 5);
    const auto indexes = picture(m->board);
    const std::uint8_t row[] = {6, 6, 2, 2, 5, 5, 7, 7};
    // Column 312 starts the last cell of a row, so the three lines check that the pattern reaches
    // the right edge from top to bottom.
    for (int y : {0, 100, 199}) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(indexes[y * 320 + 312 + x], row[x]) << x << "," << y;
        }
    }
}

TEST(C64Paint, MultiplexedSpriteIsDrawnTwice) {
    auto m = test::boot_with("multiplex.bin", 3);
    const auto beam = frame(*m);
    ASSERT_TRUE(beam);
    std::vector<std::uint8_t> with_sprites(320 * 200);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            with_sprites[y * 320 + x] = beam->index[(y + 32) * 384 + x + 32];
        }
    }
    // The sprites are switched off in a copy, which leaves the booted machine's registers as they
    // were.
    auto bare = *m;
    bare.board.vic[0x15] = 0;
    const auto without = picture(bare.board);
    // X 100 -> column 76; Y 60 -> row 10 and Y 150 -> row 100; 24 x 21 each,
    // white over the text; everything else untouched.
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            // The upper bounds are exclusive: the last covered column is 99, the last rows 30 and
            // 120.
            const bool covered =
                x >= 76 && x < 100 && ((y >= 10 && y < 31) || (y >= 100 && y < 121));
            const int i = y * 320 + x;
            ASSERT_EQ(with_sprites[i], covered ? 1 : without[i]) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace tovrel::c64::paint

// The VIC-II's sprites and bad lines as programs see them: priority and
// collisions with their interrupt, and the cycles the chip takes from the CPU.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/c64/vic/chip.hpp"
#include "tests/core/c64_rom_set.hpp"

namespace tovrel::c64::vic {
namespace {

// Where a fixture keeps its table of `size` bytes: at the end of its image,
// loaded at 0xC000.
std::size_t table_at(const std::string& prg, std::size_t size) {
    return 0xC000 + test::fixture(prg).size() - 2 - size;
}

// tests/fixtures/vic_collide.s: the interrupts of each of 8 frames, then a
// row of what its handler read in each of the first 4.
constexpr std::size_t ROWS = 4;
// Reading the collision registers clears them, so each frame's collisions
// raise the interrupt again: once a frame, as they all come before the
// handler reads. Then the handler leaves them set: the next frame's
// collisions find them clear and raise it once more, the frames after that
// find them set and raise nothing.
constexpr std::uint8_t COUNTS[] = {1, 1, 1, 1, 1, 0, 0, 0};
constexpr std::size_t FRAMES = std::size(COUNTS);

struct Register {
    const char* name;
    std::uint8_t expected;
};

// Each row as the handler read it, after the sprites' lines: register 0x19
// with both collision sources and bit 7 (the raster compare is on line 511,
// never reached, so bit 0 stays clear; bits 3-6 read 1); sprites 0 and 1 met
// each other; sprites 2 and 3 met the foreground, 2 though it is behind it;
// read again, both collision registers are clear.
const Register ROW[] = {
    {"0x19", 0xF6},
    {"0x1E", 0x03},
    {"0x1F", 0x0C},
    {"0x1E read again", 0x00},
    {"0x1F read again", 0x00},
};

TEST(C64VicSprites, CollisionsRaiseTheirInterruptWhenARegisterLeavesZero) {
    const std::string prg = "vic_collide.bin";
    auto m = test::boot_with(prg, FRAMES + 4);
    const auto& ram = m->map.ram;
    const std::size_t counts = table_at(prg, FRAMES + ROWS * std::size(ROW));
    for (std::size_t frame = 0; frame < FRAMES; ++frame) {
        EXPECT_EQ(ram[counts + frame], COUNTS[frame]) << "frame " << frame;
    }
    const std::size_t rows = counts + FRAMES;
    for (std::size_t row = 0; row < ROWS; ++row) {
        for (std::size_t i = 0; i < std::size(ROW); ++i) {
            EXPECT_EQ(ram[rows + row * std::size(ROW) + i], ROW[i].expected)
                << "row " << row << ", " << ROW[i].name;
        }
    }
}

struct Pixel {
    const char* name;
    int x, line;  // X coordinate, raster line
    std::uint8_t colour;
};

// The picture of a whole frame. Glyph 1 (colour 7) has its left four pixels
// set; the background is 6. Sprites 0-3 (colours 2, 5, 8, 4) cover lines
// 91-111: sprite 2 behind the foreground at X 104, sprite 3 in front at
// X 184, sprites 0 and 1 at X 220 and 232 over the background.
const Pixel PICTURE[] = {
    {"sprite 2 behind a set pixel", 104, 95, 7},
    {"sprite 2 in front of a clear pixel", 108, 95, 8},
    {"sprite 3 in front of a set pixel", 184, 95, 4},
    {"sprite 3 in front of a clear pixel", 188, 95, 4},
    {"sprite 0 alone", 222, 95, 2},
    {"sprite 0 over sprite 1", 236, 95, 2},
    {"sprite 1 alone", 250, 95, 5},
    {"glyph below sprite 2: set", 104, 113, 7},
    {"glyph below sprite 2: clear", 108, 113, 6},
    {"above the sprites", 236, 90, 6},
};

TEST(C64VicSprites, PriorityAgainstTheForegroundAndEachOther) {
    auto m = test::boot_with("vic_collide.bin", FRAMES + 4);
    const auto& pixels = m->map.pixels;
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(VIEW_WIDTH) * VIEW_HEIGHT);
    for (const Pixel& p : PICTURE) {
        // View column 32 is X 24; view row 0 is raster line 19.
        const std::size_t at = (p.line - VIEW_TOP_LINE) * VIEW_WIDTH + (p.x + 8);
        EXPECT_EQ(pixels[at] & 15, p.colour) << p.name;
    }
}

// tests/fixtures/vic_badline.s: six timer counts, low byte first, each of
// a run of 1700 cycles of code that lasts about 30 lines.
enum Measure { NOPS, INCS, NOPS_BAD, INCS_BAD, NOPS_BLANKED, NOPS_SPRITE, MEASURES };

struct Stolen {
    const char* name;
    Measure measured;
    Measure plain;  // the same run where the VIC takes nothing
    int fewest, most;
};

// What the chip takes (PAL 6569, 63 cycles a line). On a bad line it holds
// BA low in cycles 12-54: three cycles of warning, then the 40 screen-matrix
// fetches of cycles 15-54, in which it has the bus. The CPU stops at its
// first read while BA is low; writes go on. NOPs only read: each of the
// four bad lines takes all 43 cycles. INC zp writes in its last two cycles:
// when BA falls on its first write the CPU goes on for two cycles (41 taken),
// on its second for one (42), else 43. Between two bad lines' cycle 12 pass
// 504 cycles, of which the CPU runs 461, 462 or 463: the INC cycle that
// meets BA moves on by one (after 43) or comes back to INC's second cycle
// (after 41 or 42), so whatever the start, BA falls on a write once or twice
// in four bad lines, which take 168 (41+43+43+41) to 170 (43+43+43+41).
// With the display blanked on line 0x30 no line of the frame is a bad line.
// Sprite 0 (Y 0xF9) reads its pointer and data in cycles 58-59 of lines
// 0xF9-0x10D, 21 rows, BA low from cycle 55, the cycle its DMA starts in:
// the NOPs lose cycles 55-59 of each line, 21 x 5.
const Stolen STOLEN[] = {
    {"INC zp takes as long as the NOPs", INCS, NOPS, 0, 0},
    {"NOPs across four bad lines", NOPS_BAD, NOPS, 4 * 43, 4 * 43},
    {"INC zp across four bad lines", INCS_BAD, INCS, 168, 170},
    {"NOPs with the display blanked", NOPS_BLANKED, NOPS, 0, 0},
    {"NOPs beside sprite 0's 21 rows", NOPS_SPRITE, NOPS, 21 * 5, 21 * 5},
};

TEST(C64VicSprites, BadLinesAndSpritesTakeTheCpusCycles) {
    const std::string prg = "vic_badline.bin";
    auto m = test::boot_with(prg, 16);
    const auto& ram = m->map.ram;
    const std::size_t results = table_at(prg, 2 * MEASURES);
    int cycles[MEASURES];
    for (int i = 0; i < MEASURES; ++i) {
        const auto left = ram[results + 2 * i] | (ram[results + 2 * i + 1] << 8);
        cycles[i] = 0xFFFF - left;
    }
    // The run and the few instructions between the timer's start and stop.
    EXPECT_GT(cycles[NOPS], 1700);
    EXPECT_LT(cycles[NOPS], 1750);
    for (const Stolen& s : STOLEN) {
        const int taken = cycles[s.measured] - cycles[s.plain];
        EXPECT_GE(taken, s.fewest) << s.name;
        EXPECT_LE(taken, s.most) << s.name;
    }
}

}  // namespace
}  // namespace tovrel::c64::vic

// The VIC-II drawing as the beam runs: small programs (tests/fixtures/vic_*.s)
// on the test ROM set, checked on the view the beam drew. View row r is
// raster line r + 19; view column 32 is X 24, the 40 columns' first pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/c64/machine.hpp"
#include "core/c64/vic/chip.hpp"
#include "tests/core/c64_rom_set.hpp"

namespace tovrel::c64::vic {
namespace {

constexpr int FIRST_LINE = 19;
constexpr std::uint8_t BORDER = 14;
constexpr std::uint8_t BACK = 6;

// Boots, loads the program, lets `setup` change its parameters, and runs
// `frames` frames.
template <class Setup>
std::unique_ptr<machine::Machine> run(const std::string& prg, int frames, Setup setup) {
    auto m = test::boot();
    EXPECT_TRUE(m->load_prg(test::fixture(prg))) << prg;
    setup(m->map);
    test::run_frames(*m, frames);
    return m;
}

std::unique_ptr<machine::Machine> run(const std::string& prg, int frames) {
    return run(prg, frames, [](board::Board&) {});
}

// The colour at view column x of raster line `line`.
std::uint8_t at(const board::Board& map, int x, int line) {
    return map.pixels[static_cast<std::size_t>((line - FIRST_LINE) * VIEW_WIDTH + x)] & 15;
}

std::array<std::uint8_t, 8> eight(const board::Board& map, int x, int line) {
    std::array<std::uint8_t, 8> pixels{};
    for (int k = 0; k < 8; ++k) {
        pixels[k] = at(map, x + k, line);
    }
    return pixels;
}

// vic_modes.s: every cell shows code `code` in colour `colour`; every byte of
// characters and bitmap is $1B (pixels 00 01 10 11); background colours
// 6, 1, 2, 3; border 14.
struct ModeCase {
    const char* name;
    std::uint8_t control_1, control_2, code, colour;
    int line, x;
    std::array<std::uint8_t, 8> pixels;
};

constexpr std::uint16_t CONTROL_1 = 0xC003;
constexpr std::uint16_t CONTROL_2 = 0xC004;
constexpr std::uint16_t CODE = 0xC009;
constexpr std::uint16_t COLOUR = 0xC00A;

TEST(C64Vic, Modes) {
    // clang-format off
    const ModeCase cases[] = {
        {"standard text", 0x1B, 0x08, 0x27, 5, 51, 32, {6, 6, 6, 5, 5, 6, 5, 5}},
        {"multicolour text: three shared colours and the cell's", 0x1B, 0x18, 0x27, 13, 51, 32, {6, 6, 1, 1, 2, 2, 5, 5}},
        {"multicolour text, colour bit 3 clear: hires in colours 0-7", 0x1B, 0x18, 0x27, 7, 51, 32, {6, 6, 6, 7, 7, 6, 7, 7}},
        {"extended background: code bits 6-7 choose 0xD022", 0x5B, 0x08, 0x67, 5, 51, 32, {1, 1, 1, 5, 5, 1, 5, 5}},
        {"extended background: code bits 6-7 choose 0xD024", 0x5B, 0x08, 0xE7, 5, 51, 32, {3, 3, 3, 5, 5, 3, 5, 5}},
        {"hires bitmap: the code's nibbles", 0x3B, 0x08, 0x27, 5, 51, 32, {7, 7, 7, 2, 2, 7, 2, 2}},
        {"multicolour bitmap", 0x3B, 0x18, 0x27, 5, 51, 32, {6, 6, 2, 2, 7, 7, 5, 5}},
        {"invalid: extended background and multicolour text", 0x5B, 0x18, 0x27, 13, 51, 32, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"invalid: extended background and bitmap", 0x7B, 0x08, 0x27, 5, 51, 32, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"invalid: all three", 0x7B, 0x18, 0x27, 5, 51, 32, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"X scroll 1 moves the pixels one right", 0x1B, 0x09, 0x27, 5, 51, 32, {6, 6, 6, 6, 5, 5, 6, 5}},
        {"Y scroll 4: line 51 is idle, the byte at 0x3FFF in black", 0x1C, 0x08, 0x27, 5, 51, 32, {6, 6, 6, 0, 0, 6, 0, 0}},
        {"Y scroll 4: the first row from line 52", 0x1C, 0x08, 0x27, 5, 52, 32, {6, 6, 6, 5, 5, 6, 5, 5}},
        {"display off: border everywhere", 0x0B, 0x08, 0x27, 5, 100, 100, {14, 14, 14, 14, 14, 14, 14, 14}},
        {"38 columns: the border covers X 24-30", 0x1B, 0x00, 0x27, 5, 51, 32, {14, 14, 14, 14, 14, 14, 14, 5}},
        {"24 rows: the border down to line 54", 0x13, 0x08, 0x27, 5, 54, 32, {14, 14, 14, 14, 14, 14, 14, 14}},
        {"24 rows: open from line 55", 0x13, 0x08, 0x27, 5, 55, 32, {6, 6, 6, 5, 5, 6, 5, 5}},
        {"the view's top line is border", 0x1B, 0x08, 0x27, 5, 50, 32, {14, 14, 14, 14, 14, 14, 14, 14}},
        {"the left border ends at X 24", 0x1B, 0x08, 0x27, 5, 51, 24, {14, 14, 14, 14, 14, 14, 14, 14}},
    };
    // clang-format on
    for (const ModeCase& c : cases) {
        auto m = run("vic_modes.bin", 8, [&](board::Board& map) {
            map.ram[CONTROL_1] = c.control_1;
            map.ram[CONTROL_2] = c.control_2;
            map.ram[CODE] = c.code;
            map.ram[COLOUR] = c.colour;
        });
        EXPECT_EQ(eight(m->map, c.x, c.line), c.pixels) << c.name;
    }
}

// vic_split.s: from line 160 (its interrupt, a few cycles into the line) a
// red border, a yellow background and a multicolour bitmap.
TEST(C64Vic, RasterSplit) {
    auto m = run("vic_split.bin", 9);
    const auto& map = m->map;
    const std::array<std::uint8_t, 8> text{6, 6, 6, 5, 5, 6, 5, 5};
    const std::array<std::uint8_t, 8> bitmap{7, 7, 2, 2, 7, 7, 5, 5};
    EXPECT_EQ(eight(map, 32, 158), text);
    EXPECT_EQ(at(map, 0, 158), BORDER);
    EXPECT_EQ(eight(map, 32, 163), bitmap);
    EXPECT_EQ(eight(map, 32 + 8 * 39, 250), bitmap);
    EXPECT_EQ(at(map, 0, 163), 2);
    // The split line itself: grey until the handler's write, red after.
    EXPECT_EQ(at(map, 0, 160), BORDER);
    EXPECT_EQ(at(map, 383, 160), 2);
    EXPECT_EQ(at(map, 0, 282), 2);
    EXPECT_EQ(at(map, 0, 19), BORDER);  // the top again
}

// vic_bar.s writes the border colour in cycle 30 of line 201: the pixels of
// cycle c start at view column 8c - 100.
TEST(C64Vic, StableRasterBar) {
    auto m = run("vic_bar.bin", 3);
    for (int frame = 0; frame < 4; ++frame) {
        const auto& map = m->map;
        EXPECT_EQ(at(map, 383, 200), BORDER) << frame;
        EXPECT_EQ(at(map, 139, 201), BORDER) << frame;
        EXPECT_EQ(at(map, 140, 201), 2) << frame;
        EXPECT_EQ(at(map, 0, 202), 2) << frame;
        EXPECT_EQ(at(map, 383, 202), 2) << frame;
        test::run_frames(*m, 1);
    }
}

// vic_borders.s: side borders opened on lines 150-159, top and bottom ones
// on every line; the window shows the idle byte (0) on the background. A
// sprite at X 100 (column 108), Y 20 shows on lines 21-41 and from 277.
TEST(C64Vic, BordersOpened) {
    auto m = run("vic_borders.bin", 4);
    const auto& map = m->map;
    struct Spot {
        int x, line;
        std::uint8_t colour;
    };
    const Spot spots[] = {
        {360, 149, BORDER}, {360, 150, BACK}, {383, 159, BACK}, {360, 160, BORDER},
        {0, 150, BORDER},   {0, 151, BACK},   {31, 160, BACK},  {0, 161, BORDER},
        {100, 30, BACK},    {100, 260, BACK}, {0, 260, BORDER}, {383, 30, BORDER},
        {100, 282, BACK},   {100, 19, BACK},  {108, 21, 1},     {131, 41, 1},
        {107, 30, BACK},    {132, 30, BACK},  {108, 42, BACK},  {108, 276, BACK},
        {108, 277, 1},      {108, 282, 1},
    };
    for (const Spot& s : spots) {
        EXPECT_EQ(at(map, s.x, s.line), s.colour) << s.x << "," << s.line;
    }
}

// A frame run whole lets the chip fall behind the CPU and catch up, whole
// lines at once; stepping by instructions brings it up after each one. Both
// must give the same pictures, sound and state, frame by frame, for programs
// that split the screen, open the borders, count stolen cycles, multiplex
// and collide sprites and change every mode.
TEST(C64Vic, RunningBehindGivesWhatRunningBesideGives) {
    for (const char* prg :
         {"vic_modes.bin", "vic_split.bin", "vic_bar.bin", "vic_borders.bin", "vic_badline.bin",
          "vic_collide.bin", "multiplex.bin", "hires.bin", "multicolour.bin", "raster_ack.bin",
          "sprites_sound.bin", "run_basic.bin"}) {
        SCOPED_TRACE(prg);
        auto whole = test::boot();
        ASSERT_TRUE(whole->load_prg(test::fixture(prg)));
        auto stepped = std::make_unique<machine::Machine>(*whole);
        for (int frame = 0; frame < 12; ++frame) {
            ASSERT_TRUE(whole->run_frame());
            const std::uint32_t frames = stepped->map.beam.frames;
            for (int steps = 0; stepped->map.beam.frames == frames; ++steps) {
                ASSERT_TRUE(stepped->step());
                ASSERT_LT(steps, 100000);
            }
            stepped->map.run_sid();
            const board::Board& a = whole->map;
            const board::Board& b = stepped->map;
            ASSERT_EQ(a.pixels, b.pixels) << frame;
            ASSERT_EQ(a.ram, b.ram) << frame;
            ASSERT_EQ(a.colour_ram, b.colour_ram) << frame;
            ASSERT_EQ(a.vic, b.vic) << frame;
            ASSERT_EQ(std::memcmp(&a.beam, &b.beam, sizeof a.beam), 0) << frame;
            ASSERT_EQ(a.sid, b.sid) << frame;
            ASSERT_EQ(whole->samples, stepped->samples) << frame;
            ASSERT_EQ(a.cia_lag, b.cia_lag) << frame;
            ASSERT_EQ(whole->cpu.pc, stepped->cpu.pc) << frame;
            ASSERT_EQ(whole->cpu.a, stepped->cpu.a) << frame;
            ASSERT_EQ(whole->cpu.p, stepped->cpu.p) << frame;
        }
    }
}

}  // namespace
}  // namespace tovrel::c64::vic

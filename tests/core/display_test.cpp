/*
 * Pokes bytes into Spectrum memory and checks the picture made from them, then checks the machine
 * code of the built-in program. A picture combines bitmap bytes, one attribute per 8 × 8 cell and
 * a border given either as one colour or as one colour per line. No CPU runs here: the display
 * code reads memory as it stands, and the program is compared byte by byte after loading.
 */
#include "core/spectrum/display.hpp"

#include <gtest/gtest.h>

#include "core/spectrum/program.hpp"

namespace tovrel {
namespace {

// 256 picture pixels plus a border of 16 on each side.
constexpr std::size_t FRAME_WIDTH = 288;

// Takes picture coordinates, so (0, 0) is the first pixel inside the border, at index 16 × 288 +
// 16 = 4624.
std::uint8_t index_at(const frame::Frame& frame, unsigned x, unsigned y) {
    return frame.index[(y + spectrum::display::BORDER_SIZE) * FRAME_WIDTH + x +
                       spectrum::display::BORDER_SIZE];
}

TEST(Display, ScreenOffsetsMapToPixelRows) {
    // One set byte at each offset lights the 8 pixels of that row and column.
    const std::tuple<std::uint16_t, unsigned, unsigned> cases[] = {
        {0x0000, 0, 0},   {0x0100, 1, 0},    {0x0020, 8, 0},  {0x0800, 64, 0},
        {0x1000, 128, 0}, {0x17FF, 191, 31}, {0x07E1, 63, 1}, {0x00E1, 56, 1},
    };
    for (const auto& [offset, row, column] : cases) {
        // Fresh memory for each case, so a byte set for an earlier offset can't light a pixel
        // here.
        spectrum::memory::Memory memory;
        memory.ram48[offset] = 0x80;                          // leftmost pixel only
        memory.ram48[6144 + (row / 8) * 32 + column] = 0x07;  // white ink, black paper
        auto frame = spectrum::display::frame_from(memory, 0);
        ASSERT_TRUE(frame) << to_string(frame.error());
        EXPECT_EQ(index_at(*frame, column * 8, row), 7) << offset;
        EXPECT_EQ(index_at(*frame, column * 8 + 1, row), 0) << offset;
        EXPECT_EQ(frame->luma[(row + 16) * FRAME_WIDTH + column * 8 + 16], 1) << offset;
    }
}

TEST(Display, AttributesBorderAndScreenBank) {
    spectrum::memory::Memory memory;
    memory.paged = true;
    memory.screen_bank = 7;
    auto& bank7 = memory.ram128;
    const std::size_t base = 7 * spectrum::memory::BANK_SIZE;
    bank7[base + 6144] = 0xC7 ^ 0x07 ^ 0x28;  // flash, bright, paper 5, ink 0
    memory.write(0x5800, 0x07);               // bank 5: not shown
    const std::vector<std::uint8_t> border(224, 3);
    auto frame = spectrum::display::frame_with_border(memory, border);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 288);
    EXPECT_EQ(frame->height, 224);
    EXPECT_EQ(frame->palette_id, 0);
    // The bitmap is all zero, so the cell shows its paper. Bank 5's attribute would give 0 here,
    // so 13 also proves that bank 7 was read.
    for (unsigned y = 0; y < 8; ++y) {
        EXPECT_EQ(index_at(*frame, 0, y), 8 + 5) << y;  // bright paper, flash not exchanged
    }
    EXPECT_EQ(index_at(*frame, 8, 0), 0);
    EXPECT_EQ(frame->index[0], 3);
    EXPECT_EQ(frame->index[223 * FRAME_WIDTH + 287], 3);

    // Only the low three bits of the border colour count: 0x0A gives 2.
    auto masked = spectrum::display::frame_from(memory, 0x0A);
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->index[0], 2);
    EXPECT_EQ(masked->index[100 * FRAME_WIDTH], 2);

    const std::vector<std::uint8_t> short_border(223, 0);
    EXPECT_EQ(spectrum::display::frame_with_border(memory, short_border).error(),
              CoreError::border_length(224, 223));
}

TEST(Program, BytesAtStartInBothLayouts) {
    // B = 0 makes DJNZ loop 256 times, and C = 3 repeats that for all 768 attributes. The last
    // jump goes back to the LD A,(HL) after the cell was cleared, so its ink steps through 0-7,
    // one step per HALT.
    const std::uint8_t expected[63] = {
        0x3E, 0x01, 0xD3, 0xFE,                                            // border
        0x21, 0x00, 0x40, 0x06, 0x20, 0x36, 0xFF, 0x23, 0x10, 0xFB,        // line 0x4000
        0x21, 0x00, 0x48, 0x06, 0x20, 0x36, 0xFF, 0x23, 0x10, 0xFB,        // line 0x4800
        0x21, 0x00, 0x50, 0x06, 0x20, 0x36, 0xFF, 0x23, 0x10, 0xFB,        // line 0x5000
        0x21, 0x00, 0x58, 0x3E, 0x47, 0x0E, 0x03, 0x06, 0x00, 0x77, 0x23,  // attributes
        0x10, 0xFC, 0x0D, 0x20, 0xF7, 0x21, 0x00, 0x58, 0x36, 0x00, 0x7E,  // cycling cell
        0x3C, 0xE6, 0x07, 0x77, 0x76, 0x18, 0xF8,
    };
    for (const bool paged : {false, true}) {
        spectrum::memory::Memory memory;
        memory.paged = paged;
        spectrum::program::load(memory);
        // LENGTH also bounds the reads of `expected`, so a longer program needs a longer array.
        for (std::uint16_t i = 0; i < spectrum::program::LENGTH; ++i) {
            EXPECT_EQ(memory.read(spectrum::program::START + i), expected[i]) << paged << " " << i;
        }
        EXPECT_EQ(memory.read(spectrum::program::START + spectrum::program::LENGTH), 0);
    }
}

}  // namespace
}  // namespace tovrel

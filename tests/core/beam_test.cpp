// The picture as the beam draws it: cells drawn with the screen and border
// as they are at the cell's T-state.
#include "core/spectrum/beam.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "core/spectrum/display.hpp"
#include "core/spectrum/machine.hpp"
#include "tests/core/spectrum_clocked.hpp"

namespace tovrel::spectrum::beam {
namespace {

using ula::Timing;
using ula::TIMING_128K;
using ula::TIMING_48K;

constexpr std::uint8_t LIT = 0x10;

// The pixel at a view line and column as the frame shows it: the palette
// index, plus LIT where the bitmap bit is set.
std::uint8_t at(const Picture& beam, std::uint32_t line, std::uint32_t column) {
    frame::Frame frame;
    EXPECT_TRUE(display::frame_from_beam_into(frame, beam));
    const std::size_t i = std::size_t{line} * WIDTH + column;
    return static_cast<std::uint8_t>(frame.index.at(i) | frame.luma.at(i) << 4);
}

// The T-state of a view line's first cell.
std::uint32_t line_start(const Timing& timing, std::uint32_t line) {
    return timing.first_line_tstate + line * timing.line_tstates - 8;
}

// A screen of every bitmap byte and every attribute (BRIGHT and FLASH both ways).
memory::Memory patterned() {
    memory::Memory memory;
    for (std::uint16_t i = 0; i < memory::SCREEN_SIZE; ++i) {
        memory.write(static_cast<std::uint16_t>(0x4000 + i), static_cast<std::uint8_t>(i * 37));
    }
    return memory;
}

TEST(Beam, StaticScreenIsTheComposedFrame) {
    const memory::Memory memory = patterned();
    for (const std::uint8_t phase : {0, 1}) {
        Picture beam;
        // Stops in the left border, the paper, the right border and between lines.
        for (const std::uint32_t t : {10750u, 14400u, 14470u, 14560u, 30000u, 69000u}) {
            draw_until(beam, memory, 3, phase, TIMING_48K, t);
        }
        end_frame(beam, memory, 3, phase);
        frame::Frame drawn;
        ASSERT_TRUE(display::frame_from_beam_into(drawn, beam));
        std::array<std::uint8_t, display::BORDER_LINES> border;
        border.fill(3);
        const auto still = display::frame_with_border(memory, border, phase);
        ASSERT_TRUE(still);
        EXPECT_TRUE(drawn == *still) << "flash phase " << int{phase};
    }
}

TEST(Beam, BorderChangeLandsOnItsCell) {
    const memory::Memory memory;
    const struct {
        const Timing& timing;
        std::uint32_t tstate, line, column;
    } cases[] = {
        {TIMING_48K, line_start(TIMING_48K, 0) + 1, 0, 8},          // the frame's first cell
        {TIMING_48K, line_start(TIMING_48K, 5) + 41, 5, 88},        // top border, mid-line
        {TIMING_48K, line_start(TIMING_48K, 20) + 1, 20, 8},        // a paper line's left border
        {TIMING_48K, line_start(TIMING_48K, 20) + 4, 20, 8},        // at a cell's own T-state
        {TIMING_48K, line_start(TIMING_48K, 100) + 137, 100, 280},  // right border
        {TIMING_48K, line_start(TIMING_48K, 100) + 141, 101, 0},    // after the line's last cell
        {TIMING_48K, line_start(TIMING_48K, 100) + 200, 101, 0},    // out of the view
        {TIMING_128K, line_start(TIMING_128K, 0) + 1, 0, 8},
        {TIMING_128K, line_start(TIMING_128K, 100) + 1, 100, 8},
        {TIMING_128K, line_start(TIMING_128K, 210) + 81, 210, 168},  // bottom border
    };
    for (const auto& c : cases) {
        Picture beam;
        draw_until(beam, memory, 1, 0, c.timing, c.tstate);
        end_frame(beam, memory, 2, 0);
        const std::uint32_t first = c.line * WIDTH + c.column;
        EXPECT_EQ(at(beam, (first - 1) / WIDTH, (first - 1) % WIDTH), 1) << c.tstate;
        EXPECT_EQ(at(beam, (first) / WIDTH, (first) % WIDTH), 2) << c.tstate;
    }
}

TEST(Beam, ScreenWrittenMidFrameShowsFromTheBeam) {
    memory::Memory memory;
    memory.write(0x5800, 0x38);  // paper 7 over column 0 of character row 0
    Picture beam;
    // Pixel row 1 begins (paper cell 0 of view line 17): a new attribute for the rest.
    draw_until(beam, memory, 0, 0, TIMING_48K, line_start(TIMING_48K, 17) + 8);
    memory.write(0x5800, 0x10);  // paper 2
    // Pixel row 2 at its paper column 4: columns 3 and 4 get set bits.
    draw_until(beam, memory, 0, 0, TIMING_48K, line_start(TIMING_48K, 18) + 8 + 16);
    memory.write(static_cast<std::uint16_t>(0x4000 + memory::bitmap_row(2) + 3), 0xFF);
    memory.write(static_cast<std::uint16_t>(0x4000 + memory::bitmap_row(2) + 4), 0xFF);
    end_frame(beam, memory, 0, 0);
    EXPECT_EQ(at(beam, 16, 16), 7);                // pixel row 0: the old colour
    EXPECT_EQ(at(beam, 17, 16), 2);                // pixel row 1, same character row: the new one
    EXPECT_EQ(at(beam, 18, 16 + 3 * 8), 0);        // column 3: drawn before the write
    EXPECT_EQ(at(beam, 18, 16 + 4 * 8), LIT | 0);  // column 4: after it, ink
}

TEST(Beam, ScreenSwitchTakesEffectAtTheBeam) {
    memory::Memory memory;
    memory.paged = true;
    std::fill_n(memory.ram128.begin() + 5 * memory::BANK_SIZE + 6144, 768, 0x08);  // paper 1
    std::fill_n(memory.ram128.begin() + 7 * memory::BANK_SIZE + 6144, 768, 0x20);  // paper 4
    Picture beam;
    draw_until(beam, memory, 0, 0, TIMING_128K, line_start(TIMING_128K, 100));
    memory.screen_bank = 7;
    end_frame(beam, memory, 0, 0);
    EXPECT_EQ(at(beam, 99, 100), 1);
    EXPECT_EQ(at(beam, 100, 100), 4);
    EXPECT_EQ(at(beam, 100, 8), 0);  // the border stays
}

// DI, LD A,2, INC HL (17 T-states), NOPs, OUT (0xFE),A writing 8 T-states
// after its start, JR $: the border turns red at T-state 25 + 4 x NOPs, on
// the 48K a cell (8 pixels) sooner than a paper change at that T-state would
// show, as its ULA does.
TEST(Beam, OutToTheBorderLandsOnItsColumn) {
    const struct {
        bool model_128;
        std::size_t nops;
        std::uint32_t line, column;
    } cases[] = {
        {false, 2970, 5, 80},     // T 11905
        {false, 3800, 20, 0},     // T 15225
        {false, 8314, 100, 272},  // T 33281
        {true, 14661, 210, 168},  // T 58669
        {true, 3800, 20, 0},      // the same T-state on the 128K: the next line
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> program = {0xF3, 0x3E, 0x02, 0x23};
        program.insert(program.end(), c.nops, 0x00);
        program.insert(program.end(), {0xD3, 0xFE, 0x18, 0xFE});
        machine::Machine m = test::clocked_with(program, c.model_128);
        ASSERT_TRUE(m.run_cpu_frame());
        const std::uint32_t first = c.line * WIDTH + c.column;
        EXPECT_EQ(at(m.beam, (first - 1) / WIDTH, (first - 1) % WIDTH), 0) << c.nops;
        EXPECT_EQ(at(m.beam, (first) / WIDTH, (first) % WIDTH), 2) << c.nops;
    }
}

}  // namespace
}  // namespace tovrel::spectrum::beam

// The VIC-II apart from the board: its state held by the test,
// run over a memory view of plain arrays. View row 32 is raster line 51,
// the first text row with 25 rows and YSCROLL 3; view column 32 is its
// first pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/c64/vic/chip.hpp"

namespace tovrel::c64::vic {
namespace {

constexpr std::uint8_t INK = 1;
constexpr std::uint8_t BACK = 6;
constexpr std::uint8_t FRAME = 14;

struct Wires {
    std::array<std::uint8_t, 65536> ram{};
    std::array<std::uint8_t, 4096> char_rom{};
    std::array<std::uint8_t, 1024> colour_ram{};
    State chip;

    Memory memory(std::uint16_t bank) const {
        return {ram.data(), char_rom.data(), colour_ram.data(), bank};
    }
};

// Screen code 1 in the bank's first matrix cell (0x0400), white; its glyph's
// first row is 0xF0 in the character ROM and 0x0F in RAM at 0x1008.
Wires text_screen(std::uint16_t bank) {
    Wires w;
    w.chip.vic[CONTROL_1] = 0x1B;  // display on, 25 rows, YSCROLL 3
    w.chip.vic[CONTROL_2] = 0x08;  // 40 columns
    w.chip.vic[MEMORY] = 0x14;     // matrix at 0x0400, characters at 0x1000
    w.chip.vic[BORDER] = FRAME;
    w.chip.vic[BACKGROUND] = BACK;
    w.ram[bank + 0x0400] = 1;
    w.colour_ram[0] = INK;
    w.char_rom[8] = 0xF0;
    w.ram[bank + 0x1008] = 0x0F;
    return w;
}

TEST(VicChip, DrawsFromTheMemoryItIsGiven) {
    struct Case {
        std::uint16_t bank;
        std::uint8_t glyph;  // the first row the chip should read
    };
    // Banks 0 and 2 see the character ROM at 0x1000, banks 1 and 3 RAM.
    for (const Case c :
         {Case{0x0000, 0xF0}, Case{0x4000, 0x0F}, Case{0x8000, 0xF0}, Case{0xC000, 0x0F}}) {
        SCOPED_TRACE(c.bank);
        const Wires w = text_screen(c.bank);
        const std::vector<std::uint8_t> view = still(w.chip, w.memory(c.bank));
        ASSERT_EQ(view.size(), static_cast<std::size_t>(VIEW_WIDTH) * VIEW_HEIGHT);
        EXPECT_EQ(view[0], FRAME | BORDER_PIXEL);
        for (int x = 0; x < 16; ++x) {
            const bool set = x < 8 && ((c.glyph << x) & 0x80) != 0;
            EXPECT_EQ(view[32 * VIEW_WIDTH + 32 + x] & 15, set ? INK : BACK) << x;
        }
    }
}

TEST(VicChip, ClockedByHandItRaisesTheRasterInterruptAtItsLine) {
    Wires w = text_screen(0);
    w.chip.vic[RASTER] = 100;
    w.chip.vic[IRQ_MASK] = IRQ_RASTER;
    State& chip = w.chip;
    const Memory memory = w.memory(0);
    while (!irq_active(chip.beam, chip.vic)) {
        clock(chip, memory);
        ASSERT_EQ(chip.beam.frames, 0u);
    }
    EXPECT_EQ(chip.beam.line, 100);
    EXPECT_EQ(chip.beam.cycle, 2);  // raised in cycle 1
    EXPECT_EQ(read(chip, IRQ) & 0x81, 0x81);
    write(chip, IRQ, IRQ_RASTER);  // acknowledged
    EXPECT_FALSE(irq_active(chip.beam, chip.vic));
}

}  // namespace
}  // namespace tovrel::c64::vic

// VIC-II: the C64's video chip (PAL 6569), cycle by cycle, over its own view
// of memory (its 16 KB bank, the character ROM and colour RAM). The chip's
// other jobs live beside it: vic/line (whole lines at once), vic/quiet (the
// chip run behind the CPU while it is quiet) and vic/sprites (its sprite
// units).
//
// Each cycle the chip makes its accesses (screen matrix and colour RAM on a
// bad line, the graphics byte, the sprites' pointers and data), moves its
// counters and draws eight pixels with the registers and memory as they are
// at that cycle. A register written by the CPU takes effect from the cycle of
// the write. While the chip needs the bus (the 40 screen-matrix fetches of a
// bad line, each sprite's data) it holds BA low from three cycles before, and
// the CPU stops at its next read until the chip lets go.
//
//   vic::State chip;                           // registers, beam, view
//   const vic::Memory memory{ram, char_rom, colour_ram, bank};
//   vic::clock(chip, memory);                  // one cycle
//   passed += vic::wait_for_bus(chip, memory); // before a CPU read
//   chip.pixels                                // the view, drawn line by line
//
// The board (c64/board.hpp) is built on the chip's state and makes the
// memory view for each run of it, with the bank CIA-2 selects.
//
// The chip runs every display mode (standard, multicolour and extended
// background text, hires and multicolour bitmap, and the three invalid ones,
// drawn black), fine scrolling, 38/40 columns and 24/25 rows with the
// border's flip-flops as the chip runs them (so programs can open the side
// and top/bottom borders), the display enable bit, the idle state (the byte
// at 0x3FFF of the bank, 0x39FF with extended background), the raster
// interrupt, and the eight sprites with their DMA, expansion, priority and
// collisions.
//
// The view is 384 x 264 pixels: raster lines 19 to 282, and X coordinates
// from 0x1F0 (8 pixels left of the 40-column window's 32-pixel border) to
// 0x177. A pixel's byte is its palette index, with BORDER_PIXEL set where
// the border covers it and FOREGROUND_PIXEL where the graphics are foreground.
//
// Left out: the light pen, the first pixel delays inside a cycle (a
// register write shows from its cycle's first pixel), the chip's garbage
// fetches when a program forces a bad line late in a line (FLI's grey
// columns), and sprite registers changed in the middle of a line (a line's
// sprites are laid out once, in cycle 11, after their data has been read;
// sprite-sprite collisions are latched then, not at the overlapping pixel).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/record.hpp"

namespace tovrel::c64::vic {

inline constexpr unsigned LINE_CYCLES = 63;
inline constexpr unsigned FRAME_LINES = 312;
inline constexpr unsigned LINE_PIXELS = LINE_CYCLES * 8;  // 504
inline constexpr int VIEW_WIDTH = 384;
inline constexpr int VIEW_HEIGHT = 264;
inline constexpr unsigned VIEW_TOP_LINE = 19;
// Pixel p of a line (eight per cycle from cycle 1) is view column p - VIEW_LEFT.
inline constexpr int VIEW_LEFT = 92;
inline constexpr std::uint8_t BORDER_PIXEL = 0x10;
// Beside the colour in Beam::graphics (and in the view): a foreground pixel.
inline constexpr std::uint8_t FOREGROUND_PIXEL = 0x20;

// Register numbers.
inline constexpr std::uint8_t CONTROL_1 = 0x11;  // ECM, BMM, DEN, RSEL, YSCROLL; raster bit 8
inline constexpr std::uint8_t RASTER = 0x12;
inline constexpr std::uint8_t CONTROL_2 = 0x16;  // MCM, CSEL, XSCROLL
inline constexpr std::uint8_t EXPAND_Y = 0x17;
inline constexpr std::uint8_t MEMORY = 0x18;  // screen matrix, characters, bitmap
inline constexpr std::uint8_t IRQ = 0x19;
inline constexpr std::uint8_t IRQ_MASK = 0x1A;
inline constexpr std::uint8_t SPRITE_SPRITE = 0x1E;
inline constexpr std::uint8_t SPRITE_BACKGROUND = 0x1F;
inline constexpr std::uint8_t BORDER = 0x20;
inline constexpr std::uint8_t BACKGROUND = 0x21;  // 0x21-0x24: background colours 0-3

// Interrupt sources, register 0x19 bits 0-2.
inline constexpr std::uint8_t IRQ_RASTER = 0x01;
inline constexpr std::uint8_t IRQ_SPRITE_BACKGROUND = 0x02;
inline constexpr std::uint8_t IRQ_SPRITE_SPRITE = 0x04;

// The chip's state beside its registers.
struct Beam {
    std::array<std::uint8_t, 40> codes{};  // the character row's screen codes, read on its bad line
    std::array<std::uint8_t, 40> colours{};  // and its colour RAM nibbles
    // This line's graphics by line pixel, each column decoded in the mode
    // and colours in force at its graphics access: colour and FOREGROUND_PIXEL.
    std::array<std::uint8_t, LINE_PIXELS> graphics{};
    // The line's sprite pixels, by line pixel: the colour of the sprite on
    // top with SPRITE_SHOWN and SPRITE_BEHIND, and which sprites cover it.
    std::array<std::uint8_t, LINE_PIXELS> sprite_pixels{};
    std::array<std::uint8_t, LINE_PIXELS> sprite_owners{};
    std::array<std::uint32_t, 8> sprite_data{};  // each sprite's 24 bits for the next line
    std::array<std::uint8_t, 8> mc{};
    std::array<std::uint8_t, 8> mcbase{};
    std::uint32_t frames = 0;  // frames completed
    std::uint16_t line = 0;    // the raster counter, 0-311
    std::uint16_t vc = 0;
    std::uint16_t vcbase = 0;
    std::uint8_t cycle = 1;  // the line's next cycle, 1-63
    std::uint8_t rc = 0;
    std::uint8_t vmli = 0;
    std::uint8_t irq = 0;                // latched interrupt sources
    std::uint8_t sprite_sprite = 0;      // register 0x1E
    std::uint8_t sprite_background = 0;  // register 0x1F
    std::uint8_t dma = 0;                // sprites whose data is fetched, one bit each
    std::uint8_t display = 0;            // sprites shown on the next line
    std::uint8_t expand_flop = 0xFF;     // the Y expansion flip-flops
    std::uint8_t laid_out = 0;           // sprites in sprite_pixels
    bool display_state = false;
    bool den_seen = false;  // the display enable bit was set in a cycle of line 0x30
    bool main_border = true;
    bool vertical_border = true;
};

// The fields a saved state keeps, in order.
template <record::Of<Beam> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.codes, self.colours, self.graphics, self.sprite_pixels, self.sprite_owners,
          self.sprite_data, self.mc, self.mcbase, self.frames, self.line, self.vc, self.vcbase,
          self.cycle, self.rc, self.vmli, self.irq, self.sprite_sprite, self.sprite_background,
          self.dma, self.display, self.expand_flop, self.laid_out, self.display_state,
          self.den_seen, self.main_border, self.vertical_border);
}

// The chip's 47 registers (and the unused 17 of its 64 addresses), as the
// CPU last wrote them.
using Registers = std::array<std::uint8_t, 64>;

// What the chip reads: its 16 KB bank of the 64 KB of RAM, where banks 0
// and 2 see the character ROM at 0x1000-0x1FFF, and colour RAM (1 KB of
// nibbles) on its own four data lines.
struct Memory {
    const std::uint8_t* ram = nullptr;
    const std::uint8_t* char_rom = nullptr;
    const std::uint8_t* colour_ram = nullptr;
    std::uint16_t bank = 0;  // its first address: 0x0000, 0x4000, 0x8000 or 0xC000

    bool sees_char_rom(unsigned address) const {
        return (bank & 0x4000) == 0 && (address & 0x3000) == 0x1000;
    }
    // The byte at `address` (14 bits) of the bank.
    std::uint8_t fetch(std::uint16_t address) const {
        if (sees_char_rom(address)) {
            return char_rom[address & 0x0FFF];
        }
        return ram[bank | (address & 0x3FFF)];
    }
    // Where the bytes from `start` of the bank lie, when they lie wholly in
    // RAM or in the character ROM.
    const std::uint8_t* area(unsigned start) const {
        if (sees_char_rom(start)) {
            return char_rom + (start & 0x0FFF);
        }
        return ram + (bank | start);
    }
};

// The chip's own state: its registers, its state beside them and the view
// it draws (empty until the beam reaches the view's first line). The board
// is built on it (board::Board), so the chip's fields sit in the board's
// record as they always have.
struct State {
    Registers vic{};  // the registers
    std::vector<std::uint8_t> pixels;
    Beam beam;
};

// One cycle.
void clock(State& chip, const Memory& memory);

// Runs the chip until the CPU may read; returns the cycles that passed.
std::uint32_t wait_for_bus(State& chip, const Memory& memory);

// Runs `count` CPU cycles, bit i of `writes` set where cycle i writes; a read
// waits while the chip holds the bus. Returns the cycles that passed.
std::uint32_t cpu_cycles(State& chip, const Memory& memory, std::uint32_t count,
                         std::uint32_t writes);

// The registers as the CPU sees them: unused bits read 1, the collision
// registers clear on reading, register 0x19 has bit 7 while an enabled
// source is latched.
std::uint8_t read(State& chip, unsigned reg);
void write(State& chip, unsigned reg, std::uint8_t value);

// Where the screen matrix starts in the VIC's bank: register 0x18's bits 4-7.
inline std::uint16_t matrix_base(const Registers& registers) {
    return static_cast<std::uint16_t>((registers[MEMORY] >> 4) << 10);
}

// Line that raises the raster interrupt: register 0x12 plus bit 7 of 0x11.
inline std::uint16_t raster_compare(const Registers& registers) {
    return static_cast<std::uint16_t>(((registers[CONTROL_1] & 0x80) << 1) | registers[RASTER]);
}

// True while an enabled source is latched: the chip pulls the IRQ line.
inline bool irq_active(const Beam& beam, const Registers& registers) {
    return (beam.irq & registers[IRQ_MASK] & 0x0F) != 0;
}

// The view of one whole frame drawn from the registers and memory as they
// stand, with the CPU held (a copy of the chip runs; nothing it is given
// changes).
std::vector<std::uint8_t> still(const State& chip, const Memory& memory);

}  // namespace tovrel::c64::vic

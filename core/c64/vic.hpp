// VIC-II: the C64's video chip (PAL 6569), run cycle by cycle beside the CPU or,
// while it is quiet, behind it (see catch_up).
//
// Each cycle the chip makes its accesses (screen matrix and colour RAM on a
// bad line, the graphics byte, the sprites' pointers and data), moves its
// counters and draws eight pixels with the registers and memory as they are
// at that cycle. A register written by the CPU takes effect from the cycle of
// the write. While the chip needs the bus (the 40 screen-matrix fetches of a
// bad line, each sprite's data) it holds BA low from three cycles before, and
// the CPU stops at its next read until the chip lets go.
//
//   vic::clock(map);                           // one cycle
//   passed += vic::wait_for_bus(map);          // before a CPU read
//   map.pixels                                 // the view, drawn line by line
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

#include "core/c64/lag.hpp"
#include "core/record.hpp"

namespace tovrel::c64::board {
struct Board;
}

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

// The chip's state beside its registers (board::Board::vic).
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

// The longest a CPU read waits for a bad line's matrix fetches (cycles 12-54).
inline constexpr std::uint32_t BAD_LINE_WAIT = 43;

// The chip behind the CPU (Board::vic_behind): see catch_up.
struct Behind {
    std::uint32_t owed = 0;  // cycles the chip has still to run
    // Counted from the chip's position: the cycles that stay quiet (0: not
    // known), and the next bad line's matrix fetches [bus_free, bus_back),
    // in which a CPU read waits.
    std::uint32_t quiet = 0;
    std::uint32_t bus_free = 0;
    std::uint32_t bus_back = 0;
    std::uint16_t bad_line = 0;  // that bad line
    // The 256-byte pages of RAM the chip may read meanwhile, a bit each.
    std::array<std::uint64_t, 4> watch{};
};

// One cycle.
void clock(board::Board& map);

// Runs the chip until the CPU may read; returns the cycles that passed.
std::uint32_t wait_for_bus(board::Board& map);

// Runs `count` CPU cycles, bit i of `writes` set where cycle i writes; a read
// waits while the chip holds the bus. Returns the cycles that passed.
std::uint32_t cpu_cycles(board::Board& map, std::uint32_t count, std::uint32_t writes);

// The chip may run behind the CPU. While the cycles ahead are quiet (no
// sprite fetches its data, no enabled interrupt is raised, the frame does
// not end), the CPU runs on and leaves them owed; a read in a bad line's
// matrix fetches waits for their end as it would beside the chip. The chip
// catches up before anything that could tell (its registers, colour RAM,
// CIA-2, a write to RAM it may read, the frame's end), whole lines at once
// where it can, and every cycle gives what the chip run beside the CPU
// gives.
//
//   if (vic::quiet_for(map, n)) passed = vic::owe(map.vic_behind, n, writes);
//   else vic::catch_up(map);  // and run the step beside the CPU
//
// Runs the cycles owed.
void catch_up(board::Board& map);

// True when `cycles` more CPU cycles, and the wait for a bad line's fetches
// they may meet, are known to be quiet.
inline bool known_quiet(const Behind& behind, std::uint32_t cycles) {
    std::uint32_t need = behind.owed + cycles;
    if (need > behind.bus_free) {
        need += BAD_LINE_WAIT;
    }
    return need <= behind.quiet;
}
// The same, finding out how long the chip stays quiet when that is not known.
bool quiet_for(board::Board& map, std::uint32_t cycles);

// Owes `count` CPU cycles that meet a bad line's fetches (see owe).
std::uint32_t owe_through_bad_line(Behind& behind, std::uint32_t count, std::uint32_t writes);
// Owes `count` CPU cycles, bit i of `writes` set where cycle i writes;
// returns the cycles that passed, waits included. Within quiet_for's cycles.
inline std::uint32_t owe(Behind& behind, std::uint32_t count, std::uint32_t writes) {
    if (behind.owed + count <= behind.bus_free) {
        lag::owe(behind.owed, count);
        return count;
    }
    return owe_through_bad_line(behind, count, writes);
}

// The registers as the CPU sees them: unused bits read 1, the collision
// registers clear on reading, register 0x19 has bit 7 while an enabled
// source is latched.
std::uint8_t read(board::Board& map, unsigned reg);
void write(board::Board& map, unsigned reg, std::uint8_t value);

// Where the screen matrix starts in the VIC's bank: register 0x18's bits 4-7.
std::uint16_t matrix_base(const board::Board& map);

// Line that raises the raster interrupt: register 0x12 plus bit 7 of 0x11.
std::uint16_t raster_compare(const board::Board& map);

// True while an enabled source is latched: the chip pulls the IRQ line.
inline bool irq_active(const Beam& beam, const std::array<std::uint8_t, 64>& registers) {
    return (beam.irq & registers[IRQ_MASK] & 0x0F) != 0;
}

// The view of one whole frame drawn from the registers and memory as they
// stand, with the CPU held (a copy of the chip runs, the map is untouched).
std::vector<std::uint8_t> still(const board::Board& map);

}  // namespace tovrel::c64::vic

// Sprites: the VIC-II's eight sprite units, as the chip runs them.
//
// In cycles 55 and 56 a sprite whose Y register matches the raster line
// starts its DMA; from cycle 58 on each sprite with DMA reads its pointer and
// three bytes of data (sprites 0-2 at the end of the line, 3-7 at the start
// of the next), and the next line shows them. Y expansion shows each row on
// two lines through the expansion flip-flop; after 21 rows the DMA stops.
// Programs that move a sprite after its last row is read show it again
// further down (multiplexing). In cycle 11 each line lays its sprites out
// by pixel, with priority among them (sprite 0 on top) and their sprite-sprite
// collisions; the picture then puts them over or behind the foreground.
//
//   sprites::start_dma(chip);          // cycles 55 and 56
//   sprites::fetch(chip, memory, n);   // sprite n's accesses
//   sprites::lay_out(chip);            // cycle 11: Beam::sprite_pixels
#pragma once

#include <array>
#include <cstdint>

#include "core/c64/vic/chip.hpp"

namespace tovrel::c64::sprites {

// Marks in Beam::sprite_pixels beside the colour (bits 0-3).
inline constexpr std::uint8_t SPRITE_SHOWN = 0x80;
inline constexpr std::uint8_t SPRITE_BEHIND = 0x40;  // the sprite on top is behind the foreground

// The cycle (1-63) in which sprite n reads its pointer; its data follows.
constexpr unsigned fetch_cycle(unsigned n) {
    return n < 3 ? 58 + 2 * n : 2 * n - 5;
}

// For each cycle (index 1-63), the sprites whose DMA holds BA low in it:
// from three cycles before the sprite's accesses to their end.
inline constexpr std::array<std::uint8_t, 64> BUS_SPRITES = [] {
    std::array<std::uint8_t, 64> table{};
    for (unsigned n = 0; n < 8; ++n) {
        for (int k = -3; k <= 1; ++k) {
            int cycle = static_cast<int>(fetch_cycle(n)) + k;
            if (cycle < 1) {
                cycle += 63;
            }
            if (cycle > 63) {
                cycle -= 63;
            }
            table[static_cast<std::size_t>(cycle)] |= static_cast<std::uint8_t>(1u << n);
        }
    }
    return table;
}();

// Cycle 55: the expansion flip-flops of Y-expanded sprites flip.
void flip_expansion(vic::State& chip);
// Cycles 55 and 56: DMA starts for enabled sprites whose Y matches the line.
void start_dma(vic::State& chip);
// The sprites whose DMA start_dma would turn on now. The chip compares in
// the first half of cycles 55 and 56 and pulls BA low in the same cycle, so
// a CPU read in that cycle already waits (sprite 0 holds BA from cycle 55).
std::uint8_t dma_starting(vic::State& chip);
// Cycle 58: MC from MCBASE; sprites with DMA whose Y matches are shown.
void start_rows(vic::State& chip);
// Sprite n's pointer and data accesses, when its DMA is on.
void fetch(vic::State& chip, const vic::Memory& memory, unsigned n);
// Cycles 15 and 16: MCBASE moves on by `step` where the flip-flop is set;
// in cycle 16 (`last`) a sprite that has read 63 bytes stops.
void advance_rows(vic::State& chip, std::uint8_t step, bool last);
// Cycle 11: the line's sprites by pixel, and their sprite-sprite collisions.
void lay_out(vic::State& chip);

}  // namespace tovrel::c64::sprites

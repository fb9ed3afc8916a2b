// Program: the built-in start program, run when no Spectrum ROM is loaded.
//
// 63 bytes at 0x8000: a blue border, three bright white pixel lines, bright
// white attributes, then the top-left cell's ink cycles 1…7, 0 — one step per
// HALT, so one per frame in program mode. It proves CPU, memory and display.
//
//   memory::Memory memory;
//   program::load(memory);      // CPU starts at program::START, interrupts off
//
// The bytes go straight into the RAM that holds 0x8000 in the current layout.
#pragma once

#include <cstdint>

#include "core/spectrum/memory.hpp"

namespace tovrel::spectrum::program {

inline constexpr std::uint16_t START = 0x8000;
inline constexpr std::uint16_t LENGTH = 63;

void load(memory::Memory& memory);

// Writes LD HL,screen_address; LD B,32; loop: LD (HL),0xFF; INC HL; DJNZ loop
// (10 bytes) at the cursor and advances it.
void paint_line(std::uint16_t& cursor, memory::Memory& memory, std::uint16_t screen_address);

}  // namespace tovrel::spectrum::program

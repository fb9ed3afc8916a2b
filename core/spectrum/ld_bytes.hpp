// LD-BYTES: the Spectrum ROM's tape loader, served at once from a standard
// block instead of through the EAR edges.
//
// When the program counter reaches the routine's entry (0x0556 in the 48K ROM,
// in ROM 1 of the 128K model, and in OpenSE BASIC) and the tape's next block
// is a standard one of exactly the length asked for, the block is copied the
// way the routine copies it: the flag byte compared with A, load or verify by
// the carry flag, IX and DE moved on, the checksum, the registers, the
// border and the stack as the routine leaves them, and the return to its
// caller. The tape is then positioned at the start of the block's pause (or
// at its stop marker), which plays on as edges do.
//
//   if (!loading_sound && cpu.pc == ld_bytes::ENTRY &&
//       ld_bytes::serve(cpu, memory, ports, tape, tape_motor)) { /* returned */ }
//
// Anything else (custom loaders, turbo blocks, a block shorter or longer than
// asked, a paused tape, SPACE held) is left to the routine and the edges.
#pragma once

#include <cstdint>
#include <optional>

#include "core/spectrum/io.hpp"
#include "core/spectrum/memory.hpp"
#include "core/spectrum/tape.hpp"
#include "core/z80/z80.hpp"

namespace tovrel::spectrum::ld_bytes {

inline constexpr std::uint16_t ENTRY = 0x0556;
// The T-states the served call is counted as: the routine's final RET.
inline constexpr std::uint32_t SERVED_TSTATES = 10;

// Serves the call when the ROM and the tape allow it; false leaves everything
// untouched for the routine to run.
bool serve(z80::Z80& cpu, memory::Memory& memory, io::Ports& ports,
           std::optional<tape::Playback>& tape, bool tape_motor);

}  // namespace tovrel::spectrum::ld_bytes

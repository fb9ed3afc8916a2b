// SZX snapshots (.szx, "ZX-State"), read and written.
//
// An 8-byte header ("ZXST", the format's major and minor version, the machine
// and its flags), then blocks, each a 4-character id and a 32-bit length
// before its bytes. The blocks this system reads and writes: CRTR (the
// program that wrote the file), Z80R (the registers, interrupts, HALT, a
// pending EI and the T-states into the frame), SPCR (border, port 0x7FFD,
// the last write to port 0xFE), RAMP (one 16 KB page, stored or zlib
// compressed), AY (its registers and the one selected), KEYB (the keyboard's
// issue, its joystick) and JOY (the joystick); blocks of other ids are
// skipped, as the format asks.
//
//   auto parsed = szx::parse(bytes);        // Snapshot or CoreError
//   szx::apply(*parsed, machine);           // registers, memory, ports, T-state
//   auto file = szx::save(machine);
//
// parse checks the whole file before anything is touched, so a refused file
// leaves the machine as it was. The 48K, 128K, +2 and Pentagon 128 load (the
// last two as the 128K); the +2A, +3 and the others are refused, named. A
// build without zlib refuses compressed pages and writes stored ones.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/spectrum/io.hpp"
#include "core/spectrum/z80snap.hpp"

namespace tovrel::spectrum::machine {
struct Machine;
}

namespace tovrel::spectrum::szx {

inline constexpr std::size_t HEADER_SIZE = 8;

// Everything a file restores, checked and unpacked. `state` holds what a .z80
// holds too; its processor's HALT and pending EI are the file's own.
struct Snapshot {
    z80snap::Snapshot state;
    std::uint8_t fe = 0;          // the last write to port 0xFE: MIC and beeper bits
    std::uint32_t tstate = 0;     // T-states into the frame
    std::optional<bool> issue_2;  // from KEYB
    std::optional<io::Joystick> joystick;  // from JOY, or KEYB's keyboard joystick
};

// A file shorter than its header is refused with UnsupportedImage "szx
// snapshot"; a damaged one with Damaged "szx snapshot" saying what is wrong
// ("page 5 appears twice"); a machine Tovrel does not have with Unsupported,
// its name in the message.
std::expected<Snapshot, CoreError> parse(std::span<const std::uint8_t> file);

// Into the machine: registers (HALT and pending EI as the file says), border,
// RAM, the 128K's paging and AY, the T-state, and the keyboard's issue and
// the joystick where the file has them.
void apply(const Snapshot& snapshot, machine::Machine& machine);

// The machine as a version 1.5 file with every block above.
std::vector<std::uint8_t> save(const machine::Machine& machine);

}  // namespace tovrel::spectrum::szx

// Z80 snapshots (.z80), read and written: the format most Spectrum software
// circulates in.
//
// Version 1: a 30-byte header and the 48 KB of RAM, run-length compressed
// (ED ED count byte) up to the end marker 00 ED ED 00, or stored as is.
// Versions 2 and 3: PC moves to an extra header that also names the hardware,
// the 128K paging byte and the AY registers; the RAM follows as 16 KB pages,
// each compressed or stored (length 0xFFFF, in either version).
//
//   auto parsed = z80snap::parse(bytes);            // Snapshot or CoreError
//   z80snap::apply(*parsed, machine.cpu, machine.memory, machine.ports);
//
// parse checks the whole file before anything is touched, so a refused file
// leaves the machine as it was. save writes version 3, 48K or 128K, each
// page compressed where that makes it shorter.
// The +2 and the Pentagon 128 load as the 128K. Left out: hardware Tovrel does
// not have (16K, SamRam, Interface 1, MGT, +3, Scorpion, Timex and the rest),
// which is refused.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/spectrum/io.hpp"
#include "core/spectrum/memory.hpp"
#include "core/z80/z80.hpp"

namespace tovrel::spectrum::z80snap {

inline constexpr std::size_t HEADER_SIZE = 30;
inline constexpr std::size_t RAM_PAGE_SIZE = memory::BANK_SIZE;

// Everything a file restores, checked and decompressed.
struct Snapshot {
    z80::Z80 cpu;
    std::uint8_t border = 0;
    bool is_128 = false;
    std::uint8_t paging = 0;  // the last write to port 0x7FFD (128K)
    std::uint8_t ay_latch = 0;
    std::array<std::uint8_t, 16> ay{};
    // 48K: addresses 0x4000-0xFFFF. 128K: banks 0-7 in order.
    std::vector<std::uint8_t> ram;
};

// The file checked and unpacked. A file shorter than its header is refused
// with UnsupportedImage "z80 snapshot" and its length; a damaged one with
// Damaged "z80 snapshot" saying what is wrong ("page 5 runs past the end of
// the file"); hardware that Tovrel does not have with Unsupported "z80
// hardware" and the file's mode number.
std::expected<Snapshot, CoreError> parse(std::span<const std::uint8_t> file);

// Puts a parsed snapshot into the machine: registers, border, RAM, and on the
// 128K the paging and the AY registers. A 48K snapshot turns the paging port
// off and maps the 48K BASIC (the second half of a 128K ROM); a 128K one turns
// it on. HALT and the index prefix are cleared as after any snapshot.
void apply(const Snapshot& snapshot, z80::Z80& cpu, memory::Memory& memory, io::Ports& ports);

// The last write to port 0x7FFD as the memory and the ports stand (0 on the 48K).
std::uint8_t paging_byte(const memory::Memory& memory, const io::Ports& ports);
// The RAM as a Snapshot holds it: the 48 KB at 0x4000, or the 128K's banks.
std::vector<std::uint8_t> ram_of(const memory::Memory& memory, const io::Ports& ports);

// The machine as a version 3 file: registers, border, the 48 KB or the 128K's
// eight banks, its paging and AY registers, and the T-state counter from
// `tstate` into a frame of `frame_tstates`.
std::vector<std::uint8_t> save(const z80::Z80& cpu, const memory::Memory& memory,
                               const io::Ports& ports, std::uint32_t tstate,
                               std::uint32_t frame_tstates);

}  // namespace tovrel::spectrum::z80snap

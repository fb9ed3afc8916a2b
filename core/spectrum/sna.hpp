// SNA: Spectrum snapshots, read and written.
//
// 48K: the classic 49179-byte file (27-byte header, 48 KB of RAM, PC pushed on
// the stack). 128K: the layout every emulator writes — header, the 48 KB as
// mapped (banks 5, 2 and the one paged at 0xC000), PC, the paging byte, the
// TR-DOS flag, then the other banks in ascending order: 131103 bytes, or
// 147487 when bank 5 or 2 is the one paged (it is stored once, the six others
// after). A 131103-byte file written by this system's earlier versions (the
// other banks first, PC and the paging byte at the end) is still read: it is
// told apart by the bytes after the 48 KB, which then cannot be a paging byte
// (bits 6 and 7 are not wired) and a TR-DOS flag (0 or 1), while the file's
// end holds a paging byte and a 0.
//
//   auto status = sna::load(machine.cpu, machine.memory, machine.ports, bytes);
//   auto file = sna::save(machine.cpu, machine.memory, machine.ports);
//
// Not in the file: the AY registers, the tape, the ROM, ei_pending and the
// HALT state (PC resting on a HALT restores the processor halted in it).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "core/spectrum/io.hpp"
#include "core/spectrum/memory.hpp"
#include "core/z80/z80.hpp"

namespace tovrel::spectrum::sna {

inline constexpr std::size_t HEADER_SIZE = 27;
inline constexpr std::size_t SIZE_48 = 49179;
inline constexpr std::size_t SIZE_128 = 131103;
inline constexpr std::size_t SIZE_128_SHARED = 147487;  // bank 5 or 2 paged at 0xC000

std::expected<void, CoreError> load(z80::Z80& cpu, memory::Memory& memory, io::Ports& ports,
                                    std::span<const std::uint8_t> data);
std::expected<std::vector<std::uint8_t>, CoreError> save(const z80::Z80& cpu,
                                                         const memory::Memory& memory,
                                                         const io::Ports& ports);

}  // namespace tovrel::spectrum::sna

// SNA: Spectrum snapshots, read and written.
//
// 48K: the classic 49179-byte file (27-byte header, 48 KB of RAM, PC pushed on
// the stack). 128K: 131103 bytes in this system's own order — header, the
// 48 KB as mapped, the five other banks, then PC and the paging byte.
//
//   auto status = sna::load(machine.cpu, machine.memory, machine.ports, bytes);
//   auto file = sna::save(machine.cpu, machine.memory, machine.ports);
//
// Not in the file: the AY registers, the tape, the ROM, ei_pending and HALT.
// A 128K machine with bank 2 or 5 paged at 0xC000 has six banks outside the
// first 48 KB and does not fit the layout: both directions refuse it.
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

std::expected<void, CoreError> load(z80::Z80& cpu, memory::Memory& memory, io::Ports& ports,
                                    std::span<const std::uint8_t> data);
std::expected<std::vector<std::uint8_t>, CoreError> save(const z80::Z80& cpu,
                                                         const memory::Memory& memory,
                                                         const io::Ports& ports);

}  // namespace tovrel::spectrum::sna

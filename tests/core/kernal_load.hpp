// The KERNAL's variables as SETNAM and SETLFS leave them when LOAD jumps
// through its vector, for serving a load without BASIC typing it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#include "core/c64/cpu.hpp"
#include "core/c64/disk.hpp"
#include "core/c64/board.hpp"

namespace tovrel::test {

// `name` at `name_at`, device 8 with `secondary`, a ",0" load going to 0x0801,
// A = `verify` (0 loads, anything else verifies) and the stack pointer as
// the KERNAL's LOAD leaves it; the caller's return address is the caller's.
inline void kernal_load_call(c64::board::Board& map, c64::cpu::Cpu6510& cpu,
                             std::span<const std::uint8_t> name, std::uint16_t name_at,
                             std::uint8_t secondary, std::uint8_t verify) {
    std::ranges::copy(name, map.ram.begin() + name_at);
    map.ram[0xB7] = static_cast<std::uint8_t>(name.size());
    map.store_ram_word(0xBB, name_at);
    map.ram[0xB9] = secondary;
    map.ram[0xBA] = c64::disk::DRIVE;
    map.store_ram_word(0xC3, 0x0801);
    cpu.sp = 0xF0;
    cpu.a = verify;
}

}  // namespace tovrel::test

// A clocked Spectrum for machine-level tests: the paged layout with a ROM of
// 0xFF, a program at 0x8000 and the stack at 0xFF00.
#pragma once

#include <cstdint>
#include <vector>

#include "core/spectrum/machine.hpp"

namespace tovrel::test {

// The 48K model unless `model_128`.
inline spectrum::machine::Machine clocked_with(const std::vector<std::uint8_t>& program,
                                               bool model_128 = false) {
    spectrum::machine::Machine machine;
    machine.memory.paged = true;
    machine.ports.has_128 = model_128;
    machine.has_rom = true;
    for (std::size_t i = 0; i < program.size(); ++i) {
        machine.memory.write(static_cast<std::uint16_t>(0x8000 + i), program[i]);
    }
    machine.cpu.pc = 0x8000;
    machine.cpu.sp = 0xFF00;
    return machine;
}

}  // namespace tovrel::test

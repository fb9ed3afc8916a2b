// The VIC-II's whole-line path: a plain line (no sprite shown on it or
// fetched before cycle 55, and the vertical border neither opening nor
// closing in it) runs its 63 cycles at once, each kind of work in one pass,
// and gives what the chip run cycle by cycle (vic/chip.hpp) gives.
//
//   vic::run(chip, memory, owed);              // whole lines where they are plain
#pragma once

#include <cstdint>

#include "core/c64/vic/chip.hpp"

namespace tovrel::c64::vic {

// `cycles` cycles, whole lines where they are plain.
void run(State& chip, const Memory& memory, std::uint32_t cycles);

}  // namespace tovrel::c64::vic

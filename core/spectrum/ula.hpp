// The ULA's screen fetches, as the floating bus shows them.
//
// While it draws the paper, the ULA reads the screen in groups of 8
// T-states: a bitmap byte, its attribute, the next bitmap byte and its
// attribute, then 4 T-states without a fetch; 16 groups make a line's 32
// columns, the rest of the line is border. A port no device answers reads
// what is on the data bus at that moment: the byte being fetched, or 0xFF.
//
//   std::uint8_t value = ula::floating_bus(memory, 14338, 224, tstate);
#pragma once

#include <cstdint>

#include "core/spectrum/memory.hpp"

namespace tovrel::spectrum::ula {

// The byte on the bus at T-state `tstate` of the frame: `first_fetch` is the
// T-state of the first paper line's first fetch, `line_tstates` the line's
// length.
std::uint8_t floating_bus(const memory::Memory& memory, std::uint32_t first_fetch,
                          std::uint32_t line_tstates, std::uint32_t tstate);

}  // namespace tovrel::spectrum::ula

// The ULA: each model's timing, the delays it puts on the processor while it
// reads the screen, and its screen fetches as the floating bus shows them.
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

// The ULA's timing of one model.
struct Timing {
    std::uint32_t frame_tstates;
    std::uint32_t line_tstates;
    std::uint32_t first_line_tstate;  // of the first recorded line, 16 above the paper
    std::uint32_t interrupt_tstates;  // how long the ULA holds the interrupt
    std::uint32_t clock;              // T-states a second, 50 frames
    std::uint32_t first_fetch;        // the ULA's first screen fetch, as the floating bus shows it
    std::uint32_t first_contended;    // the first T-state the ULA delays the processor in
    // How much earlier than the paper a port write reaches the picture: the
    // 48K's border takes a new colour a cell (4 T-states) sooner.
    std::uint32_t port_lead;
};
// The 48K: 312 lines of 224 T-states, the paper from line 64.
inline constexpr Timing TIMING_48K{69888, 224, 48 * 224, 32, 69888 * 50, 14338, 14335, 4};
// The 128K: 311 lines of 228 T-states, the paper from line 63.
inline constexpr Timing TIMING_128K{70908, 228, 47 * 228, 36, 70908 * 50, 14364, 14361, 0};

// T-states the ULA holds the processor back by when it reaches contended
// memory or a contended port at T-state `tstate` of the frame: 6, 5, 4, 3, 2,
// 1, 0, 0 over and over through the 128 T-states of each paper line from
// `first_contended`, nothing elsewhere.
inline std::uint32_t contention(const Timing& timing, std::uint32_t tstate) {
    if (tstate < timing.first_contended) {
        return 0;
    }
    const std::uint32_t from = tstate - timing.first_contended;
    const std::uint32_t line = from / timing.line_tstates;
    const std::uint32_t at = from - line * timing.line_tstates;
    if (line >= 192 || at >= 128 || (at & 7) >= 6) {
        return 0;
    }
    return 6 - (at & 7);
}

// The byte on the bus at T-state `tstate` of the frame: `first_fetch` is the
// T-state of the first paper line's first fetch, `line_tstates` the line's
// length.
std::uint8_t floating_bus(const memory::Memory& memory, std::uint32_t first_fetch,
                          std::uint32_t line_tstates, std::uint32_t tstate);

}  // namespace tovrel::spectrum::ula

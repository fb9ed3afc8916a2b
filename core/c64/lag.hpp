// Lag: a chip run lazily behind the processor. It owes the cycles the
// processor has run since it last caught up, and catches up in one go when
// they are due (a point the chip knows it must not pass unseen: a timer's
// underflow, a time-of-day input) or when anything could tell: a program
// touching its registers, a sample due, the frame's end.
//
//   lag::owe(cia_lag, cycles, cia_due, [&] { catch_up_cias(); });
//   lag::catch_up(sid_cycles, [&](std::uint32_t owed) { sid::advance(voices, sid, owed); });
//
// The board keeps each chip's count and due point beside the chip (the CIAs'
// `cia_lag` and `cia_due`, the SID's `sid_cycles`, the VIC-II's
// `vic_behind.owed`), where its state files have always kept them.
#pragma once

#include <cstdint>

namespace tovrel::c64::lag {

// `cycles` more owed; the chip catches up once what it owes reaches `due`.
template <class CatchUp>
[[gnu::always_inline]] inline void owe(std::uint32_t& owed, std::uint32_t cycles, std::uint32_t due,
                                       CatchUp&& catch_up) {
    owed += cycles;
    if (owed >= due) {
        catch_up();
    }
}

// `cycles` more owed by a chip that has no due point of its own: it waits
// for something to ask.
[[gnu::always_inline]] inline void owe(std::uint32_t& owed, std::uint32_t cycles) {
    owed += cycles;
}

// The cycles owed, run by `run(cycles)`; none are owed after. Nothing runs
// when none were.
template <class Run>
[[gnu::always_inline]] inline void catch_up(std::uint32_t& owed, Run&& run) {
    if (owed > 0) {
        const std::uint32_t cycles = owed;
        owed = 0;
        run(cycles);
    }
}

}  // namespace tovrel::c64::lag

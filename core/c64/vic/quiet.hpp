// The VIC-II run behind the CPU while it is quiet, and the predictor that
// tells how long it stays so.
//
// While the cycles ahead are quiet (no sprite fetches its data, no enabled
// interrupt is raised, the frame does not end), the CPU runs on and leaves
// them owed (see c64/lag.hpp); a read in a bad line's matrix fetches waits
// for their end as it would beside the chip. The chip catches up before
// anything that could tell (its registers, colour RAM, CIA-2, a write to
// RAM it may read, the frame's end), whole lines at once where it can
// (vic/line.hpp), and every cycle gives what the chip run beside the CPU
// gives.
//
//   if (vic::quiet_for(behind, registers, beam, bank, n)) passed = vic::owe(behind, n, writes);
//   else vic::catch_up(behind, chip, memory);  // and run the step beside the CPU
#pragma once

#include <array>
#include <cstdint>

#include "core/c64/lag.hpp"
#include "core/c64/vic/chip.hpp"

namespace tovrel::c64::vic {

// The longest a CPU read waits for a bad line's matrix fetches (cycles 12-54).
inline constexpr std::uint32_t BAD_LINE_WAIT = 43;

// The chip behind the CPU (the board's vic_behind).
struct Behind {
    std::uint32_t owed = 0;  // cycles the chip has still to run
    // Counted from the chip's position: the cycles that stay quiet (0: not
    // known), and the next bad line's matrix fetches [bus_free, bus_back),
    // in which a CPU read waits.
    std::uint32_t quiet = 0;
    std::uint32_t bus_free = 0;
    std::uint32_t bus_back = 0;
    std::uint16_t bad_line = 0;  // that bad line
    // The 256-byte pages of RAM the chip may read meanwhile, a bit each.
    std::array<std::uint64_t, 4> watch{};
};

// Runs the cycles owed.
void catch_up(Behind& behind, State& chip, const Memory& memory);

// True when `cycles` more CPU cycles, and the wait for a bad line's fetches
// they may meet, are known to be quiet.
inline bool known_quiet(const Behind& behind, std::uint32_t cycles) {
    std::uint32_t need = behind.owed + cycles;
    if (need > behind.bus_free) {
        need += BAD_LINE_WAIT;
    }
    return need <= behind.quiet;
}
// The same, finding out how long the chip stays quiet when that is not
// known: from its registers, its position and its bank.
bool quiet_for(Behind& behind, const Registers& registers, const Beam& beam, std::uint16_t bank,
               std::uint32_t cycles);

// Owes `count` CPU cycles that meet a bad line's fetches (see owe).
std::uint32_t owe_through_bad_line(Behind& behind, std::uint32_t count, std::uint32_t writes);
// Owes `count` CPU cycles, bit i of `writes` set where cycle i writes;
// returns the cycles that passed, waits included. Within quiet_for's cycles.
inline std::uint32_t owe(Behind& behind, std::uint32_t count, std::uint32_t writes) {
    if (behind.owed + count <= behind.bus_free) {
        lag::owe(behind.owed, count);
        return count;
    }
    return owe_through_bad_line(behind, count, writes);
}

}  // namespace tovrel::c64::vic

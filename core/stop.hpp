// Stop: the ends a run may be given besides its number of frames, watched
// instruction by instruction while a machine runs a frame with them.
//
// A number of cycles (T-states on the Spectrum) still to run, counted down by
// the frames that run; addresses at which the run ends when an instruction
// there is about to execute; and the program's own verdict: a C64's write to
// DEBUG_CARTRIDGE, a Spectrum's OUT to DEBUG_PORT, whose byte ends the run
// after that instruction.
//
//   stop::Stop stop;  stop.cycles = 1'000'000;  stop.add(0x0810);
//   auto ended = c64.run_frame(stop);            // Ended or the CPU's error
//   if (ended && ended->reason == stop::Reason::Program) return ended->value;
//
// A machine's frame without a Stop watches nothing and costs nothing extra.
#pragma once

#include <bitset>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <type_traits>

namespace tovrel::stop {

inline constexpr std::uint64_t NEVER = std::numeric_limits<std::uint64_t>::max();
// The C64's debug cartridge register: the SID's last mirror of register 0x1F,
// which the SID does not use.
inline constexpr std::uint16_t DEBUG_CARTRIDGE = 0xD7FF;
// The Spectrum's counterpart: odd (no ULA), A1 set (no 128K or +3 paging, no
// AY), A5 set (no Kempston), A2, A3 and A4 set (no printer, no Interface 1),
// and in full, so a stray OUT (0xFF),A of a program written for a Timex
// machine does not end the run.
inline constexpr std::uint16_t DEBUG_PORT = 0xDBFF;

enum class Reason : std::uint8_t {
    None,     // the frame ran to its end
    Cycles,   // the cycles ran out
    Address,  // an instruction at a watched address was next
    Program,  // the program wrote its verdict
};

struct Ended {
    Reason reason = Reason::None;
    std::uint8_t value = 0;  // the program's verdict
    friend bool operator==(const Ended&, const Ended&) = default;
};

struct Stop {
    std::uint64_t cycles = NEVER;  // still to run
    std::bitset<65536> addresses;
    std::int32_t first = -1;  // the first address watched; -1: none
    bool many = false;        // more than the first
    bool program = false;     // the debug cartridge or port is listened to

    void add(std::uint16_t address) {
        if (first < 0) {
            first = address;
        } else if (first != address) {
            many = true;
        }
        addresses.set(address);
    }
};

// A frame's watch over `stop`, asked before each step (about the address to
// run) and after it (with the cycles it took; `verdict` is where the machine
// keeps what the program wrote). The program's verdict wins over the cycles
// running out in the same step. It holds what it watches by value, so a
// frame's loop keeps its own copy at hand; `left` goes back into the stop.
struct Watch {
    std::uint64_t left;
    std::int32_t first;
    const std::bitset<65536>* more;        // null while `first` is the only one
    std::optional<std::uint8_t>* verdict;  // null when the program is not listened to
    Ended ended;

    Watch(const Stop& stop, std::optional<std::uint8_t>& kept)
        : left(stop.cycles),
          first(stop.first),
          more(stop.many ? &stop.addresses : nullptr),
          verdict(stop.program ? &kept : nullptr) {}

    bool at(std::uint16_t pc) const { return pc == first || (more != nullptr && (*more)[pc]); }
    bool before(std::uint16_t pc) {
        if (at(pc)) {
            ended.reason = Reason::Address;
            return true;
        }
        return false;
    }
    bool after(std::uint64_t ran) {
        const bool spent = ran >= left;
        left = spent ? 0 : left - ran;
        if (verdict != nullptr && verdict->has_value()) [[unlikely]] {
            ended = {Reason::Program, **verdict};
            verdict->reset();
            return true;
        }
        if (spent) [[unlikely]] {
            ended.reason = Reason::Cycles;
        }
        return spent;
    }
};

// A machine's frame run with `stop`: the program's earlier verdict
// forgotten, `frame` run with a Watch, the cycles left handed back to `stop`,
// and what ended the frame (Reason::None: nothing) or `frame`'s error.
template <class Frame>
auto run_watched(Stop& stop, std::optional<std::uint8_t>& verdict, const Frame& frame)
    -> std::expected<Ended, typename std::invoke_result_t<const Frame&, Watch&>::error_type> {
    if (stop.program) {
        verdict.reset();  // what was written before counts for nothing
    }
    Watch watch(stop, verdict);
    const auto ran = frame(watch);
    stop.cycles = watch.left;
    if (!ran) {
        return std::unexpected(ran.error());
    }
    return watch.ended;
}

// Watches nothing: a frame run with it is the plain frame.
struct Unwatched {
    static bool at(std::uint16_t) { return false; }
    static bool before(std::uint16_t) { return false; }
    static bool after(std::uint64_t) { return false; }
};

}  // namespace tovrel::stop

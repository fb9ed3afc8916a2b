// Debug: breakpoints and stepping over a machine (core/machine), whichever
// it is.
//
// A breakpoint is an address whose instruction the run stops before, with
// an optional condition on a register or a memory byte; a run resumes a
// frame a break cut short exactly where it stood, so that a run broken and
// resumed gives the frames and the samples of one never broken.
//
//   debug::Breakpoints breaks;
//   breaks.add(0x8000, *debug::parse_condition("A==0x10"));
//   auto hit = debug::resume(machine, breaks, 50);     // Hit or the CPU's error
//   if (hit && hit->reason == debug::Reason::Break) ... // PC is 0x8000, A 0x10
//   debug::step_over(machine);                          // a CALL as one step
//
// Stepping: one instruction; over a call (CALL and RST on the Z80, JSR on
// the 6502) to the instruction after it at the same stack depth; out of the
// routine to the first return (RET, RETI, RETN; RTS, RTI) that leaves the
// stack pointer above where it stood.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/machine.hpp"

namespace tovrel::debug {

// What a condition compares: a register by name, or a memory byte.
enum class Compare : std::uint8_t { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };

struct Condition {
    std::string reg;            // "A", "HL"… ; empty for a memory byte
    std::uint16_t address = 0;  // the byte's address when `reg` is empty
    Compare compare = Compare::Equal;
    std::uint32_t value = 0;
    friend bool operator==(const Condition&, const Condition&) = default;
};

// "A==0x10", "(0x5C3A)!=0", "SP<$FF00", "HL>=1234": a register of the
// machine's processor (or a Z80 pair: BC, DE, HL, AF) or a byte in
// parentheses, an operator (== != < <= > >=), a number (decimal, or hex
// after 0x or $). The error names what is wrong.
std::expected<Condition, std::string> parse_condition(std::string_view text);

// Whether `condition` holds on `machine` as it stands; a register the
// processor does not have never holds. Memory is peeked, never read.
bool holds(const Condition& condition, machine::Machine& machine);

struct Breakpoint {
    std::uint16_t address = 0;
    std::optional<Condition> condition;
    friend bool operator==(const Breakpoint&, const Breakpoint&) = default;
};

struct Breakpoints {
    std::vector<Breakpoint> list;

    void add(std::uint16_t address) { list.push_back(Breakpoint{.address = address}); }
    void add(std::uint16_t address, Condition condition) {
        list.push_back(Breakpoint{.address = address, .condition = std::move(condition)});
    }
    bool empty() const { return list.empty(); }
    // A breakpoint at `pc` whose condition holds, if any.
    const Breakpoint* met(std::uint16_t pc, machine::Machine& machine) const;
};

enum class Reason : std::uint8_t {
    Frames,   // the frames asked for ran with no break
    Break,    // a breakpoint was met
    Stepped,  // a step ended where it should
    Program,  // the program's own verdict (the debug cartridge or port)
};

struct Hit {
    Reason reason = Reason::Frames;
    std::uint64_t frames = 0;                // frames completed on the way
    const Breakpoint* breakpoint = nullptr;  // with Reason::Break
};

// Runs until a breakpoint is met or `frames` frames have ended (the one a
// break cut short counts when it ends). An instruction at a breakpoint the
// run starts on runs first: resuming from a break moves on.
std::expected<Hit, CoreError> resume(machine::Machine& machine, const Breakpoints& breaks,
                                     std::uint64_t frames);

// One instruction, in the frame as it runs (an interrupt due is taken first
// as the frame would take it).
std::expected<Hit, CoreError> step(machine::Machine& machine);
// A call as one step; any other instruction as step().
std::expected<Hit, CoreError> step_over(machine::Machine& machine, std::uint64_t frames = 50 * 60);
// To the instruction after the return that leaves the routine running now.
std::expected<Hit, CoreError> step_out(machine::Machine& machine, std::uint64_t frames = 50 * 60);
// To the next instruction at `address` (breakpoints aside).
std::expected<Hit, CoreError> run_to(machine::Machine& machine, std::uint16_t address,
                                     std::uint64_t frames = 50 * 60);

// A line of a listing: where the instruction is, its bytes and its text.
struct Line {
    std::uint16_t address = 0;
    std::vector<std::uint8_t> bytes;
    std::string text;
    friend bool operator==(const Line&, const Line&) = default;
};

// The instructions around `pc` as the machine's disassembler reads them
// (memory peeked): up to `before` ahead of it, decoded from the furthest
// start a little way back whose instructions run on into `pc` exactly (the
// bytes before an address may be read in more than one way), then the one
// at `pc` and `after` more.
std::vector<Line> listing(machine::Machine& machine, std::uint16_t pc, unsigned before,
                          unsigned after);

// The register's value, or nullopt when the processor has none of that name.
std::optional<std::uint32_t> register_value(const machine::Machine& machine, std::string_view name);

}  // namespace tovrel::debug

/*
 * Runs a machine up to a breakpoint, by single instructions, over calls or out of them, and lists
 * the code around an address. The runs go through run_counted, which ends at a stop or a frame's
 * end and counts finished frames in the Hit; one makes a single instruction of it, and resume
 * alternates between the two. run_to and step_over use resume with a temporary breakpoint, so the
 * caller's own breakpoints do not stop them, nor do they stop step_out. Conditions are parsed once
 * from text and tested by holds when their address is reached.
 */
#include "core/debug.hpp"

#include <array>
#include <cctype>
#include <charconv>
#include <utility>

#include "core/c64/disassemble.hpp"
#include "core/z80/disassemble.hpp"

namespace tovrel::debug {
namespace {

// Longest first, so that "<=" is not taken for "<".
constexpr std::array<std::pair<std::string_view, Compare>, 6> OPERATORS{{
    {"==", Compare::Equal},
    {"!=", Compare::NotEqual},
    {"<=", Compare::LessEqual},
    {">=", Compare::GreaterEqual},
    {"<", Compare::Less},
    {">", Compare::Greater},
}};

// The Z80's register pairs, high byte first.
constexpr std::array<std::array<std::string_view, 3>, 4> PAIRS{{
    {"AF", "A", "F"},
    {"BC", "B", "C"},
    {"DE", "D", "E"},
    {"HL", "H", "L"},
}};

// The result is a view into the caller's text, which must outlive it. The casts matter because
// isspace is undefined for negative char values.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())) != 0) {
        text.remove_suffix(1);
    }
    return text;
}

// Decimal, or hex after "0x" or "$"; nullopt past `most`.
std::optional<std::uint32_t> number(std::string_view text, std::uint32_t most) {
    // std::from_chars takes no prefix for hex, so the prefix is cut off and only picks the base:
    // "12" gives 12 and "$12" gives 18.
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    } else if (text.starts_with("$")) {
        text.remove_prefix(1);
        base = 16;
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text must be digits: "12z" stops early, "0x" leaves nothing, and a value too large
    // for 32 bits reports an error, so each is refused. A sign is refused too.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value > most) {
        return std::nullopt;
    }
    return value;
}

bool compared(std::uint32_t left, Compare compare, std::uint32_t right) {
    switch (compare) {
    case Compare::Equal: return left == right;
    case Compare::NotEqual: return left != right;
    case Compare::Less: return left < right;
    case Compare::LessEqual: return left <= right;
    case Compare::Greater: return left > right;
    case Compare::GreaterEqual: return left >= right;
    }
    // Reached only with a value outside the enumeration.
    return false;
}

std::uint16_t pc_of(const machine::Machine& machine) {
    // A machine that lists no PC reads as 0 here instead of failing.
    return static_cast<std::uint16_t>(register_value(machine, "PC").value_or(0));
}
std::uint32_t sp_of(const machine::Machine& machine) {
    return register_value(machine, "SP").value_or(0);
}

// The instruction at `address` as the machine's disassembler reads it.
disassembly::Instruction at(machine::Machine& machine, std::uint16_t address) {
    const disassembly::ReadByte read = [&](std::uint16_t a) { return machine.peek(a); };
    return machine.kind() == MachineKind::C64 ? c64::disassemble(read, address)
                                              : z80::disassemble(read, address);
}

disassembly::Instruction at_pc(machine::Machine& machine) { return at(machine, pc_of(machine)); }

// The longest an instruction is on either processor (the Z80's DD CB d op).
constexpr unsigned LONGEST = 4;
// The bytes further back a listing decodes from to fall into step.
constexpr unsigned SYNC_BYTES = 16;

// Comparing prefixes lets a mnemonic match whatever operands or condition follow it.
bool starts_any(std::string_view text, std::initializer_list<std::string_view> heads) {
    for (const auto head : heads) {
        if (text.starts_with(head)) {
            return true;
        }
    }
    return false;
}

// One frame's run (or the rest of it) with `stop`; the frame's end counted in `hit`.
std::expected<stop::Ended, CoreError> run_counted(machine::Machine& machine, stop::Stop& stop,
                                                  Hit& hit) {
    stop::Ended ended;
    const auto whole = machine.run_watched(stop, ended);
    if (!whole) {
        return std::unexpected(whole.error());
    }
    // The frame limits of the public functions rest on this count, so a run that goes round this
    // function would not be limited.
    if (*whole) {
        ++hit.frames;
    }
    return ended;
}

// One instruction (or halt slot, or interrupt taken), whole frames counted in `hit`.
std::expected<stop::Ended, CoreError> one(machine::Machine& machine, Hit& hit) {
    for (;;) {
        stop::Stop single;
        // A limit of one cycle ends the run after the first thing executed. The Stop is built anew
        // each round because the run takes it by non-const reference.
        single.cycles = 1;
        const auto ended = run_counted(machine, single, hit);
        if (!ended || ended->reason != stop::Reason::None) {
            return ended;
        }
        // The frame ended before any instruction ran: the next one's first.
    }
}

}  // namespace

// Splits the text at its operator into a left side, a register or an address in parentheses, and a
// number. "a >= $10" gives register A, GreaterEqual and 16; "(0xD020) == 5" leaves reg empty,
// which marks a condition on memory.
std::expected<Condition, std::string> parse_condition(std::string_view text) {
    const std::string_view whole = trimmed(text);
    // The leftmost operator splits the text. At one position the table's order decides, so "A<=5"
    // splits at "<=" and not at "<", which would leave "=5" as the value.
    for (std::size_t at = 0; at < whole.size(); ++at) {
        for (const auto& [symbol, compare] : OPERATORS) {
            if (whole.substr(at, symbol.size()) != symbol) {
                continue;
            }
            const std::string_view left = trimmed(whole.substr(0, at));
            const std::string_view right = trimmed(whole.substr(at + symbol.size()));
            Condition condition;
            condition.compare = compare;
            if (left.empty()) {
                return std::unexpected("condition " + std::string(whole) +
                                       ": a register or (address) before " + std::string(symbol));
            }
            if (left.front() == '(') {
                // A lone "(" fails here too, so the text has at least two characters below and
                // size() - 2 cannot wrap.
                if (left.back() != ')') {
                    return std::unexpected("condition " + std::string(whole) + ": ) missing");
                }
                const auto address = number(trimmed(left.substr(1, left.size() - 2)), 0xFFFF);
                if (!address) {
                    return std::unexpected("condition " + std::string(whole) +
                                           ": invalid address " + std::string(left) +
                                           " (0 to 0xFFFF)");
                }
                condition.address = static_cast<std::uint16_t>(*address);
            } else {
                // Names are compared exactly later, hence the upper case. They are not checked
                // against a machine here, so an unknown register still parses.
                for (const char c : left) {
                    condition.reg.push_back(
                        static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
                }
            }
            // Memory is compared a byte at a time, so 256 is refused for an address but accepted
            // for a register of either width.
            const auto value = number(right, condition.reg.empty() ? 0xFF : 0xFFFF);
            if (!value) {
                return std::unexpected("condition " + std::string(whole) + ": invalid value " +
                                       std::string(right) +
                                       (condition.reg.empty() ? " (a byte, 0 to 0xFF)"
                                                              : " (0 to 0xFFFF)"));
            }
            condition.value = *value;
            return condition;
        }
    }
    return std::unexpected("condition " + std::string(whole) +
                           ": no comparison (==, !=, <, <=, >, >=)");
}

std::optional<std::uint32_t> register_value(const machine::Machine& machine,
                                            std::string_view name) {
    const auto registers = machine.registers();
    const auto find = [&](std::string_view wanted) -> std::optional<std::uint32_t> {
        for (const auto& reg : registers) {
            if (reg.name == wanted) {
                return reg.value;
            }
        }
        return std::nullopt;
    };
    // The machine's own list comes first; a pair is put together from its halves only when it is
    // not listed itself.
    if (const auto value = find(name)) {
        return value;
    }
    for (const auto& [pair, high, low] : PAIRS) {
        if (pair == name) {
            const auto h = find(high);
            const auto l = find(low);
            if (h && l) {
                // A 0x12 and F 0x34 give AF 0x1234.
                return *h << 8 | *l;
            }
        }
    }
    return std::nullopt;
}

bool holds(const Condition& condition, machine::Machine& machine) {
    if (condition.reg.empty()) {
        return compared(machine.peek(condition.address), condition.compare, condition.value);
    }
    const auto value = register_value(machine, condition.reg);
    // A register the machine does not have makes the condition false for each comparison, NotEqual
    // included.
    return value && compared(*value, condition.compare, condition.value);
}

// The first entry in list order that fits wins, so several breakpoints can share an address under
// different conditions. The pointer leads into list, so the Breakpoints must outlive its use.
const Breakpoint* Breakpoints::met(std::uint16_t pc, machine::Machine& machine) const {
    for (const auto& breakpoint : list) {
        if (breakpoint.address == pc &&
            (!breakpoint.condition || holds(*breakpoint.condition, machine))) {
            return &breakpoint;
        }
    }
    return nullptr;
}

std::vector<Line> listing(machine::Machine& machine, std::uint16_t pc, unsigned before,
                          unsigned after) {
    // The furthest start, within a reach, whose instructions run on into
    // `pc` exactly: decoding from further back falls into step with the
    // program more often than not.
    const unsigned reach = before * LONGEST + SYNC_BYTES;
    // Stays at pc when no start fits, and the listing then has no lines before pc. With before at
    // 5 the search begins 36 bytes back.
    std::uint16_t start = pc;
    for (unsigned back = reach; back > 0; --back) {
        auto address = static_cast<std::uint16_t>(pc - back);
        // Addresses wrap at 16 bits. Short of pc the distance is at most back; one byte past pc it
        // becomes 0xFFFF, which ends the walk as a miss.
        while (static_cast<std::uint16_t>(pc - address) <= back && address != pc) {
            address = static_cast<std::uint16_t>(address + at(machine, address).length);
        }
        if (address == pc) {
            start = static_cast<std::uint16_t>(pc - back);
            break;
        }
    }
    std::vector<Line> lines;
    std::uint16_t address = start;
    // Each line, and the address after it.
    const auto add = [&] {
        const auto instruction = at(machine, address);
        Line line{address, {}, instruction.text};
        for (unsigned i = 0; i < instruction.length; ++i) {
            line.bytes.push_back(machine.peek(static_cast<std::uint16_t>(address + i)));
        }
        lines.push_back(std::move(line));
        address = static_cast<std::uint16_t>(address + instruction.length);
    };
    // Ends only because the search above has already decoded this same path and met pc exactly.
    while (address != pc) {  // the start runs on into `pc`
        add();
    }
    // The extra bytes decoded to fall into step can give more lines than asked for; those nearest
    // to pc are kept.
    if (lines.size() > before) {
        lines.erase(lines.begin(), lines.end() - before);
    }
    // Goes round after + 1 times, since the first line is the instruction at pc itself.
    for (unsigned i = 0; i <= after; ++i) {
        add();
    }
    return lines;
}

// Alternates between runs that watch the breakpoints' addresses and single instructions that leave
// one. The limit is checked between these, and with frames at 0 nothing runs.
std::expected<Hit, CoreError> resume(machine::Machine& machine, const Breakpoints& breaks,
                                     std::uint64_t frames) {
    Hit hit;
    stop::Stop stop;
    for (const auto& breakpoint : breaks.list) {
        stop.add(breakpoint.address);
    }
    // Standing on a breakpoint's address counts as not moved, so continuing from a hit first
    // executes the instruction there and does not report the same hit again.
    bool moved = !stop.addresses[pc_of(machine)];
    while (hit.frames < frames) {
        if (!moved) {  // off the breakpoint the run stands on, or one not met
            const auto ended = one(machine, hit);
            if (!ended) {
                return std::unexpected(ended.error());
            }
            moved = true;
            continue;
        }
        // Each run gets its own copy, which keeps the prepared set of addresses unchanged for the
        // next round.
        stop::Stop watched = stop;
        const auto ended = run_counted(machine, watched, hit);
        if (!ended) {
            return std::unexpected(ended.error());
        }
        if (ended->reason == stop::Reason::Program) {
            hit.reason = Reason::Program;
            return hit;
        }
        if (ended->reason == stop::Reason::Address) {
            // The stop knows addresses only, so conditions are tested here. If none holds, the
            // next round steps past this instruction and the run goes on.
            if (const Breakpoint* met = breaks.met(pc_of(machine), machine)) {
                hit.reason = Reason::Break;
                hit.breakpoint = met;
                return hit;
            }
            moved = false;
        }
    }
    return hit;
}

std::expected<Hit, CoreError> step(machine::Machine& machine) {
    Hit hit;
    if (const auto ended = one(machine, hit); !ended) {
        return std::unexpected(ended.error());
    }
    hit.reason = Reason::Stepped;
    return hit;
}

std::expected<Hit, CoreError> run_to(machine::Machine& machine, std::uint16_t address,
                                     std::uint64_t frames) {
    Breakpoints target;
    target.add(address);
    // If the machine already stands on the address, resume steps off it first, so the run ends at
    // the next arrival there.
    auto hit = resume(machine, target, frames);
    if (hit && hit->reason == Reason::Break) {
        hit->reason = Reason::Stepped;
        // The pointer leads into the local target, which is gone once this function returns.
        hit->breakpoint = nullptr;
    }
    return hit;
}

std::expected<Hit, CoreError> step_over(machine::Machine& machine, std::uint64_t frames) {
    const auto instruction = at_pc(machine);
    // Conditional calls count as well: one that is not taken arrives at the next instruction with
    // SP unchanged and stops there.
    const bool call = machine.kind() == MachineKind::C64
                          ? instruction.text.starts_with("JSR")
                          : starts_any(instruction.text, {"CALL", "RST"});
    if (!call) {
        return step(machine);
    }
    // A JSR at 0xC000 is three bytes long, so the run ends at 0xC003.
    const auto after = static_cast<std::uint16_t>(pc_of(machine) + instruction.length);
    // The stack grows downwards on both processors: the call's own return brings SP back to this
    // value, while an inner call arrives with a lower one.
    const std::uint32_t depth = sp_of(machine);
    Hit total;
    for (;;) {
        // Each round gets what is left of the limit; the min keeps the unsigned subtraction from
        // wrapping once the count has passed it.
        const auto hit = run_to(machine, after, frames - std::min(frames, total.frames));
        if (!hit) {
            return hit;
        }
        total.frames += hit->frames;
        // Deeper down (a recursive call reaching the same place) goes on.
        if (hit->reason != Reason::Stepped || sp_of(machine) >= depth) {
            total.reason = hit->reason;
            return total;
        }
    }
}

// Runs one instruction at a time, because where the routine will return to is not known
// beforehand; only a return instruction that lifts SP above its starting value ends it.
std::expected<Hit, CoreError> step_out(machine::Machine& machine, std::uint64_t frames) {
    const std::uint32_t depth = sp_of(machine);
    const bool c64 = machine.kind() == MachineKind::C64;
    Hit hit;
    while (hit.frames < frames) {
        // Read before the instruction runs, since PC has moved on afterwards.
        const std::string text = at_pc(machine).text;
        const bool returning = c64 ? starts_any(text, {"RTS", "RTI"}) : text.starts_with("RET");
        const auto ended = one(machine, hit);
        if (!ended) {
            return std::unexpected(ended.error());
        }
        if (ended->reason == stop::Reason::Program) {
            hit.reason = Reason::Program;
            return hit;
        }
        // With SP at 0xF0, an inner JSR takes it to 0xEE and its RTS back to 0xF0, which is not
        // above; the routine's own RTS gives 0xF2 and ends the run. A conditional return not taken
        // leaves SP alone and goes on.
        if (returning && sp_of(machine) > depth) {
            hit.reason = Reason::Stepped;
            return hit;
        }
    }
    return hit;
}

}  // namespace tovrel::debug

// Z80 processor, one whole instruction per step.
//
// The CPU is a set of templates over its bus: a Memory with read(address) and
// write(address, value), and Ports with input(port) and output(port, value,
// memory). Each step returns the instruction's documented T-state count.
//
//   tovrel::z80::Z80 cpu;  cpu.pc = 0x8000;
//   auto t = tovrel::z80::step(cpu, memory, ports);  // T-states, or UnimplementedOpcode
//   if (cpu.iff1 && !cpu.ei_pending) tovrel::z80::accept_interrupt(cpu, memory);  // 13
//   tovrel::z80::accept_interrupt(cpu, memory, ports, 0xCF);  // IM 0 with RST 8 on the bus
//
// Flags are those of the NMOS Z80, bits 5 and 3 (Y and X) included: from the
// result, the operand (CP), MEMPTR (BIT n,(HL)), the program counter (a block
// instruction that repeats) or, for SCF and CCF, from A and the flags the previous
// instruction wrote (`q`). `memptr` is the internal WZ register as the chip
// updates it. EI enables at once but marks `ei_pending`, which holds off an
// interrupt until the next instruction has ended; every step clears it. In IM 0
// the interrupt executes the byte on the data bus (0xFF, RST 38, on a floating
// bus).
//
// A memory that keeps time (`Timed`) is told of every machine cycle as it
// happens, in the chip's order, so that it can add contention; the step still
// returns the uncontended count. The caller (the frame loop) idles while halted
// and decides when an interrupt is taken. The CB, DD/FD and ED groups live in bits.hpp, index.hpp
// and extended.hpp, the control-flow opcodes in flow.hpp; this header pulls them in.
#pragma once

#include <array>
#include <cstdint>
#include <expected>

#include "core/error.hpp"
#include "core/record.hpp"

// The instruction bodies are small and called with constant register codes from
// the decode switch; inlining them is what folds the register choice away.
#define TOVREL_Z80_INLINE [[gnu::always_inline]] inline

// Expands CASE(n) for every opcode byte, to build switches whose cases are
// compile-time specialised instruction bodies.
// clang-format off
#define TOVREL_Z80_EACH4(CASE, n) CASE(n) CASE(n + 1) CASE(n + 2) CASE(n + 3)
#define TOVREL_Z80_EACH16(CASE, n)                            \
    TOVREL_Z80_EACH4(CASE, n) TOVREL_Z80_EACH4(CASE, n + 4)   \
    TOVREL_Z80_EACH4(CASE, n + 8) TOVREL_Z80_EACH4(CASE, n + 12)
#define TOVREL_Z80_EACH64(CASE, n)                              \
    TOVREL_Z80_EACH16(CASE, n) TOVREL_Z80_EACH16(CASE, n + 16)  \
    TOVREL_Z80_EACH16(CASE, n + 32) TOVREL_Z80_EACH16(CASE, n + 48)
#define TOVREL_Z80_EACH_OPCODE(CASE)                            \
    TOVREL_Z80_EACH64(CASE, 0x00) TOVREL_Z80_EACH64(CASE, 0x40) \
    TOVREL_Z80_EACH64(CASE, 0x80) TOVREL_Z80_EACH64(CASE, 0xC0)
// clang-format on

namespace tovrel::z80 {

namespace flag {
inline constexpr std::uint8_t S = 0x80;
inline constexpr std::uint8_t Z = 0x40;
inline constexpr std::uint8_t H = 0x10;
inline constexpr std::uint8_t PV = 0x04;
inline constexpr std::uint8_t N = 0x02;
inline constexpr std::uint8_t C = 0x01;
inline constexpr std::uint8_t Y = 0x20;  // bit 5, undocumented
inline constexpr std::uint8_t X = 0x08;  // bit 3, undocumented
inline constexpr std::uint8_t XY = X | Y;
}  // namespace flag

// `index_mode` values.
inline constexpr std::uint8_t PLAIN_HL = 0;
inline constexpr std::uint8_t USE_IX = 1;
inline constexpr std::uint8_t USE_IY = 2;
inline constexpr std::uint8_t AT_IX = 3;
inline constexpr std::uint8_t AT_IY = 4;

inline constexpr std::uint8_t HALT = 0x76;

struct Z80 {
    std::uint16_t pc = 0;
    std::uint16_t sp = 0;
    std::uint16_t ix = 0;
    std::uint16_t iy = 0;
    std::uint16_t index_address = 0;
    std::uint16_t memptr = 0;  // WZ: the address latch of the last access that set it
    std::uint8_t a = 0;
    std::uint8_t f = 0;
    std::uint8_t b = 0;
    std::uint8_t c = 0;
    std::uint8_t d = 0;
    std::uint8_t e = 0;
    std::uint8_t h = 0;
    std::uint8_t l = 0;
    std::uint8_t a_alt = 0;
    std::uint8_t f_alt = 0;
    std::uint8_t b_alt = 0;
    std::uint8_t c_alt = 0;
    std::uint8_t d_alt = 0;
    std::uint8_t e_alt = 0;
    std::uint8_t h_alt = 0;
    std::uint8_t l_alt = 0;
    std::uint8_t i = 0;
    std::uint8_t r = 0;
    std::uint8_t im = 0;
    bool iff1 = false;
    bool iff2 = false;
    bool halted = false;
    // Set at the start of every step, side by side so that one store does it.
    std::uint8_t q = 0;  // the flags the last instruction wrote; 0 when it wrote none
    std::uint8_t index_mode = PLAIN_HL;
    bool ei_pending = false;
    bool taken = false;
    bool copied_iff2 = false;  // LD A,I or LD A,R put IFF2 in P/V

    friend bool operator==(const Z80&, const Z80&) = default;
};

// The fields a saved state keeps, in order.
template <record::Of<Z80> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.pc, self.sp, self.ix, self.iy, self.index_address, self.memptr, self.a, self.f,
          self.b, self.c, self.d, self.e, self.h, self.l, self.a_alt, self.f_alt, self.b_alt,
          self.c_alt, self.d_alt, self.e_alt, self.h_alt, self.l_alt, self.i, self.r, self.im,
          self.iff1, self.iff2, self.halted, self.q, self.index_mode, self.ei_pending, self.taken,
          self.copied_iff2);
}

// A snapshot cannot say whether the processor was in its HALT: resting on
// one, it is taken to be. An interrupt then returns past the HALT, as on the
// machine; taken as about to run it, an interrupt that comes first would
// return onto the HALT with interrupts off, to wait there for ever.
inline void restore_halt(Z80& cpu, std::uint8_t opcode_at_pc) {
    cpu.halted = opcode_at_pc == HALT;
}

// ---------------------------------------------------------------------------
// Flag helpers and tables.

namespace detail {

// S, Z, Y and X of a byte result, with P/V as even parity.
inline constexpr std::array<std::uint8_t, 256> SZXYP = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        unsigned ones = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            ones += (v >> bit) & 1u;
        }
        table[v] = static_cast<std::uint8_t>((v & (flag::S | flag::XY)) | (v == 0 ? flag::Z : 0) |
                                             ((ones & 1u) == 0 ? flag::PV : 0));
    }
    return table;
}();

// S, Z, Y and X of a byte result.
TOVREL_Z80_INLINE std::uint8_t szxy(std::uint8_t v) {
    return static_cast<std::uint8_t>((v & (flag::S | flag::XY)) | (v == 0 ? flag::Z : 0));
}

// F as an instruction computes it: what it writes is also what it leaves in Q.
TOVREL_Z80_INLINE void set_f(Z80& cpu, unsigned f) {
    cpu.f = static_cast<std::uint8_t>(f);
    cpu.q = cpu.f;
}

TOVREL_Z80_INLINE std::uint16_t word(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>((high << 8) | low);
}

TOVREL_Z80_INLINE std::uint8_t high(std::uint16_t w) {
    return static_cast<std::uint8_t>(w >> 8);
}
TOVREL_Z80_INLINE std::uint8_t low(std::uint16_t w) {
    return static_cast<std::uint8_t>(w);
}

// R counts opcode fetches in its low 7 bits; bit 7 only changes through LD R,A.
TOVREL_Z80_INLINE void count_fetch(Z80& cpu) {
    cpu.r = static_cast<std::uint8_t>((cpu.r & 0x80) | ((cpu.r + 1) & 0x7F));
}

// A memory that keeps time (the Spectrum's bus, with contention) is told of
// every machine cycle: `fetch` is an opcode fetch (4 T-states), `read` and
// `write` take 3, `idle(address, n)` is n internal T-states with `address` on
// the bus, `wait(n)` n T-states the memory does not see. A plain memory has
// only read and write, and these calls vanish.
template <class Memory>
concept Timed = requires(Memory& memory) {
    memory.fetch(std::uint16_t{});
    memory.idle(std::uint16_t{}, 1u);
    memory.wait(1u);
};

template <class Memory>
TOVREL_Z80_INLINE void idle(Memory& memory, std::uint16_t address, unsigned tstates) {
    if constexpr (Timed<Memory>) {
        memory.idle(address, tstates);
    }
}

template <class Memory>
TOVREL_Z80_INLINE void wait(Memory& memory, unsigned tstates) {
    if constexpr (Timed<Memory>) {
        memory.wait(tstates);
    }
}

// What the refresh puts on the address bus during internal cycles.
TOVREL_Z80_INLINE std::uint16_t ir(const Z80& cpu) {
    return static_cast<std::uint16_t>((cpu.i << 8) | cpu.r);
}

template <class Memory>
TOVREL_Z80_INLINE std::uint8_t fetch_opcode(Z80& cpu, Memory& memory) {
    std::uint8_t opcode = 0;
    if constexpr (Timed<Memory>) {
        opcode = memory.fetch(cpu.pc);
    } else {
        opcode = memory.read(cpu.pc);
    }
    cpu.pc = static_cast<std::uint16_t>(cpu.pc + 1);
    count_fetch(cpu);
    return opcode;
}

template <class Memory>
TOVREL_Z80_INLINE std::uint8_t fetch_byte(Z80& cpu, Memory& memory) {
    const std::uint8_t value = memory.read(cpu.pc);
    cpu.pc = static_cast<std::uint16_t>(cpu.pc + 1);
    return value;
}

// Signed displacement added to a base address, wrapping at 64 KB.
TOVREL_Z80_INLINE std::uint16_t displace(std::uint16_t base, std::uint8_t d) {
    return static_cast<std::uint16_t>(base + static_cast<std::int8_t>(d));
}

// HL, IX or IY by index_mode. `Indexed` false means index_mode is known to be 0.
template <bool Indexed>
TOVREL_Z80_INLINE std::uint16_t get_hl(const Z80& cpu) {
    if constexpr (Indexed) {
        switch (cpu.index_mode) {
        case USE_IX:
        case AT_IX: return cpu.ix;
        case USE_IY:
        case AT_IY: return cpu.iy;
        default: break;
        }
    }
    return word(cpu.h, cpu.l);
}

template <bool Indexed>
TOVREL_Z80_INLINE void set_hl(Z80& cpu, std::uint16_t value) {
    if constexpr (Indexed) {
        switch (cpu.index_mode) {
        case USE_IX:
        case AT_IX: cpu.ix = value; return;
        case USE_IY:
        case AT_IY: cpu.iy = value; return;
        default: break;
        }
    }
    cpu.h = high(value);
    cpu.l = low(value);
}

// Register pair by code: 0 BC, 1 DE, 2 HL (IX, IY), 3 SP.
template <bool Indexed>
TOVREL_Z80_INLINE std::uint16_t get_pair(const Z80& cpu, unsigned code) {
    switch (code & 3) {
    case 0: return word(cpu.b, cpu.c);
    case 1: return word(cpu.d, cpu.e);
    case 2: return get_hl<Indexed>(cpu);
    default: return cpu.sp;
    }
}

template <bool Indexed>
TOVREL_Z80_INLINE void set_pair(Z80& cpu, unsigned code, std::uint16_t value) {
    switch (code & 3) {
    case 0:
        cpu.b = high(value);
        cpu.c = low(value);
        return;
    case 1:
        cpu.d = high(value);
        cpu.e = low(value);
        return;
    case 2: set_hl<Indexed>(cpu, value); return;
    default: cpu.sp = value; return;
    }
}

// Address of the register-code-6 operand: (HL), or (IX+d)/(IY+d) once decoded.
template <bool Indexed>
TOVREL_Z80_INLINE std::uint16_t operand_address(const Z80& cpu) {
    if constexpr (Indexed) {
        if (cpu.index_mode >= AT_IX) {
            return cpu.index_address;
        }
    }
    return word(cpu.h, cpu.l);
}

template <bool Indexed, class Memory>
TOVREL_Z80_INLINE std::uint8_t get_reg(Z80& cpu, Memory& memory, unsigned code) {
    switch (code & 7) {
    case 0: return cpu.b;
    case 1: return cpu.c;
    case 2: return cpu.d;
    case 3: return cpu.e;
    case 4:
        if constexpr (Indexed) {
            if (cpu.index_mode == USE_IX) {
                return high(cpu.ix);
            }
            if (cpu.index_mode == USE_IY) {
                return high(cpu.iy);
            }
        }
        return cpu.h;
    case 5:
        if constexpr (Indexed) {
            if (cpu.index_mode == USE_IX) {
                return low(cpu.ix);
            }
            if (cpu.index_mode == USE_IY) {
                return low(cpu.iy);
            }
        }
        return cpu.l;
    case 6: return memory.read(operand_address<Indexed>(cpu));
    default: return cpu.a;
    }
}

template <bool Indexed, class Memory>
TOVREL_Z80_INLINE void set_reg(Z80& cpu, Memory& memory, unsigned code, std::uint8_t value) {
    switch (code & 7) {
    case 0: cpu.b = value; return;
    case 1: cpu.c = value; return;
    case 2: cpu.d = value; return;
    case 3: cpu.e = value; return;
    case 4:
        if constexpr (Indexed) {
            if (cpu.index_mode == USE_IX) {
                cpu.ix = word(value, low(cpu.ix));
                return;
            }
            if (cpu.index_mode == USE_IY) {
                cpu.iy = word(value, low(cpu.iy));
                return;
            }
        }
        cpu.h = value;
        return;
    case 5:
        if constexpr (Indexed) {
            if (cpu.index_mode == USE_IX) {
                cpu.ix = word(high(cpu.ix), value);
                return;
            }
            if (cpu.index_mode == USE_IY) {
                cpu.iy = word(high(cpu.iy), value);
                return;
            }
        }
        cpu.l = value;
        return;
    case 6: memory.write(operand_address<Indexed>(cpu), value); return;
    default: cpu.a = value; return;
    }
}

// MEMPTR after A is stored to (or output at) an address: A high, the address's
// low byte plus one low.
TOVREL_Z80_INLINE std::uint16_t store_latch(std::uint8_t a, std::uint16_t address) {
    return word(a, static_cast<std::uint8_t>(address + 1));
}

// Condition code k of JP/JR/CALL/RET cc.
TOVREL_Z80_INLINE bool condition(const Z80& cpu, unsigned k) {
    switch (k & 7) {
    case 0: return (cpu.f & flag::Z) == 0;
    case 1: return (cpu.f & flag::Z) != 0;
    case 2: return (cpu.f & flag::C) == 0;
    case 3: return (cpu.f & flag::C) != 0;
    case 4: return (cpu.f & flag::PV) == 0;
    case 5: return (cpu.f & flag::PV) != 0;
    case 6: return (cpu.f & flag::S) == 0;
    default: return (cpu.f & flag::S) != 0;
    }
}

}  // namespace detail

// ---------------------------------------------------------------------------
// Register codes, ALU, stack and word helpers.

template <class Memory>
TOVREL_Z80_INLINE std::uint8_t read_reg(Z80& cpu, Memory& memory, unsigned code) {
    return detail::get_reg<true>(cpu, memory, code);
}

template <class Memory>
TOVREL_Z80_INLINE void write_reg(Z80& cpu, Memory& memory, unsigned code, std::uint8_t value) {
    detail::set_reg<true>(cpu, memory, code, value);
}

// The eight accumulator operations: 0 ADD, 1 ADC, 2 SUB, 3 SBC, 4 AND, 5 XOR, 6 OR, 7 CP.
// Y and X come from the result, for CP from the operand.
TOVREL_Z80_INLINE void apply_alu(Z80& cpu, unsigned operation, std::uint8_t value) {
    const unsigned a = cpu.a;
    const unsigned v = value;
    switch (operation & 7) {
    case 0:
    case 1: {
        const unsigned carry = (operation & 7) == 1 ? (cpu.f & flag::C) : 0u;
        const unsigned sum = a + v + carry;
        const auto result = static_cast<std::uint8_t>(sum);
        detail::set_f(cpu, detail::szxy(result) |
                               (((a & 15) + (v & 15) + carry) > 15 ? flag::H : 0) |
                               ((~(a ^ v) & (a ^ result) & 0x80) != 0 ? flag::PV : 0) |
                               (sum > 255 ? flag::C : 0));
        cpu.a = result;
        return;
    }
    case 2:
    case 3:
    case 7: {
        const unsigned carry = (operation & 7) == 3 ? (cpu.f & flag::C) : 0u;
        const auto result = static_cast<std::uint8_t>(a - v - carry);
        const unsigned xy = (operation & 7) == 7 ? v : result;
        detail::set_f(cpu, (result & flag::S) | (result == 0 ? flag::Z : 0) | (xy & flag::XY) |
                               ((a & 15) < (v & 15) + carry ? flag::H : 0) |
                               (((a ^ v) & (a ^ result) & 0x80) != 0 ? flag::PV : 0) | flag::N |
                               (a < v + carry ? flag::C : 0));
        if ((operation & 7) != 7) {
            cpu.a = result;
        }
        return;
    }
    case 4:
        cpu.a = static_cast<std::uint8_t>(a & v);
        detail::set_f(cpu, detail::SZXYP[cpu.a] | flag::H);
        return;
    case 5:
        cpu.a = static_cast<std::uint8_t>(a ^ v);
        detail::set_f(cpu, detail::SZXYP[cpu.a]);
        return;
    default:
        cpu.a = static_cast<std::uint8_t>(a | v);
        detail::set_f(cpu, detail::SZXYP[cpu.a]);
        return;
    }
}

template <class Memory>
TOVREL_Z80_INLINE std::uint16_t peek_word(Memory& memory, std::uint16_t address) {
    const std::uint8_t lo = memory.read(address);
    const std::uint8_t hi = memory.read(static_cast<std::uint16_t>(address + 1));
    return detail::word(hi, lo);
}

template <class Memory>
TOVREL_Z80_INLINE void write_word(Memory& memory, std::uint16_t address, std::uint16_t value) {
    memory.write(address, detail::low(value));
    memory.write(static_cast<std::uint16_t>(address + 1), detail::high(value));
}

// The high byte goes first, to SP - 1.
template <class Memory>
TOVREL_Z80_INLINE void push(Z80& cpu, Memory& memory, std::uint16_t value) {
    cpu.sp = static_cast<std::uint16_t>(cpu.sp - 1);
    memory.write(cpu.sp, detail::high(value));
    cpu.sp = static_cast<std::uint16_t>(cpu.sp - 1);
    memory.write(cpu.sp, detail::low(value));
}

template <class Memory>
TOVREL_Z80_INLINE std::uint16_t pop(Z80& cpu, Memory& memory) {
    const std::uint16_t value = peek_word(memory, cpu.sp);
    cpu.sp = static_cast<std::uint16_t>(cpu.sp + 2);
    return value;
}

// ---------------------------------------------------------------------------
// T-states of unprefixed instructions.

// Decided by opcode pattern; entries for the prefix bytes are never used.
constexpr std::uint32_t unprefixed_cycles(std::uint8_t opcode, bool taken) {
    const unsigned op = opcode;
    const unsigned y = (op >> 3) & 7;
    const unsigned z = op & 7;
    if (op == 0x18) {
        return 12;
    }
    if (op == 0x10) {
        return taken ? 13 : 8;
    }
    if (op == 0x20 || op == 0x28 || op == 0x30 || op == 0x38) {
        return taken ? 12 : 7;
    }
    if ((op & 0xC7) == 0xC4) {
        return taken ? 17 : 10;
    }
    if ((op & 0xC7) == 0xC0) {
        return taken ? 11 : 5;
    }
    if ((op & 0xCF) == 0x01) {
        return 10;
    }
    if ((op & 0xC7) == 0x03) {
        return 6;
    }
    if ((op & 0xCF) == 0x09) {
        return 11;
    }
    if ((op & 0xC6) == 0x04) {
        return y == 6 ? 11 : 4;
    }
    if ((op & 0xC7) == 0x06) {
        return y == 6 ? 10 : 7;
    }
    if (op >= 0x40 && op < 0x80) {
        return (op != 0x76 && (y == 6 || z == 6)) ? 7 : 4;
    }
    if (op >= 0x80 && op < 0xC0) {
        return z == 6 ? 7 : 4;
    }
    if ((op & 0xC7) == 0xC6) {
        return 7;
    }
    if ((op & 0xCF) == 0xC5) {
        return 11;
    }
    if ((op & 0xCF) == 0xC1) {
        return 10;
    }
    if ((op & 0xC7) == 0xC2) {
        return 10;
    }
    if ((op & 0xC7) == 0xC7) {
        return 11;
    }
    switch (op) {
    case 0xC3:
    case 0xC9: return 10;
    case 0xCD: return 17;
    case 0xD3:
    case 0xDB: return 11;
    case 0xE3: return 19;
    case 0xF9: return 6;
    case 0x22:
    case 0x2A: return 16;
    case 0x32:
    case 0x3A: return 13;
    case 0x02:
    case 0x12:
    case 0x0A:
    case 0x1A: return 7;
    default: return 4;
    }
}

// ---------------------------------------------------------------------------
// The instruction groups. Declared here, defined in their own headers (included
// at the end of this one) because they and the core call each other.

template <class Memory, class Ports>
inline std::expected<void, CoreError> execute(Z80& cpu, Memory& memory, Ports& ports,
                                              std::uint8_t opcode);

namespace flow {
template <std::uint8_t Opcode, bool Indexed, class Memory>
TOVREL_Z80_INLINE bool op(Z80& cpu, Memory& memory);
template <class Memory>
bool run(Z80& cpu, Memory& memory, std::uint8_t opcode);
template <class Memory>
TOVREL_Z80_INLINE void call(Z80& cpu, Memory& memory);
}  // namespace flow

namespace bits {
template <class Memory>
inline void apply(Z80& cpu, Memory& memory, std::uint8_t opcode, bool memory_mode,
                  std::uint16_t address);
}  // namespace bits

namespace index {
template <class Memory, class Ports>
std::expected<std::uint32_t, CoreError> run(Z80& cpu, Memory& memory, Ports& ports, bool use_ix);
}  // namespace index

namespace extended {
template <class Memory, class Ports>
std::uint32_t run(Z80& cpu, Memory& memory, Ports& ports);
}  // namespace extended

}  // namespace tovrel::z80

#include "core/z80/bits.hpp"
#include "core/z80/extended.hpp"
#include "core/z80/flow.hpp"
#include "core/z80/index.hpp"

namespace tovrel::z80 {
namespace detail {

// One unprefixed opcode, decoded at compile time; the flow opcodes are delegated.
// Returns false for bytes without a rule here (the prefixes).
template <std::uint8_t Opcode, bool Indexed, class Memory, class Ports>
TOVREL_Z80_INLINE bool op(Z80& cpu, Memory& memory, Ports& ports) {
    constexpr unsigned x = Opcode >> 6;
    constexpr unsigned y = (Opcode >> 3) & 7;
    constexpr unsigned z = Opcode & 7;
    constexpr unsigned p = y >> 1;
    constexpr unsigned q = y & 1;
    if constexpr (Opcode == HALT) {  // HALT: PC stays on the HALT byte
        cpu.halted = true;
        cpu.pc = static_cast<std::uint16_t>(cpu.pc - 1);
    } else if constexpr (x == 1) {  // LD r,r'
        set_reg<Indexed>(cpu, memory, y, get_reg<Indexed>(cpu, memory, z));
    } else if constexpr (x == 2) {
        apply_alu(cpu, y, get_reg<Indexed>(cpu, memory, z));
    } else if constexpr (x == 3 && z == 6) {
        apply_alu(cpu, y, fetch_byte(cpu, memory));
    } else if constexpr (Opcode == 0x00) {
    } else if constexpr (x == 0 && z == 1 && q == 0) {  // LD rr,nn
        set_pair<Indexed>(cpu, p, peek_word(memory, cpu.pc));
        cpu.pc = static_cast<std::uint16_t>(cpu.pc + 2);
    } else if constexpr (x == 0 && z == 1) {  // ADD HL,rr
        const unsigned hl = get_hl<Indexed>(cpu);
        const unsigned v = get_pair<Indexed>(cpu, p);
        const unsigned sum = hl + v;
        idle(memory, ir(cpu), 7);
        cpu.memptr = static_cast<std::uint16_t>(hl + 1);
        set_f(cpu, (cpu.f & (flag::S | flag::Z | flag::PV)) | ((sum >> 8) & flag::XY) |
                       ((hl & 0xFFF) + (v & 0xFFF) > 0xFFF ? flag::H : 0) |
                       (sum > 0xFFFF ? flag::C : 0));
        set_hl<Indexed>(cpu, static_cast<std::uint16_t>(sum));
    } else if constexpr (x == 0 && z == 2 && p < 2) {  // LD (BC)/(DE),A and back
        const std::uint16_t address = p == 0 ? word(cpu.b, cpu.c) : word(cpu.d, cpu.e);
        if constexpr (q == 0) {
            memory.write(address, cpu.a);
            cpu.memptr = store_latch(cpu.a, address);
        } else {
            cpu.a = memory.read(address);
            cpu.memptr = static_cast<std::uint16_t>(address + 1);
        }
    } else if constexpr (x == 0 && z == 2) {  // LD (nn),HL / LD HL,(nn) / LD (nn),A / LD A,(nn)
        const std::uint16_t address = peek_word(memory, cpu.pc);
        cpu.pc = static_cast<std::uint16_t>(cpu.pc + 2);
        cpu.memptr = static_cast<std::uint16_t>(address + 1);
        if constexpr (p == 2 && q == 0) {
            write_word(memory, address, get_hl<Indexed>(cpu));
        } else if constexpr (p == 2) {
            set_hl<Indexed>(cpu, peek_word(memory, address));
        } else if constexpr (q == 0) {
            memory.write(address, cpu.a);
            cpu.memptr = store_latch(cpu.a, address);
        } else {
            cpu.a = memory.read(address);
        }
    } else if constexpr (x == 0 && z == 3) {  // INC rr / DEC rr
        const unsigned value = get_pair<Indexed>(cpu, p);
        idle(memory, ir(cpu), 2);
        set_pair<Indexed>(cpu, p, static_cast<std::uint16_t>(q == 0 ? value + 1 : value - 1));
    } else if constexpr (x == 0 && z == 4) {  // INC r
        const std::uint8_t old = get_reg<Indexed>(cpu, memory, y);
        if constexpr (y == 6) {
            idle(memory, operand_address<Indexed>(cpu), 1);
        }
        const auto result = static_cast<std::uint8_t>(old + 1);
        set_f(cpu, (cpu.f & flag::C) | szxy(result) | ((old & 0x0F) == 0x0F ? flag::H : 0) |
                       (old == 0x7F ? flag::PV : 0));
        set_reg<Indexed>(cpu, memory, y, result);
    } else if constexpr (x == 0 && z == 5) {  // DEC r
        const std::uint8_t old = get_reg<Indexed>(cpu, memory, y);
        if constexpr (y == 6) {
            idle(memory, operand_address<Indexed>(cpu), 1);
        }
        const auto result = static_cast<std::uint8_t>(old - 1);
        set_f(cpu, (cpu.f & flag::C) | szxy(result) | ((old & 0x0F) == 0 ? flag::H : 0) |
                       (old == 0x80 ? flag::PV : 0) | flag::N);
        set_reg<Indexed>(cpu, memory, y, result);
    } else if constexpr (x == 0 && z == 6) {  // LD r,n (after the displacement under DD/FD)
        const std::uint8_t n = fetch_byte(cpu, memory);
        if constexpr (Indexed && y == 6) {  // LD (IX+d),n adds its time at n
            if (cpu.index_mode >= AT_IX) {
                idle(memory, static_cast<std::uint16_t>(cpu.pc - 1), 2);
            }
        }
        set_reg<Indexed>(cpu, memory, y, n);
    } else if constexpr (Opcode == 0xD3) {  // OUT (n),A
        const std::uint8_t n = fetch_byte(cpu, memory);
        ports.output(word(cpu.a, n), cpu.a, memory);
        cpu.memptr = store_latch(cpu.a, n);
    } else if constexpr (Opcode == 0xDB) {  // IN A,(n)
        const std::uint8_t n = fetch_byte(cpu, memory);
        const std::uint16_t port = word(cpu.a, n);
        cpu.a = ports.input(port);
        cpu.memptr = static_cast<std::uint16_t>(port + 1);
    } else {
        return flow::op<Opcode, Indexed>(cpu, memory);
    }
    return true;
}

// One instruction whose first byte is `opcode`; `last_q` is what the previous
// instruction left in Q (SCF and CCF read it).
template <std::uint8_t Opcode, class Memory, class Ports>
TOVREL_Z80_INLINE std::expected<std::uint32_t, CoreError> step_op(Z80& cpu, Memory& memory,
                                                                  Ports& ports,
                                                                  std::uint8_t last_q) {
    if constexpr (Opcode == 0xCB) {
        const std::uint8_t operation = fetch_opcode(cpu, memory);
        bits::apply(cpu, memory, operation, false, 0);
        if ((operation & 7) != 6) {
            return 8u;
        }
        return (operation & 0xC0) == 0x40 ? 12u : 15u;
    } else if constexpr (Opcode == 0xDD || Opcode == 0xFD) {
        return index::run(cpu, memory, ports, Opcode == 0xDD);
    } else if constexpr (Opcode == 0xED) {
        return extended::run(cpu, memory, ports);
    } else if constexpr (Opcode == 0x37 || Opcode == 0x3F) {
        flow::detail::set_carry(cpu, Opcode == 0x3F, last_q);
        return 4u;
    } else {
        if (!op<Opcode, false>(cpu, memory, ports)) {
            return std::unexpected(CoreError::unimplemented_opcode(Opcode));
        }
        constexpr std::uint32_t if_taken = unprefixed_cycles(Opcode, true);
        constexpr std::uint32_t if_not = unprefixed_cycles(Opcode, false);
        if constexpr (if_taken == if_not) {
            return if_taken;
        } else {
            return cpu.taken ? if_taken : if_not;
        }
    }
}

// The instruction starting with `opcode`, already fetched (or taken from the data
// bus), with what every step starts with: no EI before it, Q cleared.
template <class Memory, class Ports>
inline std::expected<std::uint32_t, CoreError> dispatch(Z80& cpu, Memory& memory, Ports& ports,
                                                        std::uint8_t opcode) {
    const std::uint8_t last_q = cpu.q;
    cpu.q = 0;
    cpu.index_mode = PLAIN_HL;
    cpu.ei_pending = false;
    cpu.taken = true;
    cpu.copied_iff2 = false;
    switch (opcode) {
#define TOVREL_Z80_STEP_CASE(n) \
    case (n): return step_op<(n)>(cpu, memory, ports, last_q);
        TOVREL_Z80_EACH_OPCODE(TOVREL_Z80_STEP_CASE)
#undef TOVREL_Z80_STEP_CASE
    }
    return std::unexpected(CoreError::unimplemented_opcode(opcode));
}

// What answers an interrupt acknowledge on an idle bus: 0xFF from every port.
struct IdleBus {
    std::uint8_t input(std::uint16_t) const { return 0xFF; }
    template <class Memory>
    void output(std::uint16_t, std::uint8_t, Memory&) const {}
};

}  // namespace detail

// Executes an unprefixed opcode already fetched, under the current index_mode.
template <class Memory, class Ports>
inline std::expected<void, CoreError> execute(Z80& cpu, Memory& memory, Ports& ports,
                                              std::uint8_t opcode) {
    bool known = false;
    switch (opcode) {
#define TOVREL_Z80_EXECUTE_CASE(n) \
    case (n): known = detail::op<(n), true>(cpu, memory, ports); break;
        TOVREL_Z80_EACH_OPCODE(TOVREL_Z80_EXECUTE_CASE)
#undef TOVREL_Z80_EXECUTE_CASE
    }
    if (!known) {
        return std::unexpected(CoreError::unimplemented_opcode(opcode));
    }
    return {};
}

// One instruction: fetch, decode, execute; returns its T-states.
template <class Memory, class Ports>
std::expected<std::uint32_t, CoreError> step(Z80& cpu, Memory& memory, Ports& ports) {
    return detail::dispatch(cpu, memory, ports, detail::fetch_opcode(cpu, memory));
}

// A maskable interrupt. The acknowledge is an opcode fetch (R counts it) of 7
// T-states. IM 1 then pushes PC and jumps to 0x38: 13 T-states; IM 2 jumps
// through the word at I × 256 + the byte on the data bus: 19. IM 0 executes
// that byte as an instruction, PC not advanced by its fetch, in the
// instruction's time plus 2 (an RST byte: 13). A prefix byte goes on with bytes
// read at PC. Fails only as the instruction can.
template <class Memory, class Ports>
std::expected<std::uint32_t, CoreError> accept_interrupt(Z80& cpu, Memory& memory, Ports& ports,
                                                         std::uint8_t bus) {
    if (cpu.halted) {
        cpu.halted = false;
        cpu.pc = static_cast<std::uint16_t>(cpu.pc + 1);
    }
    cpu.iff1 = false;
    cpu.iff2 = false;
    if (cpu.copied_iff2) {  // the NMOS chip's P/V reads 0 when accepted straight after
        cpu.f = static_cast<std::uint8_t>(cpu.f & ~flag::PV);
        cpu.copied_iff2 = false;
    }
    detail::count_fetch(cpu);
    if (cpu.im == 0) {
        detail::wait(memory, 6);  // the acknowledge
        const auto t = detail::dispatch(cpu, memory, ports, bus);
        if (!t) {
            return t;
        }
        return *t + 2;
    }
    cpu.q = 0;
    cpu.ei_pending = false;
    detail::wait(memory, 7);  // the acknowledge
    push(cpu, memory, cpu.pc);
    if (cpu.im == 2) {
        cpu.pc = peek_word(memory, detail::word(cpu.i, bus));
        cpu.memptr = cpu.pc;
        return 19u;
    }
    cpu.pc = 0x0038;
    cpu.memptr = cpu.pc;
    return 13u;
}

// The Spectrum's interrupt: nothing drives the data bus, which floats at 0xFF, so
// IM 0 runs RST 38 just as IM 1 does (13 T-states) and IM 2 reads its vector
// at I × 256 + 0xFF (19).
template <class Memory>
std::uint32_t accept_interrupt(Z80& cpu, Memory& memory) {
    detail::IdleBus idle;
    return *accept_interrupt(cpu, memory, idle, 0xFF);
}
}  // namespace tovrel::z80

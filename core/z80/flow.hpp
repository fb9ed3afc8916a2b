// Z80 control flow and accumulator odds and ends: stack (PUSH, POP, CALL, RET,
// RST, EX (SP),HL, LD SP,HL), jumps (JP, JR, DJNZ, JP (HL)), exchanges (EX AF,AF',
// EXX, EX DE,HL), the accumulator rotates, DAA, CPL, SCF, CCF, DI and EI.
//
//   if (!tovrel::z80::flow::run(cpu, memory, opcode)) { /* not one of these */ }
//   tovrel::z80::flow::call(cpu, memory);  // CALL nn with PC at its operand
//
// Conditional instructions record their condition in `taken`; the T-states are
// the caller's. EI enables interrupts and marks `ei_pending`, which keeps an
// interrupt out until the next instruction has run. Jumps, calls, returns and
// RST leave their target in MEMPTR (JP and CALL even when not taken).
#pragma once

#include <utility>

#include "core/z80/z80.hpp"

namespace tovrel::z80::flow {

template <class Memory>
TOVREL_Z80_INLINE void call(Z80& cpu, Memory& memory) {
    const std::uint16_t target = peek_word(memory, cpu.pc);
    z80::detail::idle(memory, static_cast<std::uint16_t>(cpu.pc + 1), 1);
    push(cpu, memory, static_cast<std::uint16_t>(cpu.pc + 2));
    cpu.pc = target;
    cpu.memptr = target;
}

namespace detail {

using namespace tovrel::z80::detail;

TOVREL_Z80_INLINE void jump_to(Z80& cpu, std::uint16_t target) {
    cpu.pc = target;
    cpu.memptr = target;
}

// A relative jump taken: 5 T-states with the displacement's address on the bus.
template <class Memory>
TOVREL_Z80_INLINE void jump_relative(Z80& cpu, Memory& memory, std::uint8_t d) {
    idle(memory, static_cast<std::uint16_t>(cpu.pc - 1), 5);
    jump_to(cpu, displace(cpu.pc, d));
}

// DAA: 6 corrects the low digit when H is set or the digit is above 9, 0x60 the
// high one when C is set or A is above 0x99 (which also sets C); subtracted after
// N, added otherwise. H tells whether the low digit carried or borrowed.
TOVREL_Z80_INLINE void daa(Z80& cpu) {
    const unsigned a = cpu.a;
    const unsigned digit = a & 0x0F;
    const unsigned f = cpu.f;
    unsigned correction = 0;
    unsigned carry = f & flag::C;
    if ((f & flag::H) != 0 || digit > 9) {
        correction = 0x06;
    }
    if (carry != 0 || a > 0x99) {
        correction |= 0x60;
        carry = flag::C;
    }
    const bool subtract = (f & flag::N) != 0;
    const bool half = subtract ? ((f & flag::H) != 0 && digit < 6) : digit > 9;
    cpu.a = static_cast<std::uint8_t>(subtract ? a - correction : a + correction);
    set_f(cpu, SZXYP[cpu.a] | (f & flag::N) | (half ? flag::H : 0) | carry);
}

// SCF (complement false) and CCF. Y and X: A ORed with the flags unless the
// previous instruction wrote them (`last_q` = F then), in which case A alone.
TOVREL_Z80_INLINE void set_carry(Z80& cpu, bool complement, std::uint8_t last_q) {
    const unsigned f = cpu.f;
    const unsigned kept =
        (f & (flag::S | flag::Z | flag::PV)) | (((last_q ^ f) | cpu.a) & flag::XY);
    if (!complement) {
        set_f(cpu, kept | flag::C);
    } else {
        set_f(cpu, kept | ((f & flag::C) != 0 ? flag::H : flag::C));
    }
}

// RLCA, RRCA, RLA, RRA by y (0-3): S, Z, P/V kept, H = N = 0, C = the bit out.
TOVREL_Z80_INLINE void rotate_a(Z80& cpu, unsigned y) {
    const unsigned a = cpu.a;
    const unsigned old_c = cpu.f & flag::C;
    unsigned result = 0;
    unsigned out = 0;
    switch (y & 3) {
    case 0:
        result = (a << 1) | (a >> 7);
        out = a >> 7;
        break;
    case 1:
        result = (a >> 1) | (a << 7);
        out = a & 1;
        break;
    case 2:
        result = (a << 1) | old_c;
        out = a >> 7;
        break;
    default:
        result = (a >> 1) | (old_c << 7);
        out = a & 1;
        break;
    }
    cpu.a = static_cast<std::uint8_t>(result);
    set_f(cpu, (cpu.f & (flag::S | flag::Z | flag::PV)) | (cpu.a & flag::XY) | out);
}

template <class Memory>
TOVREL_Z80_INLINE void ret(Z80& cpu, Memory& memory) {
    jump_to(cpu, pop(cpu, memory));
}

}  // namespace detail

// One flow opcode, decoded at compile time; false for opcodes that are not ours.
template <std::uint8_t Opcode, bool Indexed, class Memory>
TOVREL_Z80_INLINE bool op(Z80& cpu, Memory& memory) {
    using namespace tovrel::z80::detail;
    constexpr unsigned x = Opcode >> 6;
    constexpr unsigned y = (Opcode >> 3) & 7;
    constexpr unsigned z = Opcode & 7;
    constexpr unsigned p = y >> 1;
    constexpr unsigned q = y & 1;
    if constexpr (x == 0 && z == 0 && y == 1) {  // EX AF,AF'
        std::swap(cpu.a, cpu.a_alt);
        std::swap(cpu.f, cpu.f_alt);
    } else if constexpr (x == 0 && z == 0 && y == 2) {  // DJNZ e
        idle(memory, ir(cpu), 1);
        const std::uint8_t d = fetch_byte(cpu, memory);
        cpu.b = static_cast<std::uint8_t>(cpu.b - 1);
        cpu.taken = cpu.b != 0;
        if (cpu.taken) {
            flow::detail::jump_relative(cpu, memory, d);
        }
    } else if constexpr (x == 0 && z == 0 && y == 3) {  // JR e
        const std::uint8_t d = fetch_byte(cpu, memory);
        flow::detail::jump_relative(cpu, memory, d);
    } else if constexpr (x == 0 && z == 0 && y >= 4) {  // JR cc,e
        const std::uint8_t d = fetch_byte(cpu, memory);
        cpu.taken = condition(cpu, y - 4);
        if (cpu.taken) {
            flow::detail::jump_relative(cpu, memory, d);
        }
    } else if constexpr (x == 0 && z == 7 && y < 4) {
        flow::detail::rotate_a(cpu, y);
    } else if constexpr (Opcode == 0x27) {
        flow::detail::daa(cpu);
    } else if constexpr (Opcode == 0x2F) {  // CPL
        cpu.a = static_cast<std::uint8_t>(~cpu.a);
        set_f(cpu, (cpu.f & (flag::S | flag::Z | flag::PV | flag::C)) | (cpu.a & flag::XY) |
                       flag::H | flag::N);
    } else if constexpr (Opcode == 0x37 || Opcode == 0x3F) {  // SCF, CCF
        // Q as this instruction's step found it: 0 after a prefix.
        flow::detail::set_carry(cpu, Opcode == 0x3F, cpu.q);
    } else if constexpr (x == 3 && z == 0) {  // RET cc
        idle(memory, ir(cpu), 1);
        cpu.taken = condition(cpu, y);
        if (cpu.taken) {
            flow::detail::ret(cpu, memory);
        }
    } else if constexpr (x == 3 && z == 1 && q == 0) {  // POP rr
        const std::uint16_t value = pop(cpu, memory);
        if constexpr (p == 3) {
            cpu.a = high(value);
            cpu.f = low(value);
        } else {
            set_pair<Indexed>(cpu, p, value);
        }
    } else if constexpr (Opcode == 0xC9) {
        flow::detail::ret(cpu, memory);
    } else if constexpr (Opcode == 0xD9) {  // EXX
        std::swap(cpu.b, cpu.b_alt);
        std::swap(cpu.c, cpu.c_alt);
        std::swap(cpu.d, cpu.d_alt);
        std::swap(cpu.e, cpu.e_alt);
        std::swap(cpu.h, cpu.h_alt);
        std::swap(cpu.l, cpu.l_alt);
    } else if constexpr (Opcode == 0xE9) {  // JP (HL)
        cpu.pc = get_hl<Indexed>(cpu);
    } else if constexpr (Opcode == 0xF9) {  // LD SP,HL
        idle(memory, ir(cpu), 2);
        cpu.sp = get_hl<Indexed>(cpu);
    } else if constexpr (x == 3 && z == 2) {  // JP cc,nn
        const std::uint16_t target = peek_word(memory, cpu.pc);
        cpu.taken = condition(cpu, y);
        cpu.memptr = target;
        cpu.pc = cpu.taken ? target : static_cast<std::uint16_t>(cpu.pc + 2);
    } else if constexpr (Opcode == 0xC3) {  // JP nn
        flow::detail::jump_to(cpu, peek_word(memory, cpu.pc));
    } else if constexpr (Opcode == 0xE3) {  // EX (SP),HL: the high bytes first, both ways
        const std::uint16_t value = peek_word(memory, cpu.sp);
        const std::uint16_t hl = get_hl<Indexed>(cpu);
        const auto above = static_cast<std::uint16_t>(cpu.sp + 1);
        idle(memory, above, 1);
        memory.write(above, high(hl));
        memory.write(cpu.sp, low(hl));
        idle(memory, cpu.sp, 2);
        set_hl<Indexed>(cpu, value);
        cpu.memptr = value;
    } else if constexpr (Opcode == 0xEB) {  // EX DE,HL: a DD or FD prefix changes nothing
        const std::uint16_t value = word(cpu.h, cpu.l);
        cpu.h = cpu.d;
        cpu.l = cpu.e;
        cpu.d = high(value);
        cpu.e = low(value);
    } else if constexpr (Opcode == 0xF3) {  // DI
        cpu.iff1 = false;
        cpu.iff2 = false;
        cpu.ei_pending = false;
    } else if constexpr (Opcode == 0xFB) {  // EI
        cpu.iff1 = true;
        cpu.iff2 = true;
        cpu.ei_pending = true;
    } else if constexpr (x == 3 && z == 4) {  // CALL cc,nn
        const std::uint16_t target = peek_word(memory, cpu.pc);
        cpu.pc = static_cast<std::uint16_t>(cpu.pc + 2);
        cpu.memptr = target;
        cpu.taken = condition(cpu, y);
        if (cpu.taken) {
            idle(memory, static_cast<std::uint16_t>(cpu.pc - 1), 1);
            push(cpu, memory, cpu.pc);
            cpu.pc = target;
        }
    } else if constexpr (x == 3 && z == 5 && q == 0) {  // PUSH rr
        idle(memory, ir(cpu), 1);
        if constexpr (p == 3) {
            push(cpu, memory, word(cpu.a, cpu.f));
        } else {
            push(cpu, memory, get_pair<Indexed>(cpu, p));
        }
    } else if constexpr (Opcode == 0xCD) {
        flow::call(cpu, memory);
    } else if constexpr (x == 3 && z == 7) {  // RST
        idle(memory, ir(cpu), 1);
        push(cpu, memory, cpu.pc);
        flow::detail::jump_to(cpu, static_cast<std::uint16_t>(y * 8));
    } else {
        return false;
    }
    return true;
}

template <class Memory>
bool run(Z80& cpu, Memory& memory, std::uint8_t opcode) {
    switch (opcode) {
#define TOVREL_Z80_FLOW_CASE(n) \
    case (n): return op<(n), true>(cpu, memory);
        TOVREL_Z80_EACH_OPCODE(TOVREL_Z80_FLOW_CASE)
#undef TOVREL_Z80_FLOW_CASE
    }
    return false;
}

}  // namespace tovrel::z80::flow

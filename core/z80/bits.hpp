// Z80 CB group: rotates and shifts (RLC, RRC, RL, RR, SLA, SRA, SLL, SRL), BIT,
// RES and SET, on a register or (HL) after a plain CB prefix, or on the byte at
// IX+d / IY+d after DD CB / FD CB.
//
//   tovrel::z80::bits::apply(cpu, memory, 0x06, false, 0);       // RLC (HL)
//   tovrel::z80::bits::apply(cpu, memory, 0x00, true, address);  // RLC (IX+d) -> also B
//
// The T-states are counted by the callers (step and the index group). BIT takes
// Y and X from the register tested; for (HL) from MEMPTR's high byte, for (IX+d)
// from the high byte of IX+d (which is then in MEMPTR).
#pragma once

#include "core/z80/z80.hpp"

namespace tovrel::z80::bits {

namespace detail {

// Rotate or shift by kind 0-7 with the flags of the group; returns the result.
TOVREL_Z80_INLINE std::uint8_t shift(Z80& cpu, unsigned kind, std::uint8_t value) {
    const unsigned v = value;
    const unsigned old_c = cpu.f & flag::C;
    unsigned result = 0;
    unsigned out = 0;
    switch (kind & 7) {
    case 0:  // RLC
        result = (v << 1) | (v >> 7);
        out = v >> 7;
        break;
    case 1:  // RRC
        result = (v >> 1) | (v << 7);
        out = v & 1;
        break;
    case 2:  // RL
        result = (v << 1) | old_c;
        out = v >> 7;
        break;
    case 3:  // RR
        result = (v >> 1) | (old_c << 7);
        out = v & 1;
        break;
    case 4:  // SLA
        result = v << 1;
        out = v >> 7;
        break;
    case 5:  // SRA
        result = (v >> 1) | (v & 0x80);
        out = v & 1;
        break;
    case 6:  // SLL
        result = (v << 1) | 1;
        out = v >> 7;
        break;
    default:  // SRL
        result = v >> 1;
        out = v & 1;
        break;
    }
    const auto byte = static_cast<std::uint8_t>(result);
    z80::detail::set_f(cpu, z80::detail::SZXYP[byte] | out);
    return byte;
}

// BIT with Y and X from `xy`.
TOVREL_Z80_INLINE void test_bit(Z80& cpu, unsigned bit, std::uint8_t value, unsigned xy) {
    const bool set = ((value >> bit) & 1u) != 0;
    const unsigned result = set ? (bit == 7 ? flag::S : 0u) : (flag::Z | flag::PV);
    z80::detail::set_f(cpu, (cpu.f & flag::C) | flag::H | result | (xy & flag::XY));
}

}  // namespace detail

template <class Memory>
inline void apply(Z80& cpu, Memory& memory, std::uint8_t opcode, bool memory_mode,
                  std::uint16_t address) {
    const unsigned code = opcode & 7u;
    const unsigned y = (opcode >> 3) & 7u;
    // Both forms name H and L by codes 4 and 5, never IXH/IXL.
    const std::uint8_t value =
        memory_mode ? memory.read(address) : z80::detail::get_reg<false>(cpu, memory, code);
    if (memory_mode || code == 6) {  // a memory operand takes 1 T-state more to work on
        z80::detail::idle(memory, memory_mode ? address : z80::detail::word(cpu.h, cpu.l), 1);
    }
    std::uint8_t result = 0;
    switch (opcode >> 6) {
    case 0: result = detail::shift(cpu, y, value); break;
    case 1: {
        const unsigned xy = memory_mode ? (address >> 8) : code == 6 ? (cpu.memptr >> 8) : value;
        detail::test_bit(cpu, y, value, xy);
        return;
    }
    case 2: result = static_cast<std::uint8_t>(value & ~(1u << y)); break;
    default: result = static_cast<std::uint8_t>(value | (1u << y)); break;
    }
    if (!memory_mode) {
        z80::detail::set_reg<false>(cpu, memory, code, result);
        return;
    }
    memory.write(address, result);
    if (code != 6) {
        z80::detail::set_reg<false>(cpu, memory, code, result);
    }
}

}  // namespace tovrel::z80::bits

// Z80 ED group: IN r,(C) / OUT (C),r, ADC/SBC HL, LD (nn),rr / LD rr,(nn), NEG,
// RETN/RETI, IM, LD I/R, RRD/RLD and the block moves, compares and block I/O.
//
//   // after step has fetched the ED byte:
//   std::uint32_t t = tovrel::z80::extended::run(cpu, memory, ports);
//   // ED B0 (LDIR) moves one byte per step: 21 T-states while BC stays non-zero, then 16
//
// ED bytes without an instruction are 8-T-state no-operations. The block I/O flags
// are simplified (S from the byte, Z from B, N set, the rest clear), and CPI/CPD
// keep the carry flag as the real processor does.
#pragma once

#include "core/z80/z80.hpp"

namespace tovrel::z80::extended {

namespace detail {

TOVREL_Z80_INLINE void move_hl(Z80& cpu, bool increment) {
    const std::uint16_t hl = z80::detail::word(cpu.h, cpu.l);
    const auto moved = static_cast<std::uint16_t>(increment ? hl + 1 : hl - 1);
    cpu.h = z80::detail::high(moved);
    cpu.l = z80::detail::low(moved);
}

TOVREL_Z80_INLINE std::uint16_t decrement_bc(Z80& cpu) {
    const auto bc = static_cast<std::uint16_t>(z80::detail::word(cpu.b, cpu.c) - 1);
    cpu.b = z80::detail::high(bc);
    cpu.c = z80::detail::low(bc);
    return bc;
}

// A repeating block instruction steps back onto its ED byte to run again.
TOVREL_Z80_INLINE std::uint32_t repeat_if(Z80& cpu, bool again) {
    if (!again) {
        return 16;
    }
    cpu.pc = static_cast<std::uint16_t>(cpu.pc - 2);
    return 21;
}

TOVREL_Z80_INLINE void block_io_flags(Z80& cpu, std::uint8_t byte) {
    cpu.f = static_cast<std::uint8_t>((byte & flag::S) | flag::N | (cpu.b == 0 ? flag::Z : 0));
}

// S, Z and parity of a byte with H = N = 0 and C kept (IN r,(C), RRD, RLD).
TOVREL_Z80_INLINE void szp_keep_carry(Z80& cpu, std::uint8_t value) {
    cpu.f = static_cast<std::uint8_t>(z80::detail::SZP[value] | (cpu.f & flag::C));
}

}  // namespace detail

template <class Memory>
inline std::uint32_t transfer(Z80& cpu, Memory& memory, bool increment, bool repeat) {
    using z80::detail::word;
    const std::uint8_t byte = memory.read(word(cpu.h, cpu.l));
    memory.write(word(cpu.d, cpu.e), byte);
    detail::move_hl(cpu, increment);
    const std::uint16_t de = word(cpu.d, cpu.e);
    const auto moved = static_cast<std::uint16_t>(increment ? de + 1 : de - 1);
    cpu.d = z80::detail::high(moved);
    cpu.e = z80::detail::low(moved);
    const bool more = detail::decrement_bc(cpu) != 0;
    cpu.f =
        static_cast<std::uint8_t>((cpu.f & (flag::S | flag::Z | flag::C)) | (more ? flag::PV : 0));
    return detail::repeat_if(cpu, repeat && more);
}

template <class Memory>
inline std::uint32_t compare(Z80& cpu, Memory& memory, bool increment, bool repeat) {
    const unsigned a = cpu.a;
    const unsigned v = memory.read(z80::detail::word(cpu.h, cpu.l));
    const auto result = static_cast<std::uint8_t>(a - v);
    detail::move_hl(cpu, increment);
    const bool more = detail::decrement_bc(cpu) != 0;
    // C is left alone: loops test it after a search.
    cpu.f =
        static_cast<std::uint8_t>(z80::detail::sz(result) | ((a & 15) < (v & 15) ? flag::H : 0) |
                                  flag::N | (more ? flag::PV : 0) | (cpu.f & flag::C));
    return detail::repeat_if(cpu, repeat && more && result != 0);
}

template <class Memory, class Ports>
inline std::uint32_t input_block(Z80& cpu, Memory& memory, Ports& ports, bool increment,
                                 bool repeat) {
    cpu.b = static_cast<std::uint8_t>(cpu.b - 1);
    const std::uint8_t byte = ports.input(z80::detail::word(cpu.b, cpu.c));
    memory.write(z80::detail::word(cpu.h, cpu.l), byte);
    detail::move_hl(cpu, increment);
    detail::block_io_flags(cpu, byte);
    return detail::repeat_if(cpu, repeat && cpu.b != 0);
}

template <class Memory, class Ports>
inline std::uint32_t output_block(Z80& cpu, Memory& memory, Ports& ports, bool increment,
                                  bool repeat) {
    const std::uint8_t byte = memory.read(z80::detail::word(cpu.h, cpu.l));
    cpu.b = static_cast<std::uint8_t>(cpu.b - 1);
    ports.output(z80::detail::word(cpu.b, cpu.c), byte, memory);
    detail::move_hl(cpu, increment);
    detail::block_io_flags(cpu, byte);
    return detail::repeat_if(cpu, repeat && cpu.b != 0);
}

// ADC HL,rr (subtract false) or SBC HL,rr by pair code 0-3 (BC, DE, HL, SP).
TOVREL_Z80_INLINE void add_hl_carry(Z80& cpu, unsigned pair, bool subtract) {
    const unsigned hl = z80::detail::word(cpu.h, cpu.l);
    const unsigned v = z80::detail::get_pair<false>(cpu, pair);
    const unsigned carry = cpu.f & flag::C;
    unsigned result = 0;
    bool half = false;
    bool overflow = false;
    bool out = false;
    if (subtract) {
        result = (hl - v - carry) & 0xFFFFu;
        half = (hl & 0xFFF) < (v & 0xFFF) + carry;
        overflow = ((hl ^ v) & (hl ^ result) & 0x8000) != 0;
        out = hl < v + carry;
    } else {
        const unsigned sum = hl + v + carry;
        result = sum & 0xFFFFu;
        half = (hl & 0xFFF) + (v & 0xFFF) + carry > 0xFFF;
        overflow = (~(hl ^ v) & (hl ^ result) & 0x8000) != 0;
        out = sum > 0xFFFF;
    }
    cpu.h = static_cast<std::uint8_t>(result >> 8);
    cpu.l = static_cast<std::uint8_t>(result);
    cpu.f = static_cast<std::uint8_t>(((result >> 8) & flag::S) | (result == 0 ? flag::Z : 0) |
                                      (half ? flag::H : 0) | (overflow ? flag::PV : 0) |
                                      (subtract ? flag::N : 0) | (out ? flag::C : 0));
}

template <class Memory, class Ports>
std::uint32_t run(Z80& cpu, Memory& memory, Ports& ports) {
    using namespace z80::detail;
    const std::uint8_t opcode = fetch_opcode(cpu, memory);
    const unsigned y = (opcode >> 3) & 7u;
    const unsigned z = opcode & 7u;
    const unsigned p = y >> 1;
    const bool q = (y & 1u) != 0;
    if (opcode >= 0xA0 && opcode < 0xC0 && z < 4) {
        const bool increment = (y & 1u) == 0;
        const bool repeat = y >= 6;
        switch (z) {
        case 0: return transfer(cpu, memory, increment, repeat);
        case 1: return compare(cpu, memory, increment, repeat);
        case 2: return input_block(cpu, memory, ports, increment, repeat);
        default: return output_block(cpu, memory, ports, increment, repeat);
        }
    }
    if (opcode < 0x40 || opcode >= 0x80) {
        return 8;
    }
    switch (z) {
    case 0: {  // IN r,(C); code 6 only sets the flags
        const std::uint8_t value = ports.input(word(cpu.b, cpu.c));
        if (y != 6) {
            set_reg<false>(cpu, memory, y, value);
        }
        detail::szp_keep_carry(cpu, value);
        return 12;
    }
    case 1:  // OUT (C),r; code 6 sends 0
        ports.output(word(cpu.b, cpu.c), y == 6 ? std::uint8_t{0} : get_reg<false>(cpu, memory, y),
                     memory);
        return 12;
    case 2: add_hl_carry(cpu, p, !q); return 15;
    case 3: {
        const std::uint16_t address = peek_word(memory, cpu.pc);
        cpu.pc = static_cast<std::uint16_t>(cpu.pc + 2);
        if (q) {
            set_pair<false>(cpu, p, peek_word(memory, address));
        } else {
            write_word(memory, address, get_pair<false>(cpu, p));
        }
        return 20;
    }
    case 4: {  // NEG
        const std::uint8_t value = cpu.a;
        cpu.a = 0;
        apply_alu(cpu, 2, value);
        return 8;
    }
    case 5:  // RETN, RETI
        cpu.pc = pop(cpu, memory);
        cpu.iff1 = cpu.iff2;
        return 14;
    case 6: {
        constexpr std::uint8_t MODES[8] = {0, 0, 1, 2, 0xFF, 0xFF, 1, 2};
        if (MODES[y] != 0xFF) {
            cpu.im = MODES[y];
        }
        return 8;
    }
    default: break;
    }
    switch (y) {
    case 0:  // LD I,A
        cpu.i = cpu.a;
        return 9;
    case 1:  // LD R,A
        cpu.r = cpu.a;
        return 9;
    case 2:  // LD A,I
    case 3:  // LD A,R
        cpu.a = y == 2 ? cpu.i : cpu.r;
        cpu.f =
            static_cast<std::uint8_t>(sz(cpu.a) | (cpu.iff2 ? flag::PV : 0) | (cpu.f & flag::C));
        return 9;
    case 4:    // RRD
    case 5: {  // RLD
        const std::uint16_t address = word(cpu.h, cpu.l);
        const unsigned m = memory.read(address);
        const unsigned a = cpu.a;
        unsigned result_m = 0;
        if (y == 4) {
            cpu.a = static_cast<std::uint8_t>((a & 0xF0) | (m & 0x0F));
            result_m = (a << 4) | (m >> 4);
        } else {
            cpu.a = static_cast<std::uint8_t>((a & 0xF0) | (m >> 4));
            result_m = (m << 4) | (a & 0x0F);
        }
        memory.write(address, static_cast<std::uint8_t>(result_m));
        detail::szp_keep_carry(cpu, cpu.a);
        return 18;
    }
    default: return 8;
    }
}

}  // namespace tovrel::z80::extended

// Z80 ED group: IN r,(C) / OUT (C),r, ADC/SBC HL, LD (nn),rr / LD rr,(nn), NEG,
// RETN/RETI, IM, LD I/R, RRD/RLD and the block moves, compares and block I/O.
//
//   // after step has fetched the ED byte:
//   std::uint32_t t = tovrel::z80::extended::run(cpu, memory, ports);
//   // ED B0 (LDIR) moves one byte per step: 21 T-states while BC stays non-zero, then 16
//
// ED bytes without an instruction are 8-T-state no-operations; the undocumented
// aliases of NEG, RETN and IM act as those. Block instructions set Y and X from
// what passes through the ALU (A plus the byte moved, A minus the byte compared
// minus H), the block I/O flags from the byte and the port or L; a repeating step
// takes Y and X from its own address (PC high byte), puts PC + 1 in MEMPTR and,
// for block I/O, adjusts P/V and H as the chip's extra cycles do.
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

// A repeating block instruction steps back onto its ED byte to run again; the
// step's flags `f` take Y and X from the high byte of that address.
TOVREL_Z80_INLINE std::uint32_t repeat_if(Z80& cpu, bool again, unsigned f) {
    if (!again) {
        z80::detail::set_f(cpu, f);
        return 16;
    }
    cpu.pc = static_cast<std::uint16_t>(cpu.pc - 2);
    cpu.memptr = static_cast<std::uint16_t>(cpu.pc + 1);
    z80::detail::set_f(cpu, (f & ~unsigned{flag::XY}) | ((cpu.pc >> 8) & flag::XY));
    return 21;
}

// Y and X of LDI and CPI: bit 1 and bit 3 of the ALU's value `n`.
TOVREL_Z80_INLINE unsigned block_xy(unsigned n) {
    return (n & flag::X) | ((n << 4) & flag::Y);
}

TOVREL_Z80_INLINE bool even_parity(unsigned v) {
    return (z80::detail::SZXYP[v & 0xFF] & flag::PV) != 0;
}

// Flags of INI/IND/OUTI/OUTD: S, Z, Y, X from the new B, N from bit 7 of the
// byte, H and C from byte + `addend` (C±1 for input, L for output), P/V the parity
// of that sum's low 3 bits XOR B. When the instruction repeats, the extra cycles
// run B through the ALU once more (down when N, up otherwise, or unchanged
// without C), which changes P/V and H; Y and X follow in repeat_if.
TOVREL_Z80_INLINE std::uint32_t block_io_done(Z80& cpu, std::uint8_t byte, unsigned addend,
                                              bool repeat) {
    const unsigned b = cpu.b;
    const unsigned k = byte + addend;
    const unsigned carry = k > 0xFF ? (flag::H | flag::C) : 0u;
    unsigned f = z80::detail::szxy(cpu.b) | ((byte & 0x80) != 0 ? flag::N : 0) | carry |
                 (even_parity((k & 7) ^ b) ? flag::PV : 0);
    const bool again = repeat && b != 0;
    if (again) {
        unsigned passed = b;
        if (carry != 0) {
            const bool down = (byte & 0x80) != 0;
            passed = down ? b - 1 : b + 1;
            const bool half = down ? (b & 0x0F) == 0x00 : (b & 0x0F) == 0x0F;
            f = (f & ~unsigned{flag::H}) | (half ? flag::H : 0);
        }
        if (!even_parity(passed & 7)) {
            f ^= flag::PV;
        }
    }
    return repeat_if(cpu, again, f);
}

}  // namespace detail

template <class Memory>
inline std::uint32_t transfer(Z80& cpu, Memory& memory, bool increment, bool repeat) {
    using z80::detail::word;
    const std::uint8_t byte = memory.read(word(cpu.h, cpu.l));
    const std::uint16_t to = word(cpu.d, cpu.e);
    memory.write(to, byte);
    z80::detail::idle(memory, to, 2);
    detail::move_hl(cpu, increment);
    const std::uint16_t de = word(cpu.d, cpu.e);
    const auto moved = static_cast<std::uint16_t>(increment ? de + 1 : de - 1);
    cpu.d = z80::detail::high(moved);
    cpu.e = z80::detail::low(moved);
    const bool more = detail::decrement_bc(cpu) != 0;
    const unsigned f = (cpu.f & (flag::S | flag::Z | flag::C)) | (more ? flag::PV : 0) |
                       detail::block_xy(byte + cpu.a);
    if (repeat && more) {
        z80::detail::idle(memory, to, 5);
    }
    return detail::repeat_if(cpu, repeat && more, f);
}

template <class Memory>
inline std::uint32_t compare(Z80& cpu, Memory& memory, bool increment, bool repeat) {
    const unsigned a = cpu.a;
    const std::uint16_t from = z80::detail::word(cpu.h, cpu.l);
    const unsigned v = memory.read(from);
    z80::detail::idle(memory, from, 5);
    const auto result = static_cast<std::uint8_t>(a - v);
    const unsigned half = (a & 15) < (v & 15) ? flag::H : 0u;
    detail::move_hl(cpu, increment);
    cpu.memptr = static_cast<std::uint16_t>(increment ? cpu.memptr + 1 : cpu.memptr - 1);
    const bool more = detail::decrement_bc(cpu) != 0;
    // C is left alone: loops test it after a search.
    const unsigned f = (result & flag::S) | (result == 0 ? flag::Z : 0) | half | flag::N |
                       (more ? flag::PV : 0) | (cpu.f & flag::C) |
                       detail::block_xy(result - (half != 0 ? 1u : 0u));
    const bool again = repeat && more && result != 0;
    if (again) {
        z80::detail::idle(memory, from, 5);
    }
    return detail::repeat_if(cpu, again, f);
}

// INI and the rest: the port is BC before B counts down.
template <class Memory, class Ports>
inline std::uint32_t input_block(Z80& cpu, Memory& memory, Ports& ports, bool increment,
                                 bool repeat) {
    z80::detail::idle(memory, z80::detail::ir(cpu), 1);
    const std::uint16_t port = z80::detail::word(cpu.b, cpu.c);
    const std::uint8_t byte = ports.input(port);
    const std::uint16_t to = z80::detail::word(cpu.h, cpu.l);
    memory.write(to, byte);
    cpu.b = static_cast<std::uint8_t>(cpu.b - 1);
    detail::move_hl(cpu, increment);
    cpu.memptr = static_cast<std::uint16_t>(increment ? port + 1 : port - 1);
    const auto c_moved = static_cast<std::uint8_t>(increment ? cpu.c + 1 : cpu.c - 1);
    if (repeat && cpu.b != 0) {
        z80::detail::idle(memory, to, 5);
    }
    return detail::block_io_done(cpu, byte, c_moved, repeat);
}

// OUTI and the rest: B counts down before it goes out as the port's high byte.
template <class Memory, class Ports>
inline std::uint32_t output_block(Z80& cpu, Memory& memory, Ports& ports, bool increment,
                                  bool repeat) {
    z80::detail::idle(memory, z80::detail::ir(cpu), 1);
    const std::uint8_t byte = memory.read(z80::detail::word(cpu.h, cpu.l));
    cpu.b = static_cast<std::uint8_t>(cpu.b - 1);
    const std::uint16_t port = z80::detail::word(cpu.b, cpu.c);
    ports.output(port, byte, memory);
    if (repeat && cpu.b != 0) {
        z80::detail::idle(memory, port, 5);
    }
    detail::move_hl(cpu, increment);
    cpu.memptr = static_cast<std::uint16_t>(increment ? port + 1 : port - 1);
    return detail::block_io_done(cpu, byte, cpu.l, repeat);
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
    cpu.memptr = static_cast<std::uint16_t>(hl + 1);
    cpu.h = static_cast<std::uint8_t>(result >> 8);
    cpu.l = static_cast<std::uint8_t>(result);
    z80::detail::set_f(cpu, ((result >> 8) & (flag::S | flag::XY)) | (result == 0 ? flag::Z : 0) |
                                (half ? flag::H : 0) | (overflow ? flag::PV : 0) |
                                (subtract ? flag::N : 0) | (out ? flag::C : 0));
}

namespace detail {

// S, Z, Y, X and parity of a byte with H = N = 0 and C kept (IN r,(C), RRD, RLD).
TOVREL_Z80_INLINE void szp_keep_carry(Z80& cpu, std::uint8_t value) {
    z80::detail::set_f(cpu, z80::detail::SZXYP[value] | (cpu.f & flag::C));
}

}  // namespace detail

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
        const std::uint16_t port = word(cpu.b, cpu.c);
        const std::uint8_t value = ports.input(port);
        if (y != 6) {
            set_reg<false>(cpu, memory, y, value);
        }
        detail::szp_keep_carry(cpu, value);
        cpu.memptr = static_cast<std::uint16_t>(port + 1);
        return 12;
    }
    case 1: {  // OUT (C),r; code 6 sends 0
        const std::uint16_t port = word(cpu.b, cpu.c);
        ports.output(port, y == 6 ? std::uint8_t{0} : get_reg<false>(cpu, memory, y), memory);
        cpu.memptr = static_cast<std::uint16_t>(port + 1);
        return 12;
    }
    case 2:
        idle(memory, ir(cpu), 7);
        add_hl_carry(cpu, p, !q);
        return 15;
    case 3: {
        const std::uint16_t address = peek_word(memory, cpu.pc);
        cpu.pc = static_cast<std::uint16_t>(cpu.pc + 2);
        cpu.memptr = static_cast<std::uint16_t>(address + 1);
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
    case 5:  // RETN, RETI and their aliases
        cpu.pc = pop(cpu, memory);
        cpu.memptr = cpu.pc;
        cpu.iff1 = cpu.iff2;
        return 14;
    case 6: {  // IM 0, 0, 1, 2, then the same again (ED 66 and ED 6E are IM 0)
        constexpr std::uint8_t MODES[4] = {0, 0, 1, 2};
        cpu.im = MODES[y & 3];
        return 8;
    }
    default: break;
    }
    if (y < 4) {
        idle(memory, ir(cpu), 1);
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
        set_f(cpu, szxy(cpu.a) | (cpu.iff2 ? flag::PV : 0) | (cpu.f & flag::C));
        cpu.copied_iff2 = true;
        return 9;
    case 4:    // RRD
    case 5: {  // RLD
        const std::uint16_t address = word(cpu.h, cpu.l);
        const unsigned m = memory.read(address);
        idle(memory, address, 4);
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
        cpu.memptr = static_cast<std::uint16_t>(address + 1);
        detail::szp_keep_carry(cpu, cpu.a);
        return 18;
    }
    default: return 8;
    }
}

}  // namespace tovrel::z80::extended

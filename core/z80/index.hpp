// Z80 DD and FD prefixes: IX/IY in place of HL, IXH/IXL (IYH/IYL) in place of H/L,
// (IX+d)/(IY+d) in place of (HL), and the DD CB / FD CB bit group.
//
//   // after step has fetched the first DD (use_ix) or FD byte:
//   auto t = tovrel::z80::index::run(cpu, memory, ports, true);
//   // DD 21 nn loads IX in 14 T-states; DD DD 21 nn in 18
//
// Repeated prefixes cost 4 T-states each and the last one wins. A prefix before
// ED is ignored; before HALT it only adds time. An (IX+d) access leaves IX+d in
// MEMPTR.
#pragma once

#include "core/z80/z80.hpp"

namespace tovrel::z80::index {

namespace detail {

// Opcodes whose (HL) operand becomes (IX+d)/(IY+d) and so carry a displacement.
constexpr bool has_displacement(std::uint8_t opcode) {
    const unsigned y = (opcode >> 3) & 7u;
    const unsigned z = opcode & 7u;
    if (opcode >= 0x40 && opcode < 0x80) {
        return opcode != 0x76 && (y == 6 || z == 6);
    }
    if (opcode >= 0x80 && opcode < 0xC0) {
        return z == 6;
    }
    return opcode == 0x34 || opcode == 0x35 || opcode == 0x36;
}

inline constexpr std::array<bool, 256> DISPLACED = [] {
    std::array<bool, 256> table{};
    for (unsigned op = 0; op < 256; ++op) {
        table[op] = has_displacement(static_cast<std::uint8_t>(op));
    }
    return table;
}();

}  // namespace detail

template <class Memory, class Ports>
std::expected<std::uint32_t, CoreError> run(Z80& cpu, Memory& memory, Ports& ports, bool use_ix) {
    std::uint32_t time = 4;
    std::uint8_t opcode = z80::detail::fetch_opcode(cpu, memory);
    while (opcode == 0xDD || opcode == 0xFD) {
        use_ix = opcode == 0xDD;
        time += 4;
        opcode = z80::detail::fetch_opcode(cpu, memory);
    }
    if (opcode == 0xCB) {
        // Neither the displacement nor the operation byte counts for R.
        const std::uint8_t d = memory.read(cpu.pc);
        const std::uint8_t operation = memory.read(static_cast<std::uint16_t>(cpu.pc + 1));
        z80::detail::idle(memory, static_cast<std::uint16_t>(cpu.pc + 1), 2);
        cpu.pc = static_cast<std::uint16_t>(cpu.pc + 2);
        const std::uint16_t address = z80::detail::displace(use_ix ? cpu.ix : cpu.iy, d);
        cpu.memptr = address;
        bits::apply(cpu, memory, operation, true, address);
        const bool is_bit = (operation & 0xC0) == 0x40;
        return time + (is_bit ? 16u : 19u);
    }
    if (opcode == 0xED) {
        return time + extended::run(cpu, memory, ports);
    }
    std::uint32_t cycles = 0;
    if (detail::DISPLACED[opcode]) {
        const std::uint8_t d = z80::detail::fetch_byte(cpu, memory);
        if (opcode != 0x36) {  // LD (IX+d),n adds its time after n
            z80::detail::idle(memory, static_cast<std::uint16_t>(cpu.pc - 1), 5);
        }
        cpu.index_address = z80::detail::displace(use_ix ? cpu.ix : cpu.iy, d);
        cpu.memptr = cpu.index_address;
        cpu.index_mode = use_ix ? AT_IX : AT_IY;
        cycles = opcode == 0x36 ? 15 : unprefixed_cycles(opcode, true) + 8;
    } else {
        cpu.index_mode = use_ix ? USE_IX : USE_IY;
    }
    const auto done = execute(cpu, memory, ports, opcode);
    cpu.index_mode = PLAIN_HL;
    if (!done) {
        return std::unexpected(done.error());
    }
    if (cycles == 0) {
        cycles = unprefixed_cycles(opcode, cpu.taken);
    }
    return time + cycles;
}

}  // namespace tovrel::z80::index

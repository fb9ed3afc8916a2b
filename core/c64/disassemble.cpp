/*
 * Turns one 6502 instruction in C64 memory into assembler text plus its length in bytes. The
 * opcode byte picks a table entry whose addressing mode settles both the length and the operand's
 * punctuation, while its mnemonic indexes the name table. Memory is reached only through the
 * caller's read callback, and an optional symbol table can replace numeric addresses with names.
 */
#include "core/c64/disassemble.hpp"

#include <array>
#include <string_view>

namespace tovrel::c64 {

namespace {

using disassembly::address_text;
using disassembly::byte_text;
using disassembly::cat;

// In the order of cpu::Mnemonic.
// clang-format off
constexpr std::string_view NAMES[] = {
    "JAM",
    "ADC", "AND", "ASL", "BCC", "BCS", "BEQ", "BIT", "BMI", "BNE", "BPL", "BRK", "BVC", "BVS", "CLC",
    "CLD", "CLI", "CLV", "CMP", "CPX", "CPY", "DEC", "DEX", "DEY", "EOR", "INC", "INX", "INY", "JMP",
    "JSR", "LDA", "LDX", "LDY", "LSR", "NOP", "ORA", "PHA", "PHP", "PLA", "PLP", "ROL", "ROR", "RTI",
    "RTS", "SBC", "SEC", "SED", "SEI", "STA", "STX", "STY", "TAX", "TAY", "TSX", "TXA", "TXS", "TYA",
    "ALR", "ANC", "ANE", "ARR", "DCP", "ISC", "LAS", "LAX", "LXA", "RLA", "RRA", "SAX", "SBX", "SHA",
    "SHX", "SHY", "SLO", "SRE", "TAS",
};
// clang-format on
static_assert(static_cast<std::size_t>(cpu::Mnemonic::TAS) + 1 == std::size(NAMES));

}  // namespace

std::uint8_t instruction_length(cpu::Mode mode) {
    using enum cpu::Mode;
    switch (mode) {
    case Implied:
    case Accumulator: return 1;
    case Absolute:
    case AbsoluteX:
    case AbsoluteY:
    case Indirect: return 3;
    // Immediate, zero-page, both indexed-indirect forms and relative branches carry one operand
    // byte after the opcode.
    default: return 2;
    }
}

std::string_view mnemonic_name(cpu::Mnemonic mnemonic) {
    // The index is unchecked, so the name table must follow the enum order; the static_assert
    // catches a wrong count but not two swapped names.
    return NAMES[static_cast<std::size_t>(mnemonic)];
}

disassembly::Instruction disassemble(const disassembly::ReadByte& read, std::uint16_t address,
                                     const symbols::SymbolTable* symbols) {
    using enum cpu::Mode;
    const cpu::OpcodeEntry entry = cpu::OPCODES[read(address)];
    const std::uint8_t length = instruction_length(entry.mode);
    // Both following bytes are read whatever the length, so the callback must accept addresses
    // past a short instruction. The casts wrap $FFFF + 1 to $0000.
    const std::uint8_t low = read(static_cast<std::uint16_t>(address + 1));
    // Low byte comes first: $34 then $12 gives $1234.
    const auto word =
        static_cast<std::uint16_t>(low | read(static_cast<std::uint16_t>(address + 2)) << 8);
    const std::string* zero_page_name =
        symbols != nullptr ? symbols::name_at(*symbols, low) : nullptr;
    const std::string zero_page = zero_page_name != nullptr ? *zero_page_name : byte_text(low);
    const std::string absolute = address_text(word, symbols);
    std::string operand;
    switch (entry.mode) {
    case Implied: break;
    case Accumulator: operand = "A"; break;
    // Uses the raw byte, since a constant must not pick up the name of a zero-page address.
    case Immediate: operand = "#" + byte_text(low); break;
    case ZeroPage: operand = zero_page; break;
    case ZeroPageX: operand = zero_page + ",X"; break;
    case ZeroPageY: operand = zero_page + ",Y"; break;
    case Absolute: operand = absolute; break;
    case AbsoluteX: operand = absolute + ",X"; break;
    case AbsoluteY: operand = absolute + ",Y"; break;
    case Indirect: operand = "(" + absolute + ")"; break;
    case IndexedIndirect: operand = "(" + zero_page + ",X)"; break;
    case IndirectIndexed: operand = "(" + zero_page + "),Y"; break;
    case Relative:
        // The signed offset counts from the next instruction: at $1000, offset $FE is -2, giving
        // $1000 + 2 - 2 = $1000.
        operand = address_text(
            static_cast<std::uint16_t>(address + 2 + static_cast<std::int8_t>(low)), symbols);
        break;
    }
    const std::string_view name = mnemonic_name(entry.mnemonic);
    return {operand.empty() ? std::string(name) : cat({name, " ", operand}), length};
}

}  // namespace tovrel::c64

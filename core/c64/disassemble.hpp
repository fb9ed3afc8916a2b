// 6502/6510 disassembler: one instruction's text and length for each of the 256
// opcodes, from the processor's own decode table (core/c64/cpu.hpp).
//
//   auto read = disassembly::reader(bytes, 0x0810);
//   c64::disassemble(read, 0x0810);            // {"JSR $FFD2", 3}
//   c64::disassemble(read, 0x0810, &symbols);  // {"JSR CHROUT", 3}
//
// MOS syntax in upper case, numbers as core/disassembly writes them: "LDA #$01",
// "STA $FB", "LDA $0400,X", "LDA ($FB),Y", "LDA ($FB,X)", "JMP ($0314)",
// "ASL A"; branches show their target. The undocumented opcodes have their
// common names: SLO, RLA, SRE, RRA, SAX, LAX, DCP, ISC, ANC, ALR, ARR, ANE
// (also called XAA), LXA, SBX (AXS), SHA (AHX), SHX, SHY, TAS, LAS, SBC for
// $EB, NOP with the operand its addressing mode reads, and JAM (KIL) for the
// twelve that stop the chip. BRK is one byte.
#pragma once

#include <cstdint>

#include "core/c64/cpu.hpp"
#include "core/disassembly.hpp"
#include "core/symbols.hpp"

namespace tovrel::c64 {

// The bytes an instruction in `mode` occupies, opcode included.
std::uint8_t instruction_length(cpu::Mode mode);
// "ADC", ..., "JAM" for None.
std::string_view mnemonic_name(cpu::Mnemonic mnemonic);

disassembly::Instruction disassemble(const disassembly::ReadByte& read, std::uint16_t address,
                                     const symbols::SymbolTable* symbols = nullptr);

}  // namespace tovrel::c64

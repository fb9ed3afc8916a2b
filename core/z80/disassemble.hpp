// Z80 disassembler: one instruction's text and length, for every opcode the
// chip decodes, documented or not.
//
//   auto read = disassembly::reader(bytes, 0x8000);
//   z80::disassemble(read, 0x8000);            // {"JP $8123", 3}
//   z80::disassemble(read, 0x8000, &symbols);  // {"JP start", 3}
//
// Zilog's syntax in upper case, numbers as core/disassembly writes them;
// relative jumps show their target address. The undocumented forms:
// - IXH, IXL, IYH, IYL for H and L under DD and FD ("LD IXH,$12", "ADD A,IYL");
// - SLL for CB 30-37 and its indexed forms;
// - DD CB d op / FD CB d op with a register: "RLC (IX+$05),B", "SET 0,(IY-$01),A"
//   (the result is also copied there); the BIT forms are all "BIT n,(IX+d)";
// - ED aliases under the name of what they do: NEG, RETN, IM 0/1/2 (ED 4E and
//   ED 6E are "IM 0", as the chip settles), "IN F,(C)" (ED 70) and "OUT (C),0"
//   (ED 71).
// Bytes that do nothing are "NOP*": an ED pair without an instruction (2 bytes),
// and a DD or FD prefix the next byte ignores (1 byte: the next instruction is
// listed on its own) — before another prefix, before ED, or before an opcode
// that does not use HL, H, L or (HL) (DD EB stays EX DE,HL, as on the chip).
#pragma once

#include <cstdint>

#include "core/disassembly.hpp"
#include "core/symbols.hpp"

namespace tovrel::z80 {

disassembly::Instruction disassemble(const disassembly::ReadByte& read, std::uint16_t address,
                                     const symbols::SymbolTable* symbols = nullptr);

}  // namespace tovrel::z80

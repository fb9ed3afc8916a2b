// What both disassemblers share: the instruction they return, the reader they
// take the bytes from, and how operands are written.
//
//   auto read = [&](std::uint16_t a) { return memory.read(a); };
//   disassembly::Instruction i = z80::disassemble(read, 0x8000, &symbols);
//   // i.text "JP start", i.length 3
//
// Numbers are hexadecimal with a `$`: bytes as two digits ("$0F"), words as four
// ("$800F"). An operand that is an address (a jump or call target, a branch's
// destination, the address an instruction reads or writes) is written as the
// first name the symbol table has for it, when it has one; immediate bytes,
// displacements, ports and RST vectors are always numbers.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/symbols.hpp"

namespace tovrel::disassembly {

// Reads the byte at an address; addresses wrap at 64 KB.
using ReadByte = std::function<std::uint8_t(std::uint16_t)>;

struct Instruction {
    std::string text;         // mnemonic and operands, upper case: "LD A,(IX+$05)"
    std::uint8_t length = 1;  // the bytes it occupies
    friend bool operator==(const Instruction&, const Instruction&) = default;
};

std::string byte_text(std::uint8_t value);   // "$0F"
std::string word_text(std::uint16_t value);  // "$800F"
// The symbol's name for `address` when `symbols` has one, else word_text.
std::string address_text(std::uint16_t address, const symbols::SymbolTable* symbols);

// The parts one after the other.
std::string cat(std::initializer_list<std::string_view> parts);

// A reader over `bytes` placed at `origin`; addresses outside them read 0. It
// keeps a view of the bytes, which must outlive it.
ReadByte reader(std::span<const std::uint8_t> bytes, std::uint16_t origin);

}  // namespace tovrel::disassembly

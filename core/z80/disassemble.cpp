/*
 * Turns the Z80 instruction at an address into its text and its length in bytes. The first opcode
 * picks the decoder: the plain set, the CB group, the ED group, or an IX/IY form. They share one
 * Decoder, whose length grows with each byte fetched, so fetches must follow the order of the
 * bytes in memory. The plain decoder also serves the IX/IY forms: it takes the names for HL, H, L
 * and (HL) from the Decoder, and the prefix code swaps them before running it.
 */
#include "core/z80/disassemble.hpp"

#include <array>
#include <string_view>

#include "core/z80/index.hpp"

namespace tovrel::z80 {

namespace {

using disassembly::address_text;
using disassembly::byte_text;
using disassembly::cat;

constexpr std::array<std::string_view, 4> PAIRS = {"BC", "DE", "HL", "SP"};
// Differs from PAIRS only in the last entry: PUSH and POP take AF where the other instructions
// take SP.
constexpr std::array<std::string_view, 4> STACK_PAIRS = {"BC", "DE", "HL", "AF"};
constexpr std::array<std::string_view, 8> CONDITIONS = {"NZ", "Z", "NC", "C", "PO", "PE", "P", "M"};
// Each entry ends in its own separator, since some forms name A and others do not; the operand is
// appended directly.
constexpr std::array<std::string_view, 8> ALU = {"ADD A,", "ADC A,", "SUB ", "SBC A,",
                                                 "AND ",   "XOR ",   "OR ",  "CP "};
constexpr std::array<std::string_view, 8> SHIFTS = {"RLC", "RRC", "RL",  "RR",
                                                    "SLA", "SRA", "SLL", "SRL"};
constexpr std::array<std::string_view, 8> ACCUMULATOR = {"RLCA", "RRCA", "RLA", "RRA",
                                                         "DAA",  "CPL",  "SCF", "CCF"};
constexpr std::array<std::string_view, 8> REGISTERS = {"B", "C", "D", "E", "H", "L", "(HL)", "A"};
// The block group, ED A0-BB: by row (LDI, LDD, LDIR, LDDR) and column.
constexpr std::array<std::array<std::string_view, 4>, 4> BLOCK = {{
    {"LDI", "CPI", "INI", "OUTI"},
    {"LDD", "CPD", "IND", "OUTD"},
    {"LDIR", "CPIR", "INIR", "OTIR"},
    {"LDDR", "CPDR", "INDR", "OTDR"},
}};
constexpr std::array<std::string_view, 4> INTERRUPT_MODES = {"0", "0", "1", "2"};  // IM by (y & 3)

constexpr std::array<std::string_view, 8> DIGITS = {"0", "1", "2", "3", "4", "5", "6", "7"};

// The text for a prefix without effect or an ED opcode without an operation; the star tells it
// from a real NOP.
constexpr std::string_view NOTHING = "NOP*";

// Bytes read so far and the names HL, H, L and (HL) stand for.
struct Decoder {
    // A pointer and not a reference, so that a Decoder can be assigned: index_form restores a
    // saved copy.
    const disassembly::ReadByte* read;
    std::uint16_t start;
    const symbols::SymbolTable* symbols;
    std::uint8_t length = 0;
    std::string_view hl = "HL";
    std::string_view high = "H";
    std::string_view low = "L";
    // Owns its text because indexed operands are built while decoding; reg returns a view into it,
    // valid only while this string is unchanged.
    std::string memory = "(HL)";

    // The cast wraps the address, so an instruction starting at 0xFFFF continues at 0x0000.
    std::uint8_t next() { return (*read)(static_cast<std::uint16_t>(start + length++)); }
    std::string word() {
        // Fetched in a statement of its own, as C++ does not fix which operand of | is evaluated
        // first.
        const std::uint8_t lo = next();
        return address_text(static_cast<std::uint16_t>(lo | next() << 8), symbols);
    }
    std::string relative() {
        // Fetched before the target is computed, so that length already covers the whole
        // instruction: 18 FE at 0x8000 gives 0x8000 + 2 - 2 = 0x8000.
        const auto d = static_cast<std::int8_t>(next());
        return address_text(static_cast<std::uint16_t>(start + length + d), symbols);
    }
    std::string_view reg(unsigned code) const {
        switch (code & 7) {
        case 4: return high;
        case 5: return low;
        case 6: return memory;
        default: return REGISTERS[code & 7];
        }
    }
    std::string_view pair(unsigned p) const { return p == 2 ? hl : PAIRS[p]; }
    std::string_view stack_pair(unsigned p) const { return p == 2 ? hl : STACK_PAIRS[p]; }
};

// (IX+$05) or (IY-$03).
std::string indexed(std::string_view index, std::uint8_t d) {
    // Widened to int so that -128 can be negated: 0x80 becomes a minus sign and 0x80.
    const int value = static_cast<std::int8_t>(d);
    return cat({"(", index, value < 0 ? "-" : "+",
                byte_text(static_cast<std::uint8_t>(value < 0 ? -value : value)), ")"});
}

// Splits the opcode into the bit fields xx yyy zzz, with yyy also read as pp q. 0x2A is x=0, y=5,
// z=2, so p=2 and q=1: LD HL,(address). The prefixes CB, DD, ED and FD must not come here, as
// their slots fall into other cases.
std::string plain(Decoder& d, std::uint8_t op) {
    const unsigned x = op >> 6;
    const unsigned y = (op >> 3) & 7;
    const unsigned z = op & 7;
    const unsigned p = y >> 1;
    const bool q = (y & 1) != 0;
    if (x == 1) {
        // Takes the place LD (HL),(HL) would have in the pattern.
        if (op == 0x76) {
            return "HALT";
        }
        return cat({"LD ", d.reg(y), ",", d.reg(z)});
    }
    if (x == 2) {
        return cat({ALU[y], d.reg(z)});
    }
    if (x == 0) {
        switch (z) {
        case 0:
            switch (y) {
            case 0: return "NOP";
            case 1: return "EX AF,AF'";
            case 2: return "DJNZ " + d.relative();
            case 3: return "JR " + d.relative();
            // Only the first four conditions can occur: 0x28 has y=5, which gives Z.
            default: return cat({"JR ", CONDITIONS[y - 4], ",", d.relative()});
            }
        case 1:
            if (q) {
                return cat({"ADD ", d.hl, ",", d.pair(p)});
            }
            return cat({"LD ", d.pair(p), ",", d.word()});
        case 2: {
            if (p < 2) {
                return q ? cat({"LD A,(", PAIRS[p], ")"}) : cat({"LD (", PAIRS[p], "),A"});
            }
            const std::string_view value = p == 2 ? d.hl : "A";
            const std::string address = d.word();
            return q ? cat({"LD ", value, ",(", address, ")"})
                     : cat({"LD (", address, "),", value});
        }
        case 3: return cat({q ? "DEC" : "INC", " ", d.pair(p)});
        case 4: return cat({"INC ", d.reg(y)});
        case 5: return cat({"DEC ", d.reg(y)});
        case 6: return cat({"LD ", d.reg(y), ",", byte_text(d.next())});
        default: return std::string(ACCUMULATOR[y]);
        }
    }
    switch (z) {
    case 0: return cat({"RET ", CONDITIONS[y]});
    case 1:
        if (!q) {
            return cat({"POP ", d.stack_pair(p)});
        }
        switch (p) {
        case 0: return "RET";
        case 1: return "EXX";
        // Uses hl and not memory, as the indexed jump has no displacement: JP (IX).
        case 2: return cat({"JP (", d.hl, ")"});
        default: return cat({"LD SP,", d.hl});
        }
    case 2: return cat({"JP ", CONDITIONS[y], ",", d.word()});
    case 3:
        switch (y) {
        case 0: return "JP " + d.word();
        case 2: return cat({"OUT (", byte_text(d.next()), "),A"});
        case 3: return cat({"IN A,(", byte_text(d.next()), ")"});
        case 4: return cat({"EX (SP),", d.hl});
        // The text is the same under a prefix, which makes index_form report the prefix alone.
        case 5: return "EX DE,HL";  // no prefix changes it
        case 6: return "DI";
        default: return "EI";  // y == 1 is the CB prefix, decoded before
        }
    case 4: return cat({"CALL ", CONDITIONS[y], ",", d.word()});
    case 5:
        if (!q) {
            return cat({"PUSH ", d.stack_pair(p)});
        }
        return "CALL " + d.word();  // p == 0; the others are prefixes
    case 6: return cat({ALU[y], byte_text(d.next())});
    default: return cat({"RST ", byte_text(static_cast<std::uint8_t>(y * 8))});
    }
}

// A CB operation on `operand`; `copy` is the register an indexed form also writes.
std::string bit_group(std::uint8_t op, std::string_view operand, std::string_view copy) {
    const unsigned y = (op >> 3) & 7;
    const std::string tail = copy.empty() ? std::string{} : cat({",", copy});
    switch (op >> 6) {
    case 0: return cat({SHIFTS[y], " ", operand, tail});
    case 1: return cat({"BIT ", DIGITS[y], ",", operand});
    case 2: return cat({"RES ", DIGITS[y], ",", operand, tail});
    default: return cat({"SET ", DIGITS[y], ",", operand, tail});
    }
}

std::string extended_group(Decoder& d, std::uint8_t op) {
    const unsigned y = (op >> 3) & 7;
    const unsigned z = op & 7;
    const unsigned p = y >> 1;
    const bool q = (y & 1) != 0;
    if (op >= 0xA0 && op < 0xC0 && z < 4) {
        // y is 4 to 7 here: B0 has y=6 and z=0, giving row 2, column 0, LDIR.
        return std::string(BLOCK[y - 4][z]);
    }
    if (op < 0x40 || op >= 0x80) {
        return std::string(NOTHING);
    }
    switch (z) {
    // Code 6 would print (HL) from REGISTERS, but this form has no such operand.
    case 0: return y == 6 ? "IN F,(C)" : cat({"IN ", REGISTERS[y], ",(C)"});
    case 1: return y == 6 ? "OUT (C),0" : cat({"OUT (C),", REGISTERS[y]});
    case 2: return cat({q ? "ADC" : "SBC", " HL,", PAIRS[p]});
    case 3: {
        const std::string address = d.word();
        return q ? cat({"LD ", PAIRS[p], ",(", address, ")"})
                 : cat({"LD (", address, "),", PAIRS[p]});
    }
    case 4: return "NEG";
    case 5: return y == 1 ? "RETI" : "RETN";
    case 6: return cat({"IM ", INTERRUPT_MODES[y & 3]});
    default: break;
    }
    switch (y) {
    case 0: return "LD I,A";
    case 1: return "LD R,A";
    case 2: return "LD A,I";
    case 3: return "LD A,R";
    case 4: return "RRD";
    case 5: return "RLD";
    default: return std::string(NOTHING);
    }
}

// After a DD (IX) or FD prefix.
std::string index_form(Decoder& d, bool use_ix) {
    const std::string_view index = use_ix ? "IX" : "IY";
    // Saved with only the prefix counted. Restoring it gives a one-byte instruction, so the next
    // opcode is decoded afresh at its own address.
    const Decoder before = d;
    const std::uint8_t op = d.next();
    if (op == 0xDD || op == 0xFD || op == 0xED) {
        d = before;
        return std::string(NOTHING);
    }
    if (op == 0xCB) {
        // The displacement comes before the operation byte: DD CB 05 00 is RLC (IX+$05),B.
        const std::string operand = indexed(index, d.next());
        const std::uint8_t operation = d.next();
        // BIT writes nothing back, and code 6 names no register to copy to.
        const bool copies = (operation & 7) != 6 && (operation >> 6) != 1;
        return bit_group(operation, operand, copies ? REGISTERS[operation & 7] : "");
    }
    // Decodes a copy under the plain names first, to learn whether the prefix matters. Both passes
    // fetch the same operand bytes, so read can be called twice for one address.
    Decoder unprefixed = d;
    const std::string plain_text = plain(unprefixed, op);
    d.hl = index;
    if (index::detail::DISPLACED[op]) {
        // Fetched before plain reads an immediate: DD 36 05 0A is LD (IX+$05),$0A. H and L keep
        // their names here, so DD 66 05 loads H, not IXH.
        d.memory = indexed(index, d.next());
    } else {
        d.high = use_ix ? "IXH" : "IYH";
        d.low = use_ix ? "IXL" : "IYL";
    }
    std::string text = plain(d, op);
    // Equal texts mean the opcode uses none of the replaced names: DD 78 yields NOP* of length 1,
    // and LD A,B follows as its own instruction.
    if (text == plain_text) {
        d = before;
        return std::string(NOTHING);
    }
    return text;
}

}  // namespace

disassembly::Instruction disassemble(const disassembly::ReadByte& read, std::uint16_t address,
                                     const symbols::SymbolTable* symbols) {
    Decoder d{&read, address, symbols};
    const std::uint8_t op = d.next();
    std::string text;
    switch (op) {
    case 0xCB: {
        const std::uint8_t operation = d.next();
        text = bit_group(operation, REGISTERS[operation & 7], "");
        break;
    }
    case 0xED: text = extended_group(d, d.next()); break;
    case 0xDD:
    case 0xFD: text = index_form(d, op == 0xDD); break;
    default: text = plain(d, op); break;
    }
    // The length is 1 to 4 bytes and includes prefixes; adding it to the address gives the next
    // instruction.
    return {std::move(text), d.length};
}

}  // namespace tovrel::z80

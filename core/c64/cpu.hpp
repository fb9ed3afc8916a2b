// 6510 CPU: the C64's processor, one instruction (or one interrupt) per call.
//
// Interprets every NMOS 6510 opcode but the twelve that jam the chip: the 151
// documented ones and the undocumented ones (combined read-modify-write, LAX,
// SAX, the immediate oddities, the unstable SHA/SHX/SHY/TAS stores and the NOP
// family), with the NMOS decimal mode, IRQ, NMI and the chip's cycle counts
// including page penalties. Read-modify-write instructions write the unchanged
// value back before the result, as the chip does (an I/O register sees both).
// Every memory access, opcode fetches and stack included, goes through the bus,
// so any type with `read(u16) -> u8` and `write(u16, u8)` can host it.
//
//   Cpu6510 cpu;  cpu::reset(cpu, bus);
//   auto cycles = cpu::step(cpu, bus);        // cycles taken, or UnimplementedOpcode
//   if (cycles) machine.retire(*cycles);
//
// Left out: the processor port at addresses 0 and 1 (the bus owns it),
// the jamming opcodes (they fail instead of halting), the dummy reads of
// indexed addressing and the cycle-by-cycle bus timing inside an instruction
// (an instruction's accesses all happen at once, between two retired steps),
// and ANE/LXA's dependence on the chip's temperature and batch (the common
// magic constants are used).
#pragma once

#include <array>
#include <cstdint>
#include <expected>

#include "core/error.hpp"
#include "core/record.hpp"

namespace tovrel::c64::cpu {

inline constexpr std::uint8_t FLAG_C = 0x01;
inline constexpr std::uint8_t FLAG_Z = 0x02;
inline constexpr std::uint8_t FLAG_I = 0x04;
inline constexpr std::uint8_t FLAG_D = 0x08;
inline constexpr std::uint8_t FLAG_B = 0x10;
inline constexpr std::uint8_t FLAG_UNUSED = 0x20;
inline constexpr std::uint8_t FLAG_V = 0x40;
inline constexpr std::uint8_t FLAG_N = 0x80;

inline constexpr std::uint16_t NMI_VECTOR = 0xFFFA;
inline constexpr std::uint16_t RESET_VECTOR = 0xFFFC;
inline constexpr std::uint16_t IRQ_VECTOR = 0xFFFE;
inline constexpr std::uint32_t IRQ_CYCLES = 7;
// What ANE and LXA OR into A before their ANDs: the chip's "magic" value,
// which varies between chips; these are the common ones.
inline constexpr std::uint8_t ANE_MAGIC = 0xEF;
inline constexpr std::uint8_t LXA_MAGIC = 0xEE;

struct Cpu6510 {
    std::uint16_t pc = 0;
    std::uint8_t a = 0;
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    std::uint8_t sp = 0;
    // Bit 4 is kept at 1 and bit 5 at 0; pushed copies differ (see step).
    std::uint8_t p = 0;
    // Set by the machine while its interrupt line is active; cleared when
    // the interrupt is taken.
    bool irq_pending = false;
    // Set by the machine when its NMI line falls (the NMI is edge-triggered);
    // cleared when the interrupt is taken.
    bool nmi_pending = false;
};

// The fields a saved state keeps, in order.
template <record::Of<Cpu6510> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.pc, self.a, self.x, self.y, self.sp, self.p, self.irq_pending, self.nmi_pending);
}

enum class Mode : std::uint8_t {
    Implied,
    Accumulator,
    Immediate,
    ZeroPage,
    ZeroPageX,
    ZeroPageY,
    Absolute,
    AbsoluteX,
    AbsoluteY,
    Indirect,
    IndexedIndirect,  // (zp,X)
    IndirectIndexed,  // (zp),Y
    Relative,
};

// The documented mnemonics in alphabetical order, then the undocumented
// ones in alphabetical order; None marks a jamming opcode.
// clang-format off
enum class Mnemonic : std::uint8_t {
    None,
    ADC, AND, ASL, BCC, BCS, BEQ, BIT, BMI, BNE, BPL, BRK, BVC, BVS, CLC,
    CLD, CLI, CLV, CMP, CPX, CPY, DEC, DEX, DEY, EOR, INC, INX, INY, JMP,
    JSR, LDA, LDX, LDY, LSR, NOP, ORA, PHA, PHP, PLA, PLP, ROL, ROR, RTI,
    RTS, SBC, SEC, SED, SEI, STA, STX, STY, TAX, TAY, TSX, TXA, TXS, TYA,
    ALR, ANC, ANE, ARR, DCP, ISC, LAS, LAX, LXA, RLA, RRA, SAX, SBX, SHA,
    SHX, SHY, SLO, SRE, TAS,
};
// clang-format on

struct OpcodeEntry {
    std::uint8_t page_penalty = 0;
    Mode mode = Mode::Implied;
    Mnemonic mnemonic = Mnemonic::None;
    std::uint8_t cycles = 0;
};
static_assert(sizeof(OpcodeEntry) == 4);

namespace detail {

struct Listing {
    std::uint8_t opcode;
    Mnemonic mnemonic;
    Mode mode;
    std::uint8_t cycles;
};

using enum Mnemonic;
using enum Mode;

// clang-format off
inline constexpr Listing DOCUMENTED[] = {
    {0x69, ADC, Immediate, 2}, {0x65, ADC, ZeroPage, 3}, {0x75, ADC, ZeroPageX, 4},
    {0x6D, ADC, Absolute, 4}, {0x7D, ADC, AbsoluteX, 4}, {0x79, ADC, AbsoluteY, 4},
    {0x61, ADC, IndexedIndirect, 6}, {0x71, ADC, IndirectIndexed, 5},
    {0x29, AND, Immediate, 2}, {0x25, AND, ZeroPage, 3}, {0x35, AND, ZeroPageX, 4},
    {0x2D, AND, Absolute, 4}, {0x3D, AND, AbsoluteX, 4}, {0x39, AND, AbsoluteY, 4},
    {0x21, AND, IndexedIndirect, 6}, {0x31, AND, IndirectIndexed, 5},
    {0x0A, ASL, Accumulator, 2}, {0x06, ASL, ZeroPage, 5}, {0x16, ASL, ZeroPageX, 6},
    {0x0E, ASL, Absolute, 6}, {0x1E, ASL, AbsoluteX, 7},
    {0x90, BCC, Relative, 2}, {0xB0, BCS, Relative, 2}, {0xF0, BEQ, Relative, 2},
    {0x30, BMI, Relative, 2}, {0xD0, BNE, Relative, 2}, {0x10, BPL, Relative, 2},
    {0x50, BVC, Relative, 2}, {0x70, BVS, Relative, 2},
    {0x24, BIT, ZeroPage, 3}, {0x2C, BIT, Absolute, 4},
    {0x00, BRK, Implied, 7},
    {0x18, CLC, Implied, 2}, {0xD8, CLD, Implied, 2}, {0x58, CLI, Implied, 2},
    {0xB8, CLV, Implied, 2},
    {0xC9, CMP, Immediate, 2}, {0xC5, CMP, ZeroPage, 3}, {0xD5, CMP, ZeroPageX, 4},
    {0xCD, CMP, Absolute, 4}, {0xDD, CMP, AbsoluteX, 4}, {0xD9, CMP, AbsoluteY, 4},
    {0xC1, CMP, IndexedIndirect, 6}, {0xD1, CMP, IndirectIndexed, 5},
    {0xE0, CPX, Immediate, 2}, {0xE4, CPX, ZeroPage, 3}, {0xEC, CPX, Absolute, 4},
    {0xC0, CPY, Immediate, 2}, {0xC4, CPY, ZeroPage, 3}, {0xCC, CPY, Absolute, 4},
    {0xC6, DEC, ZeroPage, 5}, {0xD6, DEC, ZeroPageX, 6}, {0xCE, DEC, Absolute, 6},
    {0xDE, DEC, AbsoluteX, 7},
    {0xCA, DEX, Implied, 2}, {0x88, DEY, Implied, 2},
    {0x49, EOR, Immediate, 2}, {0x45, EOR, ZeroPage, 3}, {0x55, EOR, ZeroPageX, 4},
    {0x4D, EOR, Absolute, 4}, {0x5D, EOR, AbsoluteX, 4}, {0x59, EOR, AbsoluteY, 4},
    {0x41, EOR, IndexedIndirect, 6}, {0x51, EOR, IndirectIndexed, 5},
    {0xE6, INC, ZeroPage, 5}, {0xF6, INC, ZeroPageX, 6}, {0xEE, INC, Absolute, 6},
    {0xFE, INC, AbsoluteX, 7},
    {0xE8, INX, Implied, 2}, {0xC8, INY, Implied, 2},
    {0x4C, JMP, Absolute, 3}, {0x6C, JMP, Indirect, 5},
    {0x20, JSR, Absolute, 6},
    {0xA9, LDA, Immediate, 2}, {0xA5, LDA, ZeroPage, 3}, {0xB5, LDA, ZeroPageX, 4},
    {0xAD, LDA, Absolute, 4}, {0xBD, LDA, AbsoluteX, 4}, {0xB9, LDA, AbsoluteY, 4},
    {0xA1, LDA, IndexedIndirect, 6}, {0xB1, LDA, IndirectIndexed, 5},
    {0xA2, LDX, Immediate, 2}, {0xA6, LDX, ZeroPage, 3}, {0xB6, LDX, ZeroPageY, 4},
    {0xAE, LDX, Absolute, 4}, {0xBE, LDX, AbsoluteY, 4},
    {0xA0, LDY, Immediate, 2}, {0xA4, LDY, ZeroPage, 3}, {0xB4, LDY, ZeroPageX, 4},
    {0xAC, LDY, Absolute, 4}, {0xBC, LDY, AbsoluteX, 4},
    {0x4A, LSR, Accumulator, 2}, {0x46, LSR, ZeroPage, 5}, {0x56, LSR, ZeroPageX, 6},
    {0x4E, LSR, Absolute, 6}, {0x5E, LSR, AbsoluteX, 7},
    {0xEA, NOP, Implied, 2},
    {0x09, ORA, Immediate, 2}, {0x05, ORA, ZeroPage, 3}, {0x15, ORA, ZeroPageX, 4},
    {0x0D, ORA, Absolute, 4}, {0x1D, ORA, AbsoluteX, 4}, {0x19, ORA, AbsoluteY, 4},
    {0x01, ORA, IndexedIndirect, 6}, {0x11, ORA, IndirectIndexed, 5},
    {0x48, PHA, Implied, 3}, {0x08, PHP, Implied, 3}, {0x68, PLA, Implied, 4},
    {0x28, PLP, Implied, 4},
    {0x2A, ROL, Accumulator, 2}, {0x26, ROL, ZeroPage, 5}, {0x36, ROL, ZeroPageX, 6},
    {0x2E, ROL, Absolute, 6}, {0x3E, ROL, AbsoluteX, 7},
    {0x6A, ROR, Accumulator, 2}, {0x66, ROR, ZeroPage, 5}, {0x76, ROR, ZeroPageX, 6},
    {0x6E, ROR, Absolute, 6}, {0x7E, ROR, AbsoluteX, 7},
    {0x40, RTI, Implied, 6}, {0x60, RTS, Implied, 6},
    {0xE9, SBC, Immediate, 2}, {0xE5, SBC, ZeroPage, 3}, {0xF5, SBC, ZeroPageX, 4},
    {0xED, SBC, Absolute, 4}, {0xFD, SBC, AbsoluteX, 4}, {0xF9, SBC, AbsoluteY, 4},
    {0xE1, SBC, IndexedIndirect, 6}, {0xF1, SBC, IndirectIndexed, 5},
    {0x38, SEC, Implied, 2}, {0xF8, SED, Implied, 2}, {0x78, SEI, Implied, 2},
    {0x85, STA, ZeroPage, 3}, {0x95, STA, ZeroPageX, 4}, {0x8D, STA, Absolute, 4},
    {0x9D, STA, AbsoluteX, 5}, {0x99, STA, AbsoluteY, 5}, {0x81, STA, IndexedIndirect, 6},
    {0x91, STA, IndirectIndexed, 6},
    {0x86, STX, ZeroPage, 3}, {0x96, STX, ZeroPageY, 4}, {0x8E, STX, Absolute, 4},
    {0x84, STY, ZeroPage, 3}, {0x94, STY, ZeroPageX, 4}, {0x8C, STY, Absolute, 4},
    {0xAA, TAX, Implied, 2}, {0xA8, TAY, Implied, 2}, {0xBA, TSX, Implied, 2},
    {0x8A, TXA, Implied, 2}, {0x9A, TXS, Implied, 2}, {0x98, TYA, Implied, 2},
};
// clang-format on
static_assert(std::size(DOCUMENTED) == 151);

// The undocumented opcodes outside the six combined read-modify-write
// families (those follow one layout, see build_table).
// clang-format off
inline constexpr Listing UNDOCUMENTED[] = {
    {0x87, SAX, ZeroPage, 3}, {0x97, SAX, ZeroPageY, 4}, {0x8F, SAX, Absolute, 4},
    {0x83, SAX, IndexedIndirect, 6},
    {0xA7, LAX, ZeroPage, 3}, {0xB7, LAX, ZeroPageY, 4}, {0xAF, LAX, Absolute, 4},
    {0xBF, LAX, AbsoluteY, 4}, {0xA3, LAX, IndexedIndirect, 6}, {0xB3, LAX, IndirectIndexed, 5},
    {0x0B, ANC, Immediate, 2}, {0x2B, ANC, Immediate, 2}, {0x4B, ALR, Immediate, 2},
    {0x6B, ARR, Immediate, 2}, {0x8B, ANE, Immediate, 2}, {0xAB, LXA, Immediate, 2},
    {0xCB, SBX, Immediate, 2}, {0xEB, SBC, Immediate, 2},
    {0xBB, LAS, AbsoluteY, 4},
    {0x93, SHA, IndirectIndexed, 6}, {0x9F, SHA, AbsoluteY, 5}, {0x9E, SHX, AbsoluteY, 5},
    {0x9C, SHY, AbsoluteX, 5}, {0x9B, TAS, AbsoluteY, 5},
    {0x1A, NOP, Implied, 2}, {0x3A, NOP, Implied, 2}, {0x5A, NOP, Implied, 2},
    {0x7A, NOP, Implied, 2}, {0xDA, NOP, Implied, 2}, {0xFA, NOP, Implied, 2},
    {0x80, NOP, Immediate, 2}, {0x82, NOP, Immediate, 2}, {0x89, NOP, Immediate, 2},
    {0xC2, NOP, Immediate, 2}, {0xE2, NOP, Immediate, 2},
    {0x04, NOP, ZeroPage, 3}, {0x44, NOP, ZeroPage, 3}, {0x64, NOP, ZeroPage, 3},
    {0x14, NOP, ZeroPageX, 4}, {0x34, NOP, ZeroPageX, 4}, {0x54, NOP, ZeroPageX, 4},
    {0x74, NOP, ZeroPageX, 4}, {0xD4, NOP, ZeroPageX, 4}, {0xF4, NOP, ZeroPageX, 4},
    {0x0C, NOP, Absolute, 4},
    {0x1C, NOP, AbsoluteX, 4}, {0x3C, NOP, AbsoluteX, 4}, {0x5C, NOP, AbsoluteX, 4},
    {0x7C, NOP, AbsoluteX, 4}, {0xDC, NOP, AbsoluteX, 4}, {0xFC, NOP, AbsoluteX, 4},
};
// clang-format on
static_assert(std::size(UNDOCUMENTED) == 51);

// SLO, RLA, SRE, RRA, DCP and ISC sit in the rows of ASL, ROL, LSR, ROR, DEC
// and INC, in seven modes at fixed offsets and with fixed cycle counts.
struct CombinedMode {
    std::uint8_t offset;
    Mode mode;
    std::uint8_t cycles;
};
inline constexpr Mnemonic COMBINED[] = {SLO, RLA, SRE, RRA, DCP, ISC};
inline constexpr std::uint8_t COMBINED_ROWS[] = {0x00, 0x20, 0x40, 0x60, 0xC0, 0xE0};
inline constexpr CombinedMode COMBINED_MODES[] = {
    {0x03, IndexedIndirect, 8}, {0x07, ZeroPage, 5},  {0x0F, Absolute, 6},
    {0x13, IndirectIndexed, 8}, {0x17, ZeroPageX, 6}, {0x1B, AbsoluteY, 7},
    {0x1F, AbsoluteX, 7},
};

// Only reads pay for a page crossing; stores and read-modify-write
// instructions have the extra cycle in their base count.
constexpr bool pays_page_penalty(Mnemonic mnemonic, Mode mode) {
    switch (mnemonic) {
    case ORA:
    case AND:
    case EOR:
    case ADC:
    case LDA:
    case CMP:
    case SBC:
    case LAX: return mode == AbsoluteX || mode == AbsoluteY || mode == IndirectIndexed;
    case LDY:
    case NOP: return mode == AbsoluteX;
    case LDX:
    case LAS: return mode == AbsoluteY;
    default: return false;
    }
}

constexpr OpcodeEntry entry_for(const Listing& d) {
    return OpcodeEntry{static_cast<std::uint8_t>(pays_page_penalty(d.mnemonic, d.mode) ? 1 : 0),
                       d.mode, d.mnemonic, d.cycles};
}

constexpr std::array<OpcodeEntry, 256> build_table() {
    std::array<OpcodeEntry, 256> table{};
    for (const auto& d : DOCUMENTED) {
        table[d.opcode] = entry_for(d);
    }
    for (const auto& d : UNDOCUMENTED) {
        table[d.opcode] = entry_for(d);
    }
    for (std::size_t family = 0; family < std::size(COMBINED); ++family) {
        for (const CombinedMode& m : COMBINED_MODES) {
            const auto opcode = static_cast<std::uint8_t>(COMBINED_ROWS[family] + m.offset);
            table[opcode] = entry_for({opcode, COMBINED[family], m.mode, m.cycles});
        }
    }
    return table;
}

}  // namespace detail

// The decode table: every opcode but the twelve jamming ones, which are all zero.
inline constexpr std::array<OpcodeEntry, 256> OPCODES = detail::build_table();

// The bus cycles of one step: how many, and which of them write (bit i for
// the step's cycle i). The VIC stops the CPU on a read only, so a step that
// writes can go on for a few cycles after the VIC claims the bus. Stores
// write in their last cycle, read-modify-write instructions in their last
// two, pushes in their last, JSR in its fourth and fifth, BRK and the
// interrupt sequence in their third to fifth. A page crossing or a taken
// branch adds reads.
struct BusCycles {
    std::uint8_t cycles = 0;
    std::uint8_t writes = 0;
};

inline constexpr BusCycles INTERRUPT_BUS{IRQ_CYCLES, 0b11100};

// The mnemonics that read their operand, write it back unchanged and then
// write the result.
constexpr bool read_modify_write(Mnemonic mnemonic) {
    using enum Mnemonic;
    switch (mnemonic) {
    case ASL:
    case LSR:
    case ROL:
    case ROR:
    case INC:
    case DEC:
    case SLO:
    case RLA:
    case SRE:
    case RRA:
    case DCP:
    case ISC: return true;
    default: return false;
    }
}

constexpr BusCycles bus_cycles(OpcodeEntry entry) {
    using enum Mnemonic;
    if (entry.mnemonic == None) {
        return {1, 0};  // a jamming opcode: the step fails
    }
    const auto last = static_cast<std::uint8_t>(1u << (entry.cycles - 1));
    if (read_modify_write(entry.mnemonic)) {
        return {entry.cycles, entry.mode == Mode::Accumulator
                                  ? std::uint8_t{0}
                                  : static_cast<std::uint8_t>(last | (last >> 1))};
    }
    switch (entry.mnemonic) {
    case STA:
    case STX:
    case STY:
    case SAX:
    case SHA:
    case SHX:
    case SHY:
    case TAS:
    case PHA:
    case PHP: return {entry.cycles, last};
    case JSR: return {entry.cycles, 0b11000};
    case BRK: return INTERRUPT_BUS;
    default: return {entry.cycles, 0};
    }
}

// Every opcode's, worked out when compiling.
inline constexpr std::array<BusCycles, 256> BUS_CYCLES = [] {
    std::array<BusCycles, 256> table{};
    for (std::size_t opcode = 0; opcode < table.size(); ++opcode) {
        table[opcode] = bus_cycles(OPCODES[opcode]);
    }
    return table;
}();

// The most bus cycles a step has.
inline constexpr std::uint32_t MOST_BUS_CYCLES = [] {
    std::uint32_t most = INTERRUPT_BUS.cycles;
    for (const BusCycles& bus : BUS_CYCLES) {
        most = bus.cycles > most ? bus.cycles : most;
    }
    return most;
}();

// The stores that AND their value with an address's high byte plus one.
constexpr bool stores_and_high(Mnemonic mnemonic) {
    using enum Mnemonic;
    return mnemonic == SHA || mnemonic == SHX || mnemonic == SHY || mnemonic == TAS;
}

// True when the next step is the interrupt sequence.
constexpr bool interrupt_next(const Cpu6510& cpu) {
    return cpu.nmi_pending || (cpu.irq_pending && (cpu.p & FLAG_I) == 0);
}

// The next step's bus cycles, known before it runs: the interrupt sequence
// when one will be taken, else the instruction `opcode`'s.
constexpr BusCycles next_bus_cycles(const Cpu6510& cpu, std::uint8_t opcode) {
    return interrupt_next(cpu) ? INTERRUPT_BUS : BUS_CYCLES[opcode];
}

namespace detail {

inline void set_nz(Cpu6510& cpu, std::uint8_t value) {
    cpu.p = static_cast<std::uint8_t>((cpu.p & ~(FLAG_N | FLAG_Z)) | (value & FLAG_N) |
                                      (value == 0 ? FLAG_Z : 0));
}

inline void set_flag(Cpu6510& cpu, std::uint8_t flag, bool on) {
    cpu.p = static_cast<std::uint8_t>(on ? (cpu.p | flag) : (cpu.p & ~flag));
}

inline void compare(Cpu6510& cpu, std::uint8_t reg, std::uint8_t value) {
    set_flag(cpu, FLAG_C, reg >= value);
    set_nz(cpu, static_cast<std::uint8_t>(reg - value));
}

inline void add_binary(Cpu6510& cpu, std::uint8_t value) {
    const unsigned sum = cpu.a + value + (cpu.p & FLAG_C);
    const auto result = static_cast<std::uint8_t>(sum);
    set_flag(cpu, FLAG_C, sum > 0xFF);
    set_flag(cpu, FLAG_V, ((~(cpu.a ^ value)) & (cpu.a ^ result) & 0x80) != 0);
    cpu.a = result;
    set_nz(cpu, result);
}

// ADC. In decimal mode the NMOS chip adjusts the digits as it adds, and
// digits above 9 go through the same steps: Z comes from the binary sum, N
// and V from the sum after the low digit's adjustment, C from the high
// digit's.
inline void add(Cpu6510& cpu, std::uint8_t value) {
    if ((cpu.p & FLAG_D) == 0) {
        add_binary(cpu, value);
        return;
    }
    const unsigned carry = cpu.p & FLAG_C;
    const auto binary = static_cast<std::uint8_t>(cpu.a + value + carry);
    unsigned low = (cpu.a & 0x0Fu) + (value & 0x0Fu) + carry;
    if (low >= 0x0A) {
        low = ((low + 0x06) & 0x0F) + 0x10;
    }
    unsigned sum = (cpu.a & 0xF0u) + (value & 0xF0u) + low;
    // V: the same sum taken as signed bytes leaves -128..127.
    const int signed_sum = static_cast<std::int8_t>(cpu.a & 0xF0) +
                           static_cast<std::int8_t>(value & 0xF0) + static_cast<int>(low);
    set_flag(cpu, FLAG_N, (sum & 0x80) != 0);
    set_flag(cpu, FLAG_V, signed_sum < -128 || signed_sum > 127);
    set_flag(cpu, FLAG_Z, binary == 0);
    if (sum >= 0xA0) {
        sum += 0x60;
    }
    set_flag(cpu, FLAG_C, sum > 0xFF);
    cpu.a = static_cast<std::uint8_t>(sum);
}

// SBC: all flags from the binary subtraction (the complement added); in
// decimal mode the NMOS chip then corrects each digit that borrowed.
inline void subtract(Cpu6510& cpu, std::uint8_t value) {
    const int a = cpu.a;
    const int borrow = (cpu.p & FLAG_C) ? 0 : 1;
    add_binary(cpu, static_cast<std::uint8_t>(~value));
    if ((cpu.p & FLAG_D) == 0) {
        return;
    }
    int low = (a & 0x0F) - (value & 0x0F) - borrow;
    if (low < 0) {
        low = ((low - 0x06) & 0x0F) - 0x10;
    }
    int difference = (a & 0xF0) - (value & 0xF0) + low;
    if (difference < 0) {
        difference -= 0x60;
    }
    cpu.a = static_cast<std::uint8_t>(difference);
}

// ARR: AND, then ROR of A. In binary mode C is the result's bit 6 and V bit 6
// XOR bit 5; in decimal mode the NMOS chip also adjusts each digit of the
// rotated value, judged by the digits before the rotation, and C comes from
// the high digit's adjustment.
inline void and_rotate(Cpu6510& cpu, std::uint8_t value) {
    const auto t = static_cast<std::uint8_t>(cpu.a & value);
    auto result = static_cast<std::uint8_t>((t >> 1) | ((cpu.p & FLAG_C) << 7));
    set_nz(cpu, result);
    set_flag(cpu, FLAG_V, ((t ^ result) & 0x40) != 0);
    if ((cpu.p & FLAG_D) == 0) {
        set_flag(cpu, FLAG_C, (result & 0x40) != 0);
        cpu.a = result;
        return;
    }
    if ((t & 0x0F) + (t & 0x01) > 0x05) {
        result = static_cast<std::uint8_t>((result & 0xF0) | ((result + 0x06) & 0x0F));
    }
    const bool high = (t & 0xF0) + (t & 0x10) > 0x50;
    if (high) {
        result = static_cast<std::uint8_t>(result + 0x60);
    }
    set_flag(cpu, FLAG_C, high);
    cpu.a = result;
}

// The shift and rotate family on one value: C from the bit shifted out.
inline std::uint8_t shift(Cpu6510& cpu, Mnemonic mnemonic, std::uint8_t value) {
    const std::uint8_t carry_in = cpu.p & FLAG_C;
    std::uint8_t result = value;
    switch (mnemonic) {
    case ASL:
        set_flag(cpu, FLAG_C, (value & 0x80) != 0);
        result = static_cast<std::uint8_t>(value << 1);
        break;
    case ROL:
        set_flag(cpu, FLAG_C, (value & 0x80) != 0);
        result = static_cast<std::uint8_t>((value << 1) | carry_in);
        break;
    case LSR:
        set_flag(cpu, FLAG_C, (value & 0x01) != 0);
        result = static_cast<std::uint8_t>(value >> 1);
        break;
    case ROR:
        set_flag(cpu, FLAG_C, (value & 0x01) != 0);
        result = static_cast<std::uint8_t>((value >> 1) | (carry_in << 7));
        break;
    default: break;
    }
    set_nz(cpu, result);
    return result;
}

template <class Memory>
std::uint8_t fetch(Cpu6510& cpu, Memory& memory) {
    return memory.read(cpu.pc++);
}

template <class Memory>
std::uint16_t fetch_word(Cpu6510& cpu, Memory& memory) {
    const std::uint8_t lo = fetch(cpu, memory);
    const std::uint8_t hi = fetch(cpu, memory);
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

template <class Memory>
void push(Cpu6510& cpu, Memory& memory, std::uint8_t value) {
    memory.write(static_cast<std::uint16_t>(0x0100 | cpu.sp), value);
    --cpu.sp;
}

template <class Memory>
std::uint8_t pull(Cpu6510& cpu, Memory& memory) {
    ++cpu.sp;
    return memory.read(static_cast<std::uint16_t>(0x0100 | cpu.sp));
}

template <class Memory>
std::uint16_t read_word(Memory& memory, std::uint16_t address) {
    const std::uint8_t lo = memory.read(address);
    const std::uint8_t hi = memory.read(static_cast<std::uint16_t>(address + 1));
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

// A zero-page pointer: the high byte wraps within page 0.
template <class Memory>
std::uint16_t read_zero_page_word(Memory& memory, std::uint8_t pointer) {
    const std::uint8_t lo = memory.read(pointer);
    const std::uint8_t hi = memory.read(static_cast<std::uint8_t>(pointer + 1));
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

inline bool crosses_page(std::uint16_t base, std::uint16_t address) {
    return ((base ^ address) & 0xFF00) != 0;
}

struct Operand {
    std::uint16_t address;
    bool crossed;
};

template <class Memory>
Operand effective_address(Cpu6510& cpu, Memory& memory, Mode mode) {
    switch (mode) {
    case ZeroPage: return {fetch(cpu, memory), false};
    case ZeroPageX: return {static_cast<std::uint8_t>(fetch(cpu, memory) + cpu.x), false};
    case ZeroPageY: return {static_cast<std::uint8_t>(fetch(cpu, memory) + cpu.y), false};
    case AbsoluteX:
    case AbsoluteY: {
        const std::uint16_t base = fetch_word(cpu, memory);
        const auto address = static_cast<std::uint16_t>(base + (mode == AbsoluteX ? cpu.x : cpu.y));
        return {address, crosses_page(base, address)};
    }
    case Indirect: {
        // The pointer's high byte is read from the same page (no carry).
        const std::uint16_t pointer = fetch_word(cpu, memory);
        const std::uint8_t lo = memory.read(pointer);
        const std::uint8_t hi =
            memory.read(static_cast<std::uint16_t>((pointer & 0xFF00) | ((pointer + 1) & 0x00FF)));
        return {static_cast<std::uint16_t>(lo | (hi << 8)), false};
    }
    case IndexedIndirect: {
        const auto pointer = static_cast<std::uint8_t>(fetch(cpu, memory) + cpu.x);
        return {read_zero_page_word(memory, pointer), false};
    }
    case IndirectIndexed: {
        const std::uint16_t base = read_zero_page_word(memory, fetch(cpu, memory));
        const auto address = static_cast<std::uint16_t>(base + cpu.y);
        return {address, crosses_page(base, address)};
    }
    default:  // Absolute
        return {fetch_word(cpu, memory), false};
    }
}

inline bool branch_taken(const Cpu6510& cpu, Mnemonic mnemonic) {
    switch (mnemonic) {
    case BPL: return (cpu.p & FLAG_N) == 0;
    case BMI: return (cpu.p & FLAG_N) != 0;
    case BVC: return (cpu.p & FLAG_V) == 0;
    case BVS: return (cpu.p & FLAG_V) != 0;
    case BCC: return (cpu.p & FLAG_C) == 0;
    case BCS: return (cpu.p & FLAG_C) != 0;
    case BNE: return (cpu.p & FLAG_Z) == 0;
    default: return (cpu.p & FLAG_Z) != 0;  // BEQ
    }
}

inline std::uint8_t loaded_status(std::uint8_t pulled) {
    return static_cast<std::uint8_t>((pulled & 0xCF) | FLAG_B);
}

template <class Memory>
void run_implied(Cpu6510& cpu, Memory& memory, Mnemonic mnemonic) {
    switch (mnemonic) {
    case BRK:
        ++cpu.pc;  // signature byte
        push(cpu, memory, static_cast<std::uint8_t>(cpu.pc >> 8));
        push(cpu, memory, static_cast<std::uint8_t>(cpu.pc));
        push(cpu, memory, static_cast<std::uint8_t>(cpu.p | FLAG_B | FLAG_UNUSED));
        cpu.p |= FLAG_I;
        cpu.pc = read_word(memory, IRQ_VECTOR);
        break;
    case RTI: {
        cpu.p = loaded_status(pull(cpu, memory));
        const std::uint8_t lo = pull(cpu, memory);
        const std::uint8_t hi = pull(cpu, memory);
        cpu.pc = static_cast<std::uint16_t>(lo | (hi << 8));
        break;
    }
    case RTS: {
        const std::uint8_t lo = pull(cpu, memory);
        const std::uint8_t hi = pull(cpu, memory);
        cpu.pc = static_cast<std::uint16_t>((lo | (hi << 8)) + 1);
        break;
    }
    case PHA: push(cpu, memory, cpu.a); break;
    case PHP: push(cpu, memory, static_cast<std::uint8_t>(cpu.p | FLAG_B | FLAG_UNUSED)); break;
    case PLA:
        cpu.a = pull(cpu, memory);
        set_nz(cpu, cpu.a);
        break;
    case PLP: cpu.p = loaded_status(pull(cpu, memory)); break;
    case CLC: set_flag(cpu, FLAG_C, false); break;
    case CLD: set_flag(cpu, FLAG_D, false); break;
    case CLI: set_flag(cpu, FLAG_I, false); break;
    case CLV: set_flag(cpu, FLAG_V, false); break;
    case SEC: set_flag(cpu, FLAG_C, true); break;
    case SED: set_flag(cpu, FLAG_D, true); break;
    case SEI: set_flag(cpu, FLAG_I, true); break;
    case TAX:
        cpu.x = cpu.a;
        set_nz(cpu, cpu.x);
        break;
    case TAY:
        cpu.y = cpu.a;
        set_nz(cpu, cpu.y);
        break;
    case TSX:
        cpu.x = cpu.sp;
        set_nz(cpu, cpu.x);
        break;
    case TXA:
        cpu.a = cpu.x;
        set_nz(cpu, cpu.a);
        break;
    case TYA:
        cpu.a = cpu.y;
        set_nz(cpu, cpu.a);
        break;
    case TXS: cpu.sp = cpu.x; break;
    case INX:
        ++cpu.x;
        set_nz(cpu, cpu.x);
        break;
    case INY:
        ++cpu.y;
        set_nz(cpu, cpu.y);
        break;
    case DEX:
        --cpu.x;
        set_nz(cpu, cpu.x);
        break;
    case DEY:
        --cpu.y;
        set_nz(cpu, cpu.y);
        break;
    default: break;  // NOP
    }
}

// SHA, SHX, SHY and TAS store a register ANDed with the high byte of the
// base address plus one; when indexing crosses a page, that value also
// replaces the target's high byte. A bus whose `dma_before_write` is true
// held the CPU in the read before the write: the high byte has gone from
// the data by then and the register is stored whole (the address is still
// corrupted with the ANDed value).
template <class Memory>
void store_and_high(Memory& memory, std::uint16_t address, std::uint8_t index, std::uint8_t value) {
    const auto base = static_cast<std::uint16_t>(address - index);
    const auto anded = static_cast<std::uint8_t>(value & ((base >> 8) + 1));
    bool whole = false;
    if constexpr (requires { memory.dma_before_write; }) {
        whole = memory.dma_before_write;
    }
    if (crosses_page(base, address)) {
        address = static_cast<std::uint16_t>((anded << 8) | (address & 0x00FF));
    }
    memory.write(address, whole ? value : anded);
}

}  // namespace detail

// ASL, LSR, ROL, ROR on the accumulator.
inline void run_acc(Cpu6510& cpu, Mnemonic mnemonic) {
    cpu.a = detail::shift(cpu, mnemonic, cpu.a);
}

// Loads, logic, arithmetic, compares and BIT on an operand value, and the
// undocumented instructions that combine them.
inline void apply_load_alu(Cpu6510& cpu, Mnemonic mnemonic, std::uint8_t value) {
    using namespace detail;
    switch (mnemonic) {
    case LDA:
        cpu.a = value;
        set_nz(cpu, cpu.a);
        break;
    case LDX:
        cpu.x = value;
        set_nz(cpu, cpu.x);
        break;
    case LDY:
        cpu.y = value;
        set_nz(cpu, cpu.y);
        break;
    case LAX:
        cpu.a = cpu.x = value;
        set_nz(cpu, cpu.a);
        break;
    case LAS:
        cpu.a = cpu.x = cpu.sp = static_cast<std::uint8_t>(value & cpu.sp);
        set_nz(cpu, cpu.a);
        break;
    case AND:
        cpu.a &= value;
        set_nz(cpu, cpu.a);
        break;
    case ORA:
        cpu.a |= value;
        set_nz(cpu, cpu.a);
        break;
    case EOR:
        cpu.a ^= value;
        set_nz(cpu, cpu.a);
        break;
    case CMP: compare(cpu, cpu.a, value); break;
    case CPX: compare(cpu, cpu.x, value); break;
    case CPY: compare(cpu, cpu.y, value); break;
    case BIT:
        set_flag(cpu, FLAG_Z, (cpu.a & value) == 0);
        set_flag(cpu, FLAG_V, (value & 0x40) != 0);
        set_flag(cpu, FLAG_N, (value & 0x80) != 0);
        break;
    case ADC: add(cpu, value); break;
    case SBC: subtract(cpu, value); break;
    case ANC:
        cpu.a &= value;
        set_nz(cpu, cpu.a);
        set_flag(cpu, FLAG_C, (cpu.a & 0x80) != 0);
        break;
    case ALR: cpu.a = shift(cpu, LSR, static_cast<std::uint8_t>(cpu.a & value)); break;
    case ARR: and_rotate(cpu, value); break;
    // ANE and LXA mix A into the bus with the chip's "magic" value.
    case ANE:
        cpu.a = static_cast<std::uint8_t>((cpu.a | ANE_MAGIC) & cpu.x & value);
        set_nz(cpu, cpu.a);
        break;
    case LXA:
        cpu.a = cpu.x = static_cast<std::uint8_t>((cpu.a | LXA_MAGIC) & value);
        set_nz(cpu, cpu.a);
        break;
    case SBX: {
        const auto both = static_cast<std::uint8_t>(cpu.a & cpu.x);
        set_flag(cpu, FLAG_C, both >= value);
        cpu.x = static_cast<std::uint8_t>(both - value);
        set_nz(cpu, cpu.x);
        break;
    }
    default: break;  // NOP reads and ignores its operand
    }
}

namespace detail {

// The modify step of a read-modify-write instruction: the new value, with
// its flags; the undocumented combinations then hand it to a second
// operation on A.
inline std::uint8_t modify(Cpu6510& cpu, Mnemonic mnemonic, std::uint8_t value) {
    std::uint8_t result = 0;
    switch (mnemonic) {
    case INC:
    case ISC:
        result = static_cast<std::uint8_t>(value + 1);
        set_nz(cpu, result);
        break;
    case DEC:
    case DCP:
        result = static_cast<std::uint8_t>(value - 1);
        set_nz(cpu, result);
        break;
    case SLO: result = shift(cpu, ASL, value); break;
    case RLA: result = shift(cpu, ROL, value); break;
    case SRE: result = shift(cpu, LSR, value); break;
    case RRA: result = shift(cpu, ROR, value); break;
    default: result = shift(cpu, mnemonic, value); break;
    }
    switch (mnemonic) {
    case SLO: apply_load_alu(cpu, ORA, result); break;
    case RLA: apply_load_alu(cpu, AND, result); break;
    case SRE: apply_load_alu(cpu, EOR, result); break;
    case RRA: apply_load_alu(cpu, ADC, result); break;
    case DCP: apply_load_alu(cpu, CMP, result); break;
    case ISC: apply_load_alu(cpu, SBC, result); break;
    default: break;
    }
    return result;
}

}  // namespace detail

// Instructions whose operand is in memory: stores, read-modify-write, and
// everything else reading the operand once.
template <class Memory>
void run_mem(Cpu6510& cpu, Memory& memory, Mnemonic mnemonic, std::uint16_t address) {
    using namespace detail;
    if (read_modify_write(mnemonic)) {
        const std::uint8_t value = memory.read(address);
        // The chip writes the unchanged value back while it computes, then
        // the result: a register such as the VIC's interrupt latch sees both.
        memory.write(address, value);
        memory.write(address, modify(cpu, mnemonic, value));
        return;
    }
    switch (mnemonic) {
    case STA: memory.write(address, cpu.a); break;
    case STX: memory.write(address, cpu.x); break;
    case STY: memory.write(address, cpu.y); break;
    case SAX: memory.write(address, static_cast<std::uint8_t>(cpu.a & cpu.x)); break;
    case SHA:
        store_and_high(memory, address, cpu.y, static_cast<std::uint8_t>(cpu.a & cpu.x));
        break;
    case SHX: store_and_high(memory, address, cpu.y, cpu.x); break;
    case SHY: store_and_high(memory, address, cpu.x, cpu.y); break;
    case TAS:
        cpu.sp = static_cast<std::uint8_t>(cpu.a & cpu.x);
        store_and_high(memory, address, cpu.y, cpu.sp);
        break;
    default: apply_load_alu(cpu, mnemonic, memory.read(address)); break;
    }
}

// Registers as after the reset line: the vector is read through the bus, so
// the banking in force decides where it comes from. A, X and Y are kept.
template <class Memory>
void reset(Cpu6510& cpu, Memory& memory) {
    cpu.sp = 0xFD;
    cpu.p = 0x14;
    cpu.pc = detail::read_word(memory, RESET_VECTOR);
    cpu.irq_pending = false;
    cpu.nmi_pending = false;
}

template <class Memory>
std::expected<std::uint32_t, CoreError> step(Cpu6510& cpu, Memory& memory) {
    using namespace detail;
    // An NMI goes first and ignores the I flag.
    const bool nmi = cpu.nmi_pending;
    if (nmi || (cpu.irq_pending && (cpu.p & FLAG_I) == 0)) {
        (nmi ? cpu.nmi_pending : cpu.irq_pending) = false;
        push(cpu, memory, static_cast<std::uint8_t>(cpu.pc >> 8));
        push(cpu, memory, static_cast<std::uint8_t>(cpu.pc));
        push(cpu, memory, static_cast<std::uint8_t>((cpu.p & ~FLAG_B) | FLAG_UNUSED));
        cpu.p |= FLAG_I;
        cpu.pc = read_word(memory, nmi ? NMI_VECTOR : IRQ_VECTOR);
        return IRQ_CYCLES;
    }

    const std::uint8_t opcode = fetch(cpu, memory);
    const OpcodeEntry entry = OPCODES[opcode];
    if (entry.mnemonic == Mnemonic::None) {
        return std::unexpected(CoreError::unimplemented_opcode(opcode));
    }

    std::uint32_t cycles = entry.cycles;
    switch (entry.mode) {
    case Implied: run_implied(cpu, memory, entry.mnemonic); break;
    case Accumulator: run_acc(cpu, entry.mnemonic); break;
    case Immediate: apply_load_alu(cpu, entry.mnemonic, fetch(cpu, memory)); break;
    case Relative: {
        const auto offset = static_cast<std::int8_t>(fetch(cpu, memory));
        if (branch_taken(cpu, entry.mnemonic)) {
            const auto target = static_cast<std::uint16_t>(cpu.pc + offset);
            cycles += crosses_page(cpu.pc, target) ? 2 : 1;
            cpu.pc = target;
        }
        break;
    }
    default: {
        if (entry.mnemonic == JSR) {
            // The target's high byte is fetched after the pushes: a return
            // address pushed over it is what the jump takes.
            const std::uint8_t lo = fetch(cpu, memory);
            push(cpu, memory, static_cast<std::uint8_t>(cpu.pc >> 8));
            push(cpu, memory, static_cast<std::uint8_t>(cpu.pc));
            cpu.pc = static_cast<std::uint16_t>(lo | (memory.read(cpu.pc) << 8));
            break;
        }
        const Operand operand = effective_address(cpu, memory, entry.mode);
        if (operand.crossed) {
            cycles += entry.page_penalty;
        }
        if (entry.mnemonic == JMP) {
            cpu.pc = operand.address;
        } else {
            run_mem(cpu, memory, entry.mnemonic, operand.address);
        }
        break;
    }
    }
    return cycles;
}

}  // namespace tovrel::c64::cpu

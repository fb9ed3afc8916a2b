// Unprefixed Z80 instructions: ALU and flag rules, timing, stack, exchanges,
// HALT, EI/DI, interrupts and the R register.
#include "core/z80/z80.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "tests/core/z80_bus.hpp"

namespace tovrel::z80 {
namespace {

using test::Rig;
constexpr std::uint8_t XY = 0x28;

// A one-byte, 4-T-state instruction on A (and B) with its flags.
struct OneByteCase {
    std::uint8_t opcode;
    std::uint8_t a, b, f;
    std::uint8_t want_a, want_f;
};

void expect_one_byte(std::span<const OneByteCase> cases) {
    for (const auto& c : cases) {
        Rig rig({c.opcode});
        rig.cpu.a = c.a;
        rig.cpu.b = c.b;
        rig.cpu.f = c.f;
        EXPECT_EQ(rig.step(), 4u);
        EXPECT_EQ(rig.cpu.a, c.want_a) << std::hex << int(c.opcode) << " a " << int(c.a);
        EXPECT_EQ(rig.cpu.f, c.want_f) << std::hex << int(c.opcode) << " a " << int(c.a);
    }
}

// --- ALU -------------------------------------------------------------------

// Flags of an 8-bit operation computed from signed and unsigned arithmetic, as an
// independent statement of the rules. Y and X are bits 5 and 3 of the result, of
// the operand for CP.
std::uint8_t reference_flags(unsigned operation, unsigned a, unsigned v, unsigned carry) {
    const int sa = static_cast<std::int8_t>(a);
    const int sv = static_cast<std::int8_t>(v);
    unsigned result = 0;
    bool half = false, overflow = false, out = false, subtract = false;
    switch (operation) {
    case 0:
    case 1: {
        const unsigned c = operation == 1 ? carry : 0;
        result = (a + v + c) & 0xFF;
        half = (a & 15) + (v & 15) + c >= 16;
        overflow = sa + sv + static_cast<int>(c) > 127 || sa + sv + static_cast<int>(c) < -128;
        out = a + v + c >= 256;
        break;
    }
    case 2:
    case 3:
    case 7: {
        const unsigned c = operation == 3 ? carry : 0;
        result = (a - v - c) & 0xFF;
        half = static_cast<int>(a & 15) - static_cast<int>(v & 15) - static_cast<int>(c) < 0;
        overflow = sa - sv - static_cast<int>(c) > 127 || sa - sv - static_cast<int>(c) < -128;
        out = static_cast<int>(a) - static_cast<int>(v) - static_cast<int>(c) < 0;
        subtract = true;
        break;
    }
    default: {
        result = operation == 4 ? (a & v) : operation == 5 ? (a ^ v) : (a | v);
        half = operation == 4;
        overflow = __builtin_popcount(result) % 2 == 0;  // parity even
        break;
    }
    }
    const unsigned xy = (operation == 7 ? v : result) & XY;
    return static_cast<std::uint8_t>((result & 0x80) | (result == 0 ? 0x40 : 0) | xy |
                                     (half ? 0x10 : 0) | (overflow ? 0x04 : 0) |
                                     (subtract ? 0x02 : 0) | (out ? 0x01 : 0));
}

TEST(Z80Alu, EveryOperationOverEveryOperandPair) {
    for (unsigned operation = 0; operation < 8; ++operation) {
        for (unsigned carry = 0; carry < 2; ++carry) {
            for (unsigned a = 0; a < 256; ++a) {
                for (unsigned v = 0; v < 256; ++v) {
                    Z80 cpu;
                    cpu.a = static_cast<std::uint8_t>(a);
                    cpu.f = static_cast<std::uint8_t>(XY | carry);
                    apply_alu(cpu, operation, static_cast<std::uint8_t>(v));
                    const unsigned c = carry;
                    const unsigned expected_a[8] = {(a + v) & 0xFF, (a + v + c) & 0xFF,
                                                    (a - v) & 0xFF, (a - v - c) & 0xFF,
                                                    a & v,          a ^ v,
                                                    a | v,          a};
                    ASSERT_EQ(cpu.a, expected_a[operation]) << operation << " " << a << " " << v;
                    ASSERT_EQ(cpu.f, reference_flags(operation, a, v, carry))
                        << "operation " << operation << " a " << a << " v " << v << " c " << c;
                }
            }
        }
    }
}

TEST(Z80Alu, DocumentedCases) {
    const OneByteCase cases[] = {
        {0xB8, 0x42, 0x42, 0x00, 0x42, 0x42},  // CP equal: Z, N, A kept, C clear
        {0x90, 0x10, 0x20, 0x00, 0xF0, 0xA3},  // SUB larger: S, N, C, Y from 0xF0
        {0x80, 0x7F, 0x01, 0x00, 0x80, 0x94},  // ADD overflow into the sign
        {0x88, 0xFF, 0x00, 0x01, 0x00, 0x51},  // ADC carry in: Z, H, C
        {0x98, 0x00, 0x00, 0x01, 0xFF, 0xBB},  // SBC borrow in, Y and X from 0xFF
        {0xA0, 0xF0, 0x0F, 0xFF, 0x00, 0x54},  // AND: H, Z, parity; X/Y from the result
        {0xA8, 0xFF, 0xFF, 0x01, 0x00, 0x44},  // XOR clears C
    };
    expect_one_byte(cases);
}

TEST(Z80Alu, OperandFromHlAndImmediate) {
    Rig rig({0x86, 0xD6, 0x05});  // ADD A,(HL); SUB 5
    rig.cpu.h = 0x90;
    rig.memory.bytes[0x9000] = 0x10;
    rig.cpu.a = 0x01;
    EXPECT_EQ(rig.step(), 7u);
    EXPECT_EQ(rig.cpu.a, 0x11);
    EXPECT_EQ(rig.step(), 7u);
    EXPECT_EQ(rig.cpu.a, 0x0C);
}

// --- INC, DEC and the other flag rules ---------------------------------------

TEST(Z80Flags, IncDecBoundaries) {
    const OneByteCase cases[] = {
        {0x3C, 0x7F, 0, 0x00, 0x80, 0x94},  // INC 7F: S, H, P/V
        {0x3C, 0xFF, 0, 0x01, 0x00, 0x51},  // INC FF: Z, H, C kept
        {0x3C, 0x0E, 0, 0xFF, 0x0F, 0x09},  // INC: C survives, X from 0x0F
        {0x3D, 0x80, 0, 0x00, 0x7F, 0x3E},  // DEC 80: H, P/V, N, Y and X from 0x7F
        {0x3D, 0x01, 0, 0x00, 0x00, 0x42},  // DEC 1: Z, N
        {0x3D, 0x00, 0, 0x01, 0xFF, 0xBB},  // DEC 0: S, H, N, C kept, Y and X
    };
    expect_one_byte(cases);
}

TEST(Z80Flags, IncDecOfMemoryTakeElevenStates) {
    Rig rig({0x34, 0x35, 0x35});
    rig.cpu.h = 0x90;
    rig.memory.bytes[0x9000] = 0xFF;
    EXPECT_EQ(rig.step(), 11u);
    EXPECT_EQ(rig.memory.bytes[0x9000], 0x00);
    EXPECT_EQ(rig.step(), 11u);
    EXPECT_EQ(rig.step(), 11u);
    EXPECT_EQ(rig.memory.bytes[0x9000], 0xFE);
}

TEST(Z80Flags, AccumulatorRotatesAndFlagOps) {
    const OneByteCase cases[] = {
        {0x07, 0x81, 0, 0xC4, 0x03, 0xC5},  // RLCA keeps S Z P/V, C = bit 7
        {0x0F, 0x01, 0, 0x00, 0x80, 0x01},  // RRCA
        {0x17, 0x80, 0, 0x01, 0x01, 0x01},  // RLA shifts old C in
        {0x1F, 0x01, 0, 0x00, 0x00, 0x01},  // RRA
        {0x1F, 0x02, 0, 0x3B, 0x81, 0x00},  // RRA: H, N cleared, Y and X from 0x81
        {0x2F, 0x5A, 0, 0xED, 0xA5, 0xF7},  // CPL, Y from 0xA5
        {0x37, 0x00, 0, 0xFA, 0x00, 0xE9},  // SCF after no flag change: Y and X of F
        {0x3F, 0x00, 0, 0x01, 0x00, 0x10},  // CCF with C: H set, C clear
        {0x3F, 0x00, 0, 0xD6, 0x00, 0xC5},  // CCF without C
    };
    expect_one_byte(cases);
}

TEST(Z80Flags, AddHlSetsHalfAndCarryFromTheHighByte) {
    Rig rig({0x09, 0x29});  // ADD HL,BC; ADD HL,HL
    rig.cpu.h = 0x8F;
    rig.cpu.l = 0xFF;
    rig.cpu.b = 0x70;
    rig.cpu.c = 0x01;
    rig.cpu.f = 0xFF;
    EXPECT_EQ(rig.step(), 11u);
    EXPECT_EQ(rig.cpu.h, 0x00);
    EXPECT_EQ(rig.cpu.l, 0x00);
    EXPECT_EQ(rig.cpu.f, 0xC4 | 0x10 | 0x01);  // S Z P/V kept
    rig.cpu.h = 0x40;
    EXPECT_EQ(rig.step(), 11u);
    EXPECT_EQ(rig.cpu.h, 0x80);
    EXPECT_EQ(rig.cpu.f, 0xC4);
}

// --- DAA ---------------------------------------------------------------------

TEST(Z80Daa, DocumentedCases) {
    const OneByteCase cases[] = {
        {0x27, 0x3C, 0, 0x00, 0x42, 0x14},  // 15 + 27: low digit corrected, H from the 6
        {0x27, 0x9A, 0, 0x00, 0x00, 0x55},  // 99 + 01: Z, H, P/V, C
        {0x27, 0x0A, 0, 0x10, 0x10, 0x10},  // H in: 6 added, H = 1
        {0x27, 0xA0, 0, 0x00, 0x00, 0x45},  // high digit over 9: C set, H clear
        {0x27, 0x15, 0, 0x01, 0x75, 0x21},  // C in: 0x60 added, C stays, Y from 0x75
        {0x27, 0xFF, 0, 0x12, 0x99, 0x8F},  // N, H, above 0x99: 0x66 taken off, C set, H 0
        {0x27, 0xA0, 0, 0x03, 0x40, 0x03},  // after SUB with C: 0x60 taken off, H clear
        {0x27, 0x0F, 0, 0x02, 0x09, 0x0E},  // N, digit above 9: 6 taken off, H clear
        {0x27, 0xFA, 0, 0x13, 0x94, 0x83},  // N, H, C: both corrections, digit A: H clear
        {0x27, 0x03, 0, 0x12, 0xFD, 0xBA},  // N, H, digit below 6: borrows, H stays set
    };
    expect_one_byte(cases);
}

// DAA as the chip's tables give it: the correction from C, the high digit, H and
// the low digit; C and H out each from a table of their own.
struct DaaResult {
    std::uint8_t a, f;
};

DaaResult reference_daa(unsigned a, bool n, bool h, bool c) {
    const unsigned high = a >> 4;
    const unsigned low = a & 15;
    unsigned correction = 0;
    if (c) {
        correction = (low <= 9 && !h) ? 0x60 : 0x66;
    } else if (high <= 9 && low <= 9) {
        correction = h ? 0x06 : 0x00;
    } else if (high <= 8 && low >= 10) {
        correction = 0x06;
    } else if (high >= 10 && low <= 9) {
        correction = h ? 0x66 : 0x60;
    } else {  // high 9 to F, low A to F
        correction = 0x66;
    }
    const bool carry_out = c || (low <= 9 ? high >= 10 : high >= 9);
    const bool half_out = n ? (h && low <= 5) : low >= 10;
    const auto result = static_cast<std::uint8_t>(n ? a - correction : a + correction);
    const bool even = __builtin_popcount(result) % 2 == 0;
    return {result, static_cast<std::uint8_t>((result & 0xA8) | (result == 0 ? 0x40 : 0) |
                                              (half_out ? 0x10 : 0) | (even ? 0x04 : 0) |
                                              (n ? 0x02 : 0) | (carry_out ? 0x01 : 0))};
}

TEST(Z80Daa, EveryAccumulatorAndFlagCombination) {
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned flags = 0; flags < 8; ++flags) {
            const bool n = (flags & 4) != 0;
            const bool h = (flags & 2) != 0;
            const bool c = (flags & 1) != 0;
            Rig rig({0x27});
            rig.cpu.a = static_cast<std::uint8_t>(a);
            // S, Z, Y, X and P/V set on every other row: DAA replaces them.
            rig.cpu.f = static_cast<std::uint8_t>((a % 2 != 0 ? 0xEC : 0) | (n ? 0x02 : 0) |
                                                  (h ? 0x10 : 0) | (c ? 0x01 : 0));
            EXPECT_EQ(rig.step(), 4u);
            const DaaResult want = reference_daa(a, n, h, c);
            ASSERT_EQ(rig.cpu.a, want.a) << std::hex << a << " n" << n << " h" << h << " c" << c;
            ASSERT_EQ(rig.cpu.f, want.f) << std::hex << a << " n" << n << " h" << h << " c" << c;
        }
    }
}

TEST(Z80Daa, CorrectsEveryBcdSumAndDifference) {
    for (unsigned x = 0; x < 100; ++x) {
        for (unsigned y = 0; y < 100; ++y) {
            const auto bcd = [](unsigned n) {
                return static_cast<std::uint8_t>(n / 10 * 16 + n % 10);
            };
            for (const std::uint8_t opcode : {std::uint8_t{0x80}, std::uint8_t{0x90}}) {
                Rig rig({opcode, 0x27});  // ADD/SUB A,B; DAA
                rig.cpu.a = bcd(x);
                rig.cpu.b = bcd(y);
                rig.step();
                rig.step();
                const bool add = opcode == 0x80;
                const unsigned want = add ? (x + y) % 100 : (x + 100 - y) % 100;
                const bool carry = add ? x + y >= 100 : x < y;
                ASSERT_EQ(rig.cpu.a, bcd(want)) << x << (add ? " + " : " - ") << y;
                ASSERT_EQ((rig.cpu.f & 1) != 0, carry) << x << (add ? " + " : " - ") << y;
            }
        }
    }
}

// --- Timing ------------------------------------------------------------------

// The documented T-states (taken counts for the conditional entries).
constexpr std::array<std::uint8_t, 256> TIMING = {
    4,  10, 7,  6,  4,  4,  7,  4,  4,  11, 7,  6,  4,  4,  7, 4,   // 0_
    13, 10, 7,  6,  4,  4,  7,  4,  12, 11, 7,  6,  4,  4,  7, 4,   // 1_
    12, 10, 16, 6,  4,  4,  7,  4,  12, 11, 16, 6,  4,  4,  7, 4,   // 2_
    12, 10, 13, 6,  11, 11, 10, 4,  12, 11, 13, 6,  4,  4,  7, 4,   // 3_
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 4_
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 5_
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 6_
    7,  7,  7,  7,  7,  7,  4,  7,  4,  4,  4,  4,  4,  4,  7, 4,   // 7_
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 8_
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // 9_
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // A_
    4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7, 4,   // B_
    11, 10, 10, 10, 17, 11, 7,  11, 11, 10, 10, 4,  17, 17, 7, 11,  // C_
    11, 10, 10, 11, 17, 11, 7,  11, 11, 4,  10, 11, 17, 4,  7, 11,  // D_
    11, 10, 10, 19, 17, 11, 7,  11, 11, 4,  10, 4,  17, 4,  7, 11,  // E_
    11, 10, 10, 4,  17, 11, 7,  11, 11, 6,  10, 4,  17, 4,  7, 11,  // F_
};

TEST(Z80Timing, TableOfUnprefixedInstructions) {
    for (unsigned op = 0; op < 256; ++op) {
        const auto opcode = static_cast<std::uint8_t>(op);
        EXPECT_EQ(unprefixed_cycles(opcode, true), TIMING[op]) << std::hex << op;
        const bool conditional = op == 0x10 || op == 0x20 || op == 0x28 || op == 0x30 ||
                                 op == 0x38 || (op & 0xC7) == 0xC0 || (op & 0xC7) == 0xC4;
        const std::uint32_t not_taken = op == 0x10            ? 8
                                        : op < 0x40           ? 7
                                        : (op & 0xC7) == 0xC0 ? 5
                                                              : 10;
        EXPECT_EQ(unprefixed_cycles(opcode, false), conditional ? not_taken : TIMING[op])
            << std::hex << op;
    }
}

struct BranchCase {
    std::array<std::uint8_t, 3> program;
    std::uint8_t f, b;
    std::uint32_t t;
    std::uint16_t pc;
    std::uint16_t sp;
};

TEST(Z80Timing, ConditionalInstructionsTakeTheirTwoCounts) {
    const BranchCase cases[] = {
        {{0x10, 0x10}, 0x00, 1, 8, 0x8002, 0},              // DJNZ with B = 1 falls through
        {{0x10, 0x10}, 0x00, 0, 13, 0x8012, 0},             // B = 0 wraps and jumps
        {{0x20, 0xFE}, 0x00, 0, 12, 0x8000, 0},             // JR NZ,$ taken
        {{0x20, 0xFE}, 0x40, 0, 7, 0x8002, 0},              // not taken
        {{0x38, 0x80}, 0x01, 0, 12, 0x7F82, 0},             // JR C backwards
        {{0xCA, 0x34, 0x12}, 0x00, 0, 10, 0x8003, 0},       // JP Z not taken: same time
        {{0xF2, 0x34, 0x12}, 0x00, 0, 10, 0x1234, 0},       // JP P taken
        {{0xDC, 0x34, 0x12}, 0x01, 0, 17, 0x1234, 0xFFFE},  // CALL C taken
        {{0xDC, 0x34, 0x12}, 0x00, 0, 10, 0x8003, 0},       // CALL C not taken
        {{0xE8}, 0x04, 0, 11, 0x0000, 0x0002},              // RET PE taken
        {{0xE8}, 0x00, 0, 5, 0x8001, 0},                    // RET PE not taken
        {{0xF8}, 0x80, 0, 11, 0x0000, 0x0002},              // RET M taken
        {{0xFF}, 0x00, 0, 11, 0x0038, 0xFFFE},              // RST 38
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.place(0x8000, c.program);
        rig.cpu.f = c.f;
        rig.cpu.b = c.b;
        EXPECT_EQ(rig.step(), c.t) << std::hex << int(c.program[0]);
        EXPECT_EQ(rig.cpu.pc, c.pc) << std::hex << int(c.program[0]);
        EXPECT_EQ(rig.cpu.sp, c.sp) << std::hex << int(c.program[0]);
    }
}

// --- Loads, stack and exchanges ------------------------------------------------

TEST(Z80Loads, RegisterToRegisterAndMemory) {
    // LD B,A; LD (HL),B; LD C,(HL); LD (HL),0x99; LD A,(0x9001); LD (0x9002),A
    Rig rig({0x47, 0x70, 0x4E, 0x36, 0x99, 0x3A, 0x01, 0x90, 0x32, 0x02, 0x90});
    rig.cpu.a = 0x5A;
    rig.cpu.h = 0x90;
    rig.memory.bytes[0x9001] = 0x33;
    EXPECT_EQ(rig.step(), 4u);
    EXPECT_EQ(rig.step(), 7u);
    EXPECT_EQ(rig.memory.bytes[0x9000], 0x5A);
    EXPECT_EQ(rig.step(), 7u);
    EXPECT_EQ(rig.cpu.c, 0x5A);
    EXPECT_EQ(rig.step(), 10u);
    EXPECT_EQ(rig.memory.bytes[0x9000], 0x99);
    EXPECT_EQ(rig.step(), 13u);
    EXPECT_EQ(rig.cpu.a, 0x33);
    EXPECT_EQ(rig.step(), 13u);
    EXPECT_EQ(rig.memory.bytes[0x9002], 0x33);
}

TEST(Z80Loads, WordsWrapAtTheTopOfMemory) {
    Rig rig({0x2A, 0xFF, 0xFF, 0x22, 0xFF, 0xFF});  // LD HL,(0xFFFF); LD (0xFFFF),HL
    rig.memory.bytes[0xFFFF] = 0x34;
    rig.memory.bytes[0x0000] = 0x12;
    EXPECT_EQ(rig.step(), 16u);
    EXPECT_EQ(rig.cpu.h, 0x12);
    EXPECT_EQ(rig.cpu.l, 0x34);
    EXPECT_EQ(peek_word(rig.memory, 0xFFFF), 0x1234);
    rig.cpu.h = 0xAB;
    rig.cpu.l = 0xCD;
    EXPECT_EQ(rig.step(), 16u);
    EXPECT_EQ(rig.memory.bytes[0xFFFF], 0xCD);
    EXPECT_EQ(rig.memory.bytes[0x0000], 0xAB);
}

TEST(Z80Loads, PairsAndPcWrap) {
    Rig rig({0x0B, 0x33}, 0xFFFF);  // DEC BC at 0xFFFF, then INC SP at 0x0000
    rig.cpu.sp = 0xFFFF;
    EXPECT_EQ(rig.step(), 6u);
    EXPECT_EQ(rig.cpu.b, 0xFF);
    EXPECT_EQ(rig.cpu.c, 0xFF);
    EXPECT_EQ(rig.cpu.pc, 0x0000);
    EXPECT_EQ(rig.step(), 6u);
    EXPECT_EQ(rig.cpu.sp, 0x0000);
}

TEST(Z80Stack, PushPopAndProtectedWrites) {
    // PUSH BC; POP AF; PUSH AF; LD SP,HL
    Rig rig({0xC5, 0xF1, 0xF5, 0xF9});
    rig.cpu.sp = 0x9000;
    rig.cpu.b = 0x12;
    rig.cpu.c = 0xFF;  // every flag bit, X and Y too
    EXPECT_EQ(rig.step(), 11u);
    EXPECT_EQ(rig.memory.bytes[0x8FFE], 0xFF);
    EXPECT_EQ(rig.memory.bytes[0x8FFF], 0x12);
    EXPECT_EQ(rig.step(), 10u);
    EXPECT_EQ(rig.cpu.a, 0x12);
    EXPECT_EQ(rig.cpu.f, 0xFF);  // POP AF keeps X and Y as popped
    EXPECT_EQ(rig.cpu.sp, 0x9000);

    rig.memory.protect_below = 0x4000;
    rig.cpu.sp = 0x0002;
    EXPECT_EQ(rig.step(), 11u);
    EXPECT_EQ(rig.cpu.sp, 0x0000);
    EXPECT_EQ(rig.memory.bytes[0x0000], 0x00);  // the write rule dropped it
    EXPECT_EQ(rig.memory.bytes[0x0001], 0x00);
    rig.cpu.h = 0x43;
    rig.cpu.l = 0x21;
    EXPECT_EQ(rig.step(), 6u);
    EXPECT_EQ(rig.cpu.sp, 0x4321);
}

TEST(Z80Stack, CallIntoProtectedStackStillJumps) {
    Rig rig({0xCD, 0x00, 0x90});
    rig.memory.protect_below = 0x4000;
    rig.cpu.sp = 0x1000;
    EXPECT_EQ(rig.step(), 17u);
    EXPECT_EQ(rig.cpu.pc, 0x9000);
    EXPECT_EQ(rig.cpu.sp, 0x0FFE);
    EXPECT_EQ(rig.memory.word_at(0x0FFE), 0x0000);
}

TEST(Z80Exchange, SwapsTheDocumentedPairs) {
    // EX AF,AF'; EXX; EX DE,HL; EX (SP),HL
    Rig rig({0x08, 0xD9, 0xEB, 0xE3});
    rig.cpu.a = 1;
    rig.cpu.f = 2;
    rig.cpu.a_alt = 3;
    rig.cpu.f_alt = 4;
    rig.cpu.b = 5;
    rig.cpu.h_alt = 6;
    rig.cpu.ix = 0x7777;
    EXPECT_EQ(rig.step(), 4u);
    EXPECT_EQ(rig.cpu.a, 3);
    EXPECT_EQ(rig.cpu.f, 4);
    EXPECT_EQ(rig.cpu.a_alt, 1);
    EXPECT_EQ(rig.cpu.f_alt, 2);
    EXPECT_EQ(rig.step(), 4u);
    EXPECT_EQ(rig.cpu.b_alt, 5);
    EXPECT_EQ(rig.cpu.h, 6);
    EXPECT_EQ(rig.cpu.ix, 0x7777);
    rig.cpu.d = 0x11;
    rig.cpu.e = 0x22;
    rig.cpu.l = 0x33;
    EXPECT_EQ(rig.step(), 4u);
    EXPECT_EQ(rig.cpu.h, 0x11);
    EXPECT_EQ(rig.cpu.l, 0x22);
    EXPECT_EQ(rig.cpu.d, 0x06);
    EXPECT_EQ(rig.cpu.e, 0x33);
    rig.cpu.sp = 0x9000;
    rig.memory.bytes[0x9000] = 0xBB;
    rig.memory.bytes[0x9001] = 0xAA;
    EXPECT_EQ(rig.step(), 19u);
    EXPECT_EQ(rig.cpu.h, 0xAA);
    EXPECT_EQ(rig.cpu.l, 0xBB);
    EXPECT_EQ(rig.memory.word_at(0x9000), 0x1122);
}

// --- Ports -------------------------------------------------------------------

TEST(Z80Ports, InAndOutPutAOnTheHighByte) {
    Rig rig({0xD3, 0xFE, 0xDB, 0x1F});  // OUT (0xFE),A; IN A,(0x1F)
    rig.cpu.a = 0x07;
    rig.cpu.f = 0xA5;
    rig.ports.answers = {0x42};
    EXPECT_EQ(rig.step(), 11u);
    ASSERT_EQ(rig.ports.outputs.size(), 1u);
    EXPECT_EQ(rig.ports.outputs[0], (test::RecordingPorts::Output{0x07FE, 0x07}));
    EXPECT_EQ(rig.step(), 11u);
    ASSERT_EQ(rig.ports.inputs.size(), 1u);
    EXPECT_EQ(rig.ports.inputs[0], 0x071F);
    EXPECT_EQ(rig.cpu.a, 0x42);
    EXPECT_EQ(rig.cpu.f, 0xA5);  // flags unchanged
}

// --- HALT, EI/DI and interrupts ------------------------------------------------

TEST(Z80Halt, StaysOnTheHaltByteUntilAnInterrupt) {
    Rig rig({0x00, 0x76});
    rig.cpu.sp = 0x9000;
    rig.cpu.im = 1;
    EXPECT_EQ(rig.step(), 4u);
    EXPECT_EQ(rig.step(), 4u);
    EXPECT_TRUE(rig.cpu.halted);
    EXPECT_EQ(rig.cpu.pc, 0x8001);
    rig.cpu.iff1 = rig.cpu.iff2 = true;
    const std::uint8_t r = rig.cpu.r;
    EXPECT_EQ(accept_interrupt(rig.cpu, rig.memory), 13u);
    EXPECT_FALSE(rig.cpu.halted);
    EXPECT_FALSE(rig.cpu.iff1);
    EXPECT_FALSE(rig.cpu.iff2);
    EXPECT_EQ(rig.cpu.r, r + 1);  // the acknowledge is an opcode fetch
    EXPECT_EQ(rig.cpu.pc, 0x0038);
    EXPECT_EQ(rig.memory.word_at(rig.cpu.sp), 0x8002);  // the byte after HALT
}

struct InterruptCase {
    std::uint8_t im, i;
    std::uint8_t bus;  // the byte on the data bus during the acknowledge
    std::uint32_t t;
    std::uint16_t want_pc, want_sp;
};

// LD A,I and LD A,R copy IFF2 to P/V; an interrupt accepted straight after
// them leaves P/V 0 on the NMOS chip, one after any other instruction does not.
TEST(Z80Interrupt, LdAIFollowedByAnInterruptReadsPvZero) {
    const struct {
        std::vector<std::uint8_t> program;
        std::uint8_t pv;
    } cases[] = {
        {{0xED, 0x57}, 0},               // LD A,I
        {{0xED, 0x5F}, 0},               // LD A,R
        {{0xED, 0x57, 0x00}, flag::PV},  // LD A,I; NOP
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.place(0x8000, c.program);
        rig.cpu.sp = 0x9000;
        rig.cpu.im = 1;
        rig.cpu.iff1 = rig.cpu.iff2 = true;
        while (rig.cpu.pc < 0x8000 + c.program.size()) {
            ASSERT_NE(rig.step(), 0u);
        }
        EXPECT_EQ(rig.cpu.f & flag::PV, flag::PV);
        accept_interrupt(rig.cpu, rig.memory);
        EXPECT_EQ(rig.cpu.f & flag::PV, c.pv) << c.program.size();
    }
}

TEST(Z80Interrupt, ModesZeroOneAndTwo) {
    const InterruptCase cases[] = {
        {0, 0x00, 0xFF, 13, 0x0038, 0x7FFE},  // IM 0 on the Spectrum's idle bus: RST 38
        {0, 0x00, 0xCF, 13, 0x0008, 0x7FFE},  // IM 0 with RST 8 on the bus
        {0, 0x00, 0x00, 6, 0x1234, 0x8000},   // IM 0 with NOP: goes on where it was
        {0, 0x00, 0xF9, 8, 0x1234, 0x4321},   // IM 0 with LD SP,HL
        {1, 0x00, 0x00, 13, 0x0038, 0x7FFE},  // IM 1 ignores the bus
        {2, 0x90, 0xFF, 19, 0xBEEF, 0x7FFE},  // vector at 0x90FF, read in 6 more
        {2, 0xFF, 0xFF, 19, 0xC0DE, 0x7FFE},  // vector at 0xFFFF, high byte from 0x0000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "IM " << int(c.im) << " bus " << int(c.bus));
        Rig rig;
        rig.cpu.pc = 0x1234;
        rig.cpu.sp = 0x8000;
        rig.cpu.h = 0x43;
        rig.cpu.l = 0x21;
        rig.cpu.im = c.im;
        rig.cpu.i = c.i;
        rig.cpu.iff1 = rig.cpu.iff2 = true;
        rig.memory.bytes[0x90FF] = 0xEF;
        rig.memory.bytes[0x9100] = 0xBE;
        rig.memory.bytes[0xFFFF] = 0xDE;
        rig.memory.bytes[0x0000] = 0xC0;
        const auto t = accept_interrupt(rig.cpu, rig.memory, rig.ports, c.bus);
        ASSERT_TRUE(t);
        EXPECT_EQ(*t, c.t);
        EXPECT_EQ(rig.cpu.pc, c.want_pc);
        EXPECT_EQ(rig.cpu.sp, c.want_sp);
        EXPECT_FALSE(rig.cpu.iff1);
        EXPECT_FALSE(rig.cpu.iff2);
        EXPECT_EQ(rig.cpu.r, 1);
        if (c.want_sp == 0x7FFE) {
            EXPECT_EQ(rig.memory.word_at(0x7FFE), 0x1234);
            EXPECT_EQ(rig.cpu.memptr, c.want_pc);
        }
    }
    Rig spectrum;  // the short form is the Spectrum's: IM 0 runs RST 38
    spectrum.cpu.pc = 0x1234;
    spectrum.cpu.sp = 0x8000;
    EXPECT_EQ(accept_interrupt(spectrum.cpu, spectrum.memory), 13u);
    EXPECT_EQ(spectrum.cpu.pc, 0x0038);
}

// EI enables at once, but an interrupt waits until the instruction after it has
// ended; EI after EI keeps it waiting.
struct EiCase {
    std::uint8_t opcode;
    bool iff, pending;
};

TEST(Z80Interrupt, EiHoldsTheInterruptOffForOneInstruction) {
    const EiCase steps[] = {
        {0xFB, true, true},    // EI
        {0xFB, true, true},    // EI again: still held off
        {0x00, true, false},   // the instruction after the last EI: accepted after it
        {0xF3, false, false},  // DI
        {0xFB, true, true},    // EI
        {0xF3, false, false},  // DI straight after it
    };
    Rig rig({0xFB, 0xFB, 0x00, 0xF3, 0xFB, 0xF3});
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << std::hex << int(step.opcode) << " at " << rig.cpu.pc);
        EXPECT_EQ(rig.step(), 4u);
        EXPECT_EQ(rig.cpu.iff1, step.iff);
        EXPECT_EQ(rig.cpu.iff2, step.iff);
        EXPECT_EQ(rig.cpu.ei_pending, step.pending);
    }
}

// --- R, taken, index mode and errors -------------------------------------------

TEST(Z80Refresh, CountsFetchesInSevenBits) {
    Rig rig({0x00, 0x00});
    rig.cpu.r = 0xFF;
    rig.step();
    EXPECT_EQ(rig.cpu.r, 0x80);
    rig.step();
    EXPECT_EQ(rig.cpu.r, 0x81);
}

TEST(Z80Step, SetsTakenAndPlainIndexModeEveryStep) {
    Rig rig({0x00});
    rig.cpu.taken = false;
    rig.cpu.index_mode = AT_IY;
    rig.step();
    EXPECT_TRUE(rig.cpu.taken);
    EXPECT_EQ(rig.cpu.index_mode, PLAIN_HL);
}

// Y (0x20) and X (0x08) as the chip sets them. SCF and CCF take them from A ORed
// with F, except straight after an instruction that wrote the flags, when A alone
// gives them. The program runs to its end; the stack holds F = 0x28, A = 0 for
// POP AF.
struct XyCase {
    const char* name;
    std::vector<std::uint8_t> program;
    std::uint8_t a, f, b, c;
    std::uint16_t hl;
    std::uint8_t want_f;
};

TEST(Z80Flags, YAndXAsTheChipSetsThem) {
    const XyCase cases[] = {
        {"ADD A,B: from the result 0x28", {0x80}, 0x08, 0, 0x20, 0, 0, 0x28},
        {"SUB B: from the result 0xD8", {0x90}, 0x00, 0, 0x28, 0, 0, 0x9B},
        {"CP B: from the operand 0x28", {0xB8}, 0x00, 0, 0x28, 0, 0, 0xBB},
        {"CP n: from the operand 0x08", {0xFE, 0x08}, 0x30, 0, 0, 0, 0, 0x1A},
        {"XOR B: from the result 0x20", {0xA8}, 0x21, 0, 0x01, 0, 0, 0x20},
        {"INC B to 0x28", {0x04}, 0, 0, 0x27, 0, 0, 0x28},
        {"DEC B to 0x08", {0x05}, 0, 0, 0x09, 0, 0, 0x0A},
        {"RLCA to 0x28", {0x07}, 0x14, 0, 0, 0, 0, 0x28},
        {"RRA to 0x08, C out", {0x1F}, 0x11, 0, 0, 0, 0, 0x09},
        {"CPL to 0x28", {0x2F}, 0xD7, 0, 0, 0, 0, 0x3A},
        {"DAA: from the result 0x28", {0x27}, 0x28, 0, 0, 0, 0, 0x2C},
        {"ADD HL,BC: from the high byte 0x28", {0x09}, 0, 0, 0x08, 0x00, 0x2000, 0x28},
        {"ADD HL,BC: not from the low byte", {0x09}, 0, 0, 0x00, 0x28, 0x1000, 0x00},
        {"SCF after NOP: A OR F", {0x00, 0x37}, 0x20, 0x08, 0, 0, 0, 0x29},
        {"SCF after LD B,A: A OR F", {0x47, 0x37}, 0x00, 0x28, 0, 0, 0, 0x29},
        {"SCF after CP B (Y, X of B in F): A alone", {0xB8, 0x37}, 0x00, 0, 0x28, 0, 0, 0x81},
        {"SCF after XOR A: A alone, the old F is gone", {0xAF, 0x37}, 0xFF, 0x28, 0, 0, 0, 0x45},
        {"SCF after SCF: A alone", {0x37, 0x37}, 0x00, 0x28, 0, 0, 0, 0x01},
        {"CCF after NOP: A OR F, H from C", {0x00, 0x3F}, 0x00, 0x29, 0, 0, 0, 0x38},
        {"CCF after CP B: A alone", {0xB8, 0x3F}, 0x00, 0, 0x28, 0, 0, 0x90},
        {"SCF after POP AF: A OR F (POP does not write Q)", {0xF1, 0x37}, 0, 0, 0, 0, 0, 0x29},
        {"DD SCF after CP B: the prefix clears Q", {0xB8, 0xDD, 0x37}, 0, 0, 0x28, 0, 0, 0xA9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.place(0x8000, c.program);
        rig.cpu.a = c.a;
        rig.cpu.f = c.f;
        rig.cpu.b = c.b;
        rig.cpu.c = c.c;
        rig.cpu.h = static_cast<std::uint8_t>(c.hl >> 8);
        rig.cpu.l = static_cast<std::uint8_t>(c.hl);
        rig.cpu.sp = 0x9000;
        rig.memory.bytes[0x9000] = 0x28;
        while (rig.cpu.pc < 0x8000 + c.program.size()) {
            rig.step();
        }
        EXPECT_EQ(rig.cpu.f, c.want_f);
        EXPECT_EQ(rig.cpu.q, c.want_f);  // what it wrote is what it leaves in Q
    }
}

TEST(Z80Execute, PrefixBytesHaveNoUnprefixedRule) {
    for (const std::uint8_t opcode : {0xCB, 0xDD, 0xED, 0xFD}) {
        Rig rig;
        const auto done = execute(rig.cpu, rig.memory, rig.ports, opcode);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), CoreError::unimplemented_opcode(opcode));
    }
    Rig rig;
    EXPECT_EQ(to_string(execute(rig.cpu, rig.memory, rig.ports, 0xCB).error()),
              "unimplemented opcode 0xcb");
}

TEST(Z80Execute, FlowHandlesOnlyItsOwnOpcodes) {
    Rig rig;
    rig.cpu.sp = 0x9000;
    rig.memory.bytes[0x9000] = 0x34;
    rig.memory.bytes[0x9001] = 0x12;
    EXPECT_TRUE(flow::run(rig.cpu, rig.memory, 0xC9));  // RET
    EXPECT_EQ(rig.cpu.pc, 0x1234);
    EXPECT_EQ(rig.cpu.sp, 0x9002);
    const Z80 before = rig.cpu;
    for (const std::uint8_t opcode : {0x00, 0x3C, 0x41, 0x76, 0x86, 0xD3, 0xDB, 0xCB, 0xED}) {
        EXPECT_FALSE(flow::run(rig.cpu, rig.memory, opcode)) << std::hex << int(opcode);
    }
    EXPECT_EQ(rig.cpu, before);
    rig.place(0x1234, {0x00, 0x90});
    flow::call(rig.cpu, rig.memory);  // CALL 0x9000 with PC at its operand
    EXPECT_EQ(rig.cpu.pc, 0x9000);
    EXPECT_EQ(rig.memory.word_at(rig.cpu.sp), 0x1236);
}

TEST(Z80Execute, RegisterCodesFollowTheIndexMode) {
    Rig rig;
    rig.cpu.h = 0x11;
    rig.cpu.ix = 0x2233;
    rig.cpu.iy = 0x4455;
    rig.cpu.index_address = 0x9000;
    rig.memory.bytes[0x9000] = 0x66;
    rig.memory.bytes[0x1100] = 0x77;  // (HL) with L = 0
    const std::uint8_t want_h[] = {0x11, 0x22, 0x44, 0x11, 0x11};
    const std::uint8_t want_m[] = {0x77, 0x77, 0x77, 0x66, 0x66};
    for (std::uint8_t mode = 0; mode <= AT_IY; ++mode) {
        rig.cpu.index_mode = mode;
        EXPECT_EQ(read_reg(rig.cpu, rig.memory, 4), want_h[mode]);
        EXPECT_EQ(read_reg(rig.cpu, rig.memory, 6), want_m[mode]);
    }
    rig.cpu.index_mode = USE_IY;
    write_reg(rig.cpu, rig.memory, 5, 0x99);
    EXPECT_EQ(rig.cpu.iy, 0x4499);
    rig.cpu.index_mode = AT_IX;
    write_reg(rig.cpu, rig.memory, 6, 0x98);
    EXPECT_EQ(rig.memory.bytes[0x9000], 0x98);
}

}  // namespace
}  // namespace tovrel::z80

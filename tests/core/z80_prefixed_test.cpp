// Prefixed Z80 instructions: the CB bit group, DD/FD index substitution, and the
// ED group with its block moves, compares and block I/O.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "core/z80/z80.hpp"
#include "tests/core/z80_bus.hpp"

namespace tovrel::z80 {
namespace {

using test::Rig;

// --- CB ----------------------------------------------------------------------

struct ShiftCase {
    // The byte after CB. Its low three bits are 0 in these cases, which selects register B as the
    // operand.
    std::uint8_t opcode;  // operand B
    std::uint8_t value, f;
    std::uint8_t want, want_f;
};

// Each case runs one CB instruction on B from a given F and checks the result and all eight flag
// bits, the undocumented Y (bit 5) and X (bit 3) among them.
TEST(Z80Bits, RotatesAndShifts) {
    // RL of 0x40 with C set gives 0x80 | 1 = 0x81: S is 0x80, two set bits make even parity 0x04,
    // and bit 6 shifts no carry out, hence F = 0x84.
    const ShiftCase cases[] = {
        {0x00, 0x80, 0x00, 0x01, 0x01},  // RLC
        {0x08, 0x01, 0x00, 0x80, 0x81},  // RRC
        {0x10, 0x40, 0xFF, 0x81, 0x84},  // RL takes C in; H, N, X, Y cleared
        {0x10, 0x80, 0x00, 0x00, 0x45},  // RL out to C: Z, P/V
        {0x18, 0x01, 0xFF, 0x80, 0x81},  // RR
        {0x20, 0x81, 0x00, 0x02, 0x01},  // SLA
        {0x28, 0x81, 0x00, 0xC0, 0x85},  // SRA keeps bit 7
        {0x30, 0x00, 0xFF, 0x01, 0x00},  // SLL shifts a 1 in
        {0x38, 0x01, 0xFE, 0x00, 0x45},  // SRL
    };
    for (const auto& c : cases) {
        Rig rig({0xCB, c.opcode});
        rig.cpu.b = c.value;
        rig.cpu.f = c.f;
        // Two opcode fetches of 4 T-states each; a register operand adds no memory cycle.
        EXPECT_EQ(rig.step(), 8u);
        EXPECT_EQ(rig.cpu.b, c.want) << std::hex << int(c.opcode);
        EXPECT_EQ(rig.cpu.f, c.want_f) << std::hex << int(c.opcode);
        // R counts opcode fetches, and both the CB prefix and the byte after it are one.
        EXPECT_EQ(rig.cpu.r, 2);
    }
}

// BIT only reads its operand, so a case has no wanted value, just the flags.
struct BitCase {
    std::uint8_t opcode;  // BIT b,B
    std::uint8_t value, f;
    std::uint8_t want_f;
};

TEST(Z80Bits, BitTestFlags) {
    // The opcode is 01 bbb rrr, so 0x78 is bit 7 of B and 0x58 bit 3. For 0x7F at bit 7: Z 0x40, Y
    // 0x20, H 0x10, X 0x08, P/V 0x04 and the kept C 0x01 add up to 0x7D.
    const BitCase cases[] = {
        {0x40, 0x00, 0x00, 0x54},  // bit 0 clear: Z, P/V, H
        {0x40, 0x01, 0x01, 0x11},  // bit 0 set: H, C kept
        {0x78, 0x80, 0x00, 0x90},  // bit 7 set: S
        {0x78, 0x7F, 0xFF, 0x7D},  // bit 7 clear: Z, P/V, H, C kept, Y and X of 0x7F
        {0x58, 0x08, 0xFE, 0x18},  // bit 3 set, X of the register
    };
    for (const auto& c : cases) {
        Rig rig({0xCB, c.opcode});
        rig.cpu.b = c.value;
        rig.cpu.f = c.f;
        EXPECT_EQ(rig.step(), 8u);
        EXPECT_EQ(rig.cpu.f, c.want_f) << std::hex << int(c.opcode) << " " << int(c.value);
        EXPECT_EQ(rig.cpu.b, c.value);
    }
}

// The five instructions run in order on one rig, so each expected value builds on the one before:
// the byte at 0x9000 goes 0x03, 0x83, 0x82.
TEST(Z80Bits, MemoryOperandTimesAndResSet) {
    // BIT 1,(HL); SET 7,(HL); RES 0,(HL); RES 0,A; SET 4,L
    Rig rig({0xCB, 0x4E, 0xCB, 0xFE, 0xCB, 0x86, 0xCB, 0x87, 0xCB, 0xE5});
    rig.cpu.h = 0x90;
    rig.cpu.a = 0xFF;
    rig.cpu.f = 0xA5;
    rig.memory.bytes[0x9000] = 0x03;
    // BIT on (HL) adds one 4 T-state read to the two fetches. SET and RES also write back, 3
    // T-states more, hence 15.
    EXPECT_EQ(rig.step(), 12u);
    EXPECT_EQ(rig.memory.bytes[0x9000], 0x03);
    EXPECT_EQ(rig.step(), 15u);
    EXPECT_EQ(rig.memory.bytes[0x9000], 0x83);
    // F is taken here, after BIT has changed it, as the reference for the RES and SET steps that
    // follow.
    const std::uint8_t f = rig.cpu.f;
    EXPECT_EQ(rig.step(), 15u);
    EXPECT_EQ(rig.memory.bytes[0x9000], 0x82);
    EXPECT_EQ(rig.step(), 8u);
    EXPECT_EQ(rig.cpu.a, 0xFE);
    EXPECT_EQ(rig.step(), 8u);
    // L starts at 0 and serves as the low half of the address, so SET 4,L has to come after the
    // (HL) instructions.
    EXPECT_EQ(rig.cpu.l, 0x10);
    EXPECT_EQ(rig.cpu.f, f);  // RES and SET leave the flags
}

// --- DD and FD ------------------------------------------------------------------

struct IndexCase {
    // One instruction with its prefixes, run as a single step. setup prepares registers and
    // memory, and check looks at what the instruction should have changed or left alone.
    const char* name;
    std::vector<std::uint8_t> program;
    // T-states of the whole step, prefixes included: a redundant prefix adds 4, so DD before LD
    // IX,nn gives 4 + 14 = 18.
    std::uint32_t t;
    std::uint8_t r;  // R after the step
    std::function<void(Rig&)> setup;
    std::function<void(const Rig&)> check;
};

// The setup for cases that start from the rig's initial state.
const auto NOTHING = [](Rig&) {};

TEST(Z80Index, PrefixedInstructions) {
    // R counts prefixes and opcodes, but not displacements or operands. DD CB d op therefore adds
    // 2 although it is four bytes long, while DD DD 21 and DD ED 4A add 3.
    const IndexCase cases[] = {
        {"DD DD 21 loads IX",
         {0xDD, 0xDD, 0x21, 0x34, 0x12},
         18,
         3,
         NOTHING,
         [](const Rig& rig) {
             EXPECT_EQ(rig.cpu.ix, 0x1234);
             EXPECT_EQ(rig.cpu.pc, 0x8005);
         }},
        {"DD FD 21: the last prefix wins",
         {0xDD, 0xFD, 0x21, 0x34, 0x12},
         18,
         3,
         NOTHING,
         [](const Rig& rig) {
             EXPECT_EQ(rig.cpu.iy, 0x1234);
             // The earlier DD must leave no trace: only the register of the last prefix is loaded.
             EXPECT_EQ(rig.cpu.ix, 0);
         }},
        {"DD 09 is ADD IX,BC",
         {0xDD, 0x09},
         15,
         2,
         [](Rig& rig) {
             rig.cpu.ix = 0x1000;
             rig.cpu.b = 0x02;
             rig.cpu.c = 0x03;
             // A marker in H shows that the sum went to IX and left HL alone.
             rig.cpu.h = 0x55;
         },
         [](const Rig& rig) {
             EXPECT_EQ(rig.cpu.ix, 0x1203);
             EXPECT_EQ(rig.cpu.h, 0x55);
         }},
        {"DD 29 is ADD IX,IX",
         {0xDD, 0x29},
         15,
         2,
         [](Rig& rig) { rig.cpu.ix = 0x4001; },
         [](const Rig& rig) { EXPECT_EQ(rig.cpu.ix, 0x8002); }},
        {"DD E9 jumps to IX",
         {0xDD, 0xE9},
         8,
         2,
         [](Rig& rig) { rig.cpu.ix = 0x1234; },
         [](const Rig& rig) { EXPECT_EQ(rig.cpu.pc, 0x1234); }},
        {"DD 7E 05 loads A from IX+5",
         {0xDD, 0x7E, 0x05},
         19,
         2,
         [](Rig& rig) {
             rig.cpu.ix = 0x9000;
             rig.memory.bytes[0x9005] = 0x42;
         },
         [](const Rig& rig) {
             EXPECT_EQ(rig.cpu.a, 0x42);
             EXPECT_EQ(rig.cpu.pc, 0x8003);
         }},
        {"DD 7E FB loads A from IX-5",
         {0xDD, 0x7E, 0xFB},
         19,
         2,
         [](Rig& rig) {
             rig.cpu.ix = 0x9000;
             // The displacement is signed: 0xFB is -5, and 0x9000 - 5 = 0x8FFB.
             rig.memory.bytes[0x8FFB] = 0x43;
         },
         [](const Rig& rig) { EXPECT_EQ(rig.cpu.a, 0x43); }},
        {"IX+d wraps at 64 KB",
         {0xFD, 0x7E, 0x05},
         19,
         2,
         [](Rig& rig) {
             rig.cpu.iy = 0xFFFE;
             // 0xFFFE + 5 is 0x10003, which wraps to 0x0003 in 16 bits.
             rig.memory.bytes[0x0003] = 0x44;
         },
         [](const Rig& rig) { EXPECT_EQ(rig.cpu.a, 0x44); }},
        {"DD 64 is LD IXH,IXH",
         {0xDD, 0x64},
         8,
         2,
         [](Rig& rig) { rig.cpu.ix = 0x1234; },
         [](const Rig& rig) { EXPECT_EQ(rig.cpu.ix, 0x1234); }},
        {"DD 65 is LD IXH,IXL",
         {0xDD, 0x65},
         8,
         2,
         [](Rig& rig) { rig.cpu.ix = 0x1234; },
         [](const Rig& rig) { EXPECT_EQ(rig.cpu.ix, 0x3434); }},
        {"FD 26 n loads IYH",
         {0xFD, 0x26, 0x99},
         11,
         2,
         NOTHING,
         [](const Rig& rig) {
             // Only the high half is written, so 0x0000 becomes 0x9900 and the plain H stays 0.
             EXPECT_EQ(rig.cpu.iy, 0x9900);
             EXPECT_EQ(rig.cpu.h, 0);
         }},
        {"DD 66 d is LD H,(IX+d)",
         {0xDD, 0x66, 0x02},
         19,
         2,
         [](Rig& rig) {
             rig.cpu.ix = 0x9000;
             rig.memory.bytes[0x9002] = 0x77;
         },
         [](const Rig& rig) {
             // When an instruction has an (IX+d) operand, its other register is the real H or L,
             // not a half of IX. Substituting both would damage the index register here.
             EXPECT_EQ(rig.cpu.h, 0x77);
             EXPECT_EQ(rig.cpu.ix, 0x9000);
         }},
        {"DD 74 d stores H",
         {0xDD, 0x74, 0x01},
         19,
         2,
         [](Rig& rig) {
             // The same rule for a store: the byte written must be H's 0x88, not the 0x90 in the
             // high half of IX.
             rig.cpu.ix = 0x9000;
             rig.cpu.h = 0x88;
         },
         [](const Rig& rig) { EXPECT_EQ(rig.memory.bytes[0x9001], 0x88); }},
        {"DD B0 is OR B without displacement",
         {0xDD, 0xB0},
         8,
         2,
         [](Rig& rig) {
             rig.cpu.a = 0x01;
             rig.cpu.b = 0x02;
         },
         [](const Rig& rig) {
             EXPECT_EQ(rig.cpu.a, 0x03);
             // No operand is H, L or (HL), so no displacement byte is read. Taking one would leave
             // PC at 0x8003.
             EXPECT_EQ(rig.cpu.pc, 0x8002);
         }},
        {"DD B6 d is OR (IX+d)",
         {0xDD, 0xB6, 0x03},
         19,
         2,
         [](Rig& rig) {
             rig.cpu.a = 0x01;
             rig.cpu.ix = 0x9000;
             rig.memory.bytes[0x9003] = 0x80;
         },
         [](const Rig& rig) { EXPECT_EQ(rig.cpu.a, 0x81); }},
        {"DD 36 d n reads n after d",
         {0xDD, 0x36, 0xFF, 0x5A},
         19,
         2,
         [](Rig& rig) { rig.cpu.ix = 0x9001; },
         [](const Rig& rig) {
             // d is 0xFF, or -1, so the target is 0x9001 - 1. Reading the two bytes in the wrong
             // order would store 0xFF at another address.
             EXPECT_EQ(rig.memory.bytes[0x9000], 0x5A);
             EXPECT_EQ(rig.cpu.pc, 0x8004);
         }},
        {"DD 34 d is INC (IX+d)",
         {0xDD, 0x34, 0x00},
         23,
         2,
         [](Rig& rig) {
             rig.cpu.ix = 0x9000;
             rig.memory.bytes[0x9000] = 0x7F;
         },
         [](const Rig& rig) {
             EXPECT_EQ(rig.memory.bytes[0x9000], 0x80);
             // 0x7F + 1 overflows to 0x80: S 0x80, H 0x10 and P/V 0x04 give 0x94.
             EXPECT_EQ(rig.cpu.f, 0x94);
         }},
        {"DD CB d 06 is RLC (IX+d)",
         {0xDD, 0xCB, 0x01, 0x06},
         23,
         2,
         [](Rig& rig) {
             rig.cpu.ix = 0x9000;
             rig.memory.bytes[0x9001] = 0x80;
         },
         [](const Rig& rig) {
             EXPECT_EQ(rig.memory.bytes[0x9001], 0x01);
             EXPECT_EQ(rig.cpu.f, 0x01);
             // The displacement comes before the final opcode in memory, so all four bytes have to
             // be passed over.
             EXPECT_EQ(rig.cpu.pc, 0x8004);
         }},
        {"DD CB d 00 also copies the result into B",
         {0xDD, 0xCB, 0x01, 0x00},
         23,
         2,
         [](Rig& rig) {
             rig.cpu.ix = 0x9000;
             rig.memory.bytes[0x9001] = 0x80;
         },
         [](const Rig& rig) {
             EXPECT_EQ(rig.memory.bytes[0x9001], 0x01);
             // The low three bits of the last byte name the register that gets a copy of the
             // result; 0 is B, and 6 means memory alone.
             EXPECT_EQ(rig.cpu.b, 0x01);
         }},
        {"FD CB d C4 copies into H, not IYH",
         {0xFD, 0xCB, 0xFF, 0xC4},
         23,
         2,
         [](Rig& rig) { rig.cpu.iy = 0x9001; },
         [](const Rig& rig) {
             // 0xC4 is SET 0 with register code 4. The byte at 0x9001 - 1 starts at 0 and becomes
             // 1, and the copy goes to the real H.
             EXPECT_EQ(rig.memory.bytes[0x9000], 0x01);
             EXPECT_EQ(rig.cpu.h, 0x01);
             EXPECT_EQ(rig.cpu.iy, 0x9001);
         }},
        {"DD CB d 46 tests and writes nothing",
         {0xDD, 0xCB, 0x00, 0x46},
         20,
         2,
         [](Rig& rig) {
             rig.cpu.ix = 0x9000;
             rig.memory.bytes[0x9000] = 0xFE;
             rig.cpu.b = 0x33;
         },
         [](const Rig& rig) {
             // BIT has no result to store, so neither the memory byte nor a register changes.
             EXPECT_EQ(rig.memory.bytes[0x9000], 0xFE);
             EXPECT_EQ(rig.cpu.b, 0x33);
             EXPECT_EQ(rig.cpu.f, 0x54);
         }},
        {"DD CB d 46: Y and X from the high byte of IX+d",
         {0xDD, 0xCB, 0x10, 0x46},
         20,
         2,
         [](Rig& rig) { rig.cpu.ix = 0x27F0; },
         [](const Rig& rig) {
             // 0x27F0 + 0x10 = 0x2800, whose high byte has bits 5 and 3 set. These add 0x28 to the
             // 0x54 of Z, H and P/V, giving 0x7C.
             EXPECT_EQ(rig.cpu.f, 0x7C);
             EXPECT_EQ(rig.cpu.memptr, 0x2800);
         }},
        {"DD 7E d leaves IX+d in MEMPTR",
         {0xDD, 0x7E, 0xFF},
         19,
         2,
         [](Rig& rig) { rig.cpu.ix = 0x1000; },
         [](const Rig& rig) { EXPECT_EQ(rig.cpu.memptr, 0x0FFF); }},
        {"DD EB exchanges DE with HL: the prefix changes nothing",
         {0xDD, 0xEB},
         8,
         2,
         [](Rig& rig) {
             rig.cpu.ix = 0x1234;
             rig.cpu.d = 0x56;
             rig.cpu.e = 0x78;
             rig.cpu.h = 0x9A;
             rig.cpu.l = 0xBC;
         },
         [](const Rig& rig) {
             // EX DE,HL is an exception to the substitution: IX keeps its value and the real H and
             // L are swapped.
             EXPECT_EQ(rig.cpu.ix, 0x1234);
             EXPECT_EQ(rig.cpu.d, 0x9A);
             EXPECT_EQ(rig.cpu.e, 0xBC);
             EXPECT_EQ(rig.cpu.h, 0x56);
             EXPECT_EQ(rig.cpu.l, 0x78);
         }},
        {"DD E3 is EX (SP),IX",
         {0xDD, 0xE3},
         23,
         2,
         [](Rig& rig) {
             rig.cpu.ix = 0x1234;
             rig.cpu.sp = 0x9000;
             rig.memory.bytes[0x9000] = 0xCD;
             rig.memory.bytes[0x9001] = 0xAB;
         },
         [](const Rig& rig) {
             // The low byte lies at SP and the high byte above it, so CD AB in memory reads as
             // 0xABCD.
             EXPECT_EQ(rig.cpu.ix, 0xABCD);
             EXPECT_EQ(rig.memory.word_at(0x9000), 0x1234);
         }},
        {"FD E5 pushes IY",
         {0xFD, 0xE5},
         15,
         2,
         [](Rig& rig) {
             rig.cpu.iy = 0x1234;
             rig.cpu.sp = 0x9000;
         },
         [](const Rig& rig) { EXPECT_EQ(rig.memory.word_at(0x8FFE), 0x1234); }},
        {"DD 2A nn is LD IX,(nn)",
         {0xDD, 0x2A, 0x00, 0x90},
         20,
         2,
         [](Rig& rig) {
             rig.memory.bytes[0x9000] = 0x11;
             rig.memory.bytes[0x9001] = 0x22;
         },
         [](const Rig& rig) {
             EXPECT_EQ(rig.cpu.ix, 0x2211);
             // H staying 0 shows that the word went to IX and not also to HL.
             EXPECT_EQ(rig.cpu.h, 0);
         }},
        {"DD 20 e keeps its two counts",
         {0xDD, 0x20, 0x10},
         16,
         2,
         NOTHING,
         [](const Rig& rig) { EXPECT_EQ(rig.cpu.pc, 0x8013); }},
        {"DD 28 e not taken",
         {0xDD, 0x28, 0x10},
         11,
         2,
         NOTHING,
         [](const Rig& rig) { EXPECT_EQ(rig.cpu.pc, 0x8003); }},
        {"DD D9: EXX leaves IX",
         {0xDD, 0xD9},
         8,
         2,
         [](Rig& rig) {
             rig.cpu.ix = 0x1234;
             // EXX swaps the real HL with its alternate, so H takes 0x77 and the prefix has no say
             // in it.
             rig.cpu.h_alt = 0x77;
         },
         [](const Rig& rig) {
             EXPECT_EQ(rig.cpu.ix, 0x1234);
             EXPECT_EQ(rig.cpu.h, 0x77);
         }},
        {"DD 00 costs 4 more",
         {0xDD, 0x00},
         8,
         2,
         NOTHING,
         [](const Rig& rig) { EXPECT_EQ(rig.cpu.pc, 0x8002); }},
        {"DD 76 halts",
         {0xDD, 0x76},
         8,
         2,
         NOTHING,
         [](const Rig& rig) {
             EXPECT_TRUE(rig.cpu.halted);
             // PC stays on the HALT opcode itself at 0x8001, past the prefix but not past the
             // instruction.
             EXPECT_EQ(rig.cpu.pc, 0x8001);
         }},
        {"DD ED 4A is ADC HL,BC",
         {0xDD, 0xED, 0x4A},
         19,
         3,
         [](Rig& rig) {
             // ED cancels the DD before it. HL is 1 and BC is 2, so L becomes 3; an addition to IX
             // would show in its value.
             rig.cpu.ix = 0x1000;
             rig.cpu.l = 0x01;
             rig.cpu.c = 0x02;
         },
         [](const Rig& rig) {
             EXPECT_EQ(rig.cpu.l, 0x03);
             EXPECT_EQ(rig.cpu.ix, 0x1000);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.place(0x8000, c.program);
        // setup runs after the program is placed, and before the one step that is measured.
        c.setup(rig);
        EXPECT_EQ(rig.step(), c.t);
        EXPECT_EQ(rig.cpu.r, c.r);
        // The prefix lasts for one instruction. A mode left on IX or IY would turn the next HL
        // instruction into an indexed one.
        EXPECT_EQ(rig.cpu.index_mode, PLAIN_HL);
        c.check(rig);
    }
}

// --- MEMPTR, as BIT n,(HL) shows it -----------------------------------------------

// A few instructions run, then BIT 0,(HL) at wherever PC went: Y and X of F are
// bits 5 and 3 of MEMPTR's high byte. The stack at 0x9000 holds 0x2800.
struct MemptrCase {
    const char* name;
    std::vector<std::uint8_t> program;
    // Where the program starts. The repeating LDIR uses 0x2810 because its MEMPTR comes from its
    // own address.
    std::uint16_t origin;
    // Steps to run before the BIT; more than 1 shows that a later instruction left MEMPTR as it
    // was.
    int steps;
    std::uint8_t a, f;
    std::uint16_t hl, de, bc, ix, memptr;
    // Only 0x20 (Y) and 0x08 (X) can occur here, so high bytes are chosen that tell right from
    // nearly right: 0x27FF gives 0x20, but 0x2800 gives 0x28.
    std::uint8_t want_xy;
};

// Declared here because the MEMPTR test needs it before its definition among the block instruction
// helpers.
void set_pairs(Rig& rig, std::uint16_t hl, std::uint16_t de, std::uint16_t bc);

// MEMPTR is observed through the flags, not read from the field. JR shows the sums: 0x8000 + 2 -
// 0x80 = 0x7F82, and 0x7F has both bits set, so 0x28 is wanted.
TEST(Z80Memptr, BitOfHlShowsItAfterEachInstruction) {
    // clang-format off
    const MemptrCase cases[] = {
        // name, program, origin, steps, a, f, hl, de, bc, ix, memptr before, Y and X after
        {"LD A,(nn): nn + 1", {0x3A, 0xFF, 0x27}, 0x8000, 1, 0, 0, 0, 0, 0, 0, 0, 0x28},
        {"LD (nn),A: A high", {0x32, 0x00, 0x90}, 0x8000, 1, 0x28, 0, 0, 0, 0, 0, 0, 0x28},
        {"LD A,(BC): BC + 1", {0x0A}, 0x8000, 1, 0, 0, 0, 0, 0x08FF, 0, 0, 0x08},
        {"LD (DE),A: A high", {0x12}, 0x8000, 1, 0x20, 0, 0, 0x9000, 0, 0, 0, 0x20},
        {"LD BC,(nn): nn + 1", {0xED, 0x4B, 0xFF, 0x1F}, 0x8000, 1, 0, 0, 0, 0, 0, 0, 0, 0x20},
        {"LD (nn),HL: nn + 1", {0x22, 0xFF, 0x07}, 0x8000, 1, 0, 0, 0, 0, 0, 0, 0, 0x08},
        {"ADD HL,BC: HL + 1", {0x09}, 0x8000, 1, 0, 0, 0x27FF, 0, 0, 0, 0, 0x28},
        {"SBC HL,DE: HL + 1", {0xED, 0x52}, 0x8000, 1, 0, 0, 0x0800, 0, 0, 0, 0, 0x08},
        {"EX (SP),HL: the word from the stack", {0xE3}, 0x8000, 1, 0, 0, 0, 0, 0, 0, 0, 0x28},
        {"JP nn: the target", {0xC3, 0x00, 0x28}, 0x8000, 1, 0, 0, 0, 0, 0, 0, 0, 0x28},
        {"JP NZ,nn not taken: the target still", {0xC2, 0x00, 0x20}, 0x8000, 1, 0, flag::Z, 0, 0, 0, 0, 0, 0x20},
        {"CALL nn: the target", {0xCD, 0x00, 0x28}, 0x8000, 1, 0, 0, 0, 0, 0, 0, 0, 0x28},
        {"JR e: the target", {0x18, 0x80}, 0x8000, 1, 0, 0, 0, 0, 0, 0, 0, 0x28},
        {"DJNZ not taken leaves it", {0x10, 0x80}, 0x8000, 1, 0, 0, 0, 0, 0x0100, 0, 0x0800, 0x08},
        {"RET: the address returned to", {0xC9}, 0x8000, 1, 0, 0, 0, 0, 0, 0, 0, 0x28},
        {"IN A,(n): A and n, + 1", {0xDB, 0xFF}, 0x8000, 1, 0x27, 0, 0, 0, 0, 0, 0, 0x28},
        {"OUT (n),A: A high", {0xD3, 0x00}, 0x8000, 1, 0x20, 0, 0, 0, 0, 0, 0, 0x20},
        {"IN E,(C): BC + 1", {0xED, 0x58}, 0x8000, 1, 0, 0, 0, 0, 0x27FF, 0, 0, 0x28},
        {"OUT (C),E: BC + 1", {0xED, 0x59}, 0x8000, 1, 0, 0, 0, 0, 0x07FF, 0, 0, 0x08},
        {"RLD: HL + 1", {0xED, 0x6F}, 0x8000, 1, 0, 0, 0x27FF, 0, 0, 0, 0, 0x28},
        {"LDI leaves it", {0xED, 0xA0}, 0x8000, 1, 0, 0, 0x9000, 0xA000, 5, 0, 0x2000, 0x20},
        {"LDIR repeating: its own address + 1", {0xED, 0xB0}, 0x2810, 1, 0, 0, 0x9000, 0xA000, 5, 0, 0, 0x28},
        {"CPI: + 1", {0xED, 0xA1}, 0x8000, 1, 0, 0, 0x9000, 0, 5, 0, 0x27FF, 0x28},
        {"CPD: - 1", {0xED, 0xA9}, 0x8000, 1, 0, 0, 0x9000, 0, 5, 0, 0x2800, 0x20},
        {"INI: BC before B counts, + 1", {0xED, 0xA2}, 0x8000, 1, 0, 0, 0x9000, 0, 0x0800, 0, 0, 0x08},
        {"OUTI: BC after B counts, + 1", {0xED, 0xA3}, 0x8000, 1, 0, 0, 0x9000, 0, 0x0800, 0, 0, 0x00},
        {"LD A,(IX+d): IX + d", {0xDD, 0x7E, 0x10}, 0x8000, 1, 0, 0, 0, 0, 0, 0x27F0, 0, 0x28},
        {"LD A,(nn), LD B,A: the load's stays", {0x3A, 0xFF, 0x27, 0x47}, 0x8000, 2, 0, 0, 0, 0, 0, 0, 0, 0x28},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.cpu.pc = c.origin;
        rig.place(c.origin, c.program);
        set_pairs(rig, c.hl, c.de, c.bc);
        rig.cpu.a = c.a;
        rig.cpu.f = c.f;
        rig.cpu.ix = c.ix;
        rig.cpu.memptr = c.memptr;
        rig.cpu.sp = 0x9000;
        // The word 0x2800, low byte first, for the cases that read the stack: EX (SP),HL takes it
        // as data and RET as an address.
        rig.place(0x9000, {0x00, 0x28});
        for (int k = 0; k < c.steps; ++k) {
            rig.step();
        }
        // BIT keeps C, so C is read after the case's own steps, which may have changed it (SBC,
        // for one).
        const std::uint8_t c_before = rig.cpu.f & flag::C;
        // The BIT is written at the current PC because jumps, calls and returns have moved it;
        // LDIR repeating has put it back on its own start.
        rig.place(rig.cpu.pc, {0xCB, 0x46});  // BIT 0,(HL)
        // HL may have moved too, so its target is cleared only now. A zero byte fixes the other
        // flags: bit 0 is clear, which gives Z and P/V, with S clear.
        rig.memory.bytes[static_cast<std::uint16_t>(rig.cpu.h << 8 | rig.cpu.l)] = 0x00;
        EXPECT_EQ(rig.step(), 12u);
        EXPECT_EQ(rig.cpu.f, flag::Z | flag::H | flag::PV | c_before | c.want_xy);
    }
}

// --- ED ------------------------------------------------------------------------

TEST(Z80Extended, UndocumentedAliases) {
    // All eight opcodes must behave as NEG: 0 - 1 = 0xFF, with a borrow out of both nibbles.
    for (const std::uint8_t opcode : {0x44, 0x4C, 0x54, 0x5C, 0x64, 0x6C, 0x74, 0x7C}) {
        Rig rig({0xED, opcode});  // NEG
        rig.cpu.a = 0x01;
        EXPECT_EQ(rig.step(), 8u) << std::hex << int(opcode);
        EXPECT_EQ(rig.cpu.a, 0xFF) << std::hex << int(opcode);
        EXPECT_EQ(rig.cpu.f, 0xBB) << std::hex << int(opcode);  // S, Y, H, X, N, C
    }
    for (const std::uint8_t opcode : {0x45, 0x4D, 0x55, 0x5D, 0x65, 0x6D, 0x75, 0x7D}) {
        Rig rig({0xED, opcode});  // RETN, RETI: IFF1 from IFF2
        rig.cpu.sp = 0x9000;
        rig.place(0x9000, {0x34, 0x12});
        // Only IFF2 is set, so IFF1 found true after the return has been copied from it.
        rig.cpu.iff2 = true;
        EXPECT_EQ(rig.step(), 14u) << std::hex << int(opcode);
        EXPECT_EQ(rig.cpu.pc, 0x1234) << std::hex << int(opcode);
        EXPECT_EQ(rig.cpu.memptr, 0x1234) << std::hex << int(opcode);
        EXPECT_TRUE(rig.cpu.iff1) << std::hex << int(opcode);
    }
}

// 16-bit arithmetic with carry. Unlike ADD HL, these forms set S, Z and P/V from the whole 16-bit
// result.
struct CarryCase {
    std::uint8_t opcode;  // ED 4A (ADC HL,BC) or ED 42 (SBC HL,BC)
    std::uint16_t hl, bc;
    std::uint8_t f;
    std::uint16_t want;
    std::uint8_t want_f;
};

TEST(Z80Extended, AdcAndSbcHl) {
    // H is the carry out of bit 11, and Y and X come from the high byte. For 0x8000 - 1 = 0x7FFF:
    // Y 0x20, H 0x10, X 0x08, P/V 0x04 and N 0x02 make 0x3E.
    const CarryCase cases[] = {
        {0x4A, 0x7FFF, 0x0001, 0x00, 0x8000, 0x94},  // S, H, overflow
        {0x4A, 0xFFFF, 0x0000, 0x01, 0x0000, 0x51},  // carry in: Z, H, C
        {0x4A, 0x1000, 0x2000, 0xFF, 0x3001, 0x20},  // carry in, N cleared, Y from 0x30
        {0x42, 0x0000, 0x0001, 0x00, 0xFFFF, 0xBB},  // borrow: S, H, N, C, Y and X of 0xFF
        {0x42, 0x8000, 0x0001, 0x00, 0x7FFF, 0x3E},  // overflow, Y and X of 0x7F
        {0x42, 0x1234, 0x1233, 0x01, 0x0000, 0x42},  // borrow in gives zero
    };
    for (const auto& c : cases) {
        Rig rig({0xED, c.opcode});
        rig.cpu.h = static_cast<std::uint8_t>(c.hl >> 8);
        rig.cpu.l = static_cast<std::uint8_t>(c.hl);
        rig.cpu.b = static_cast<std::uint8_t>(c.bc >> 8);
        rig.cpu.c = static_cast<std::uint8_t>(c.bc);
        rig.cpu.f = c.f;
        EXPECT_EQ(rig.step(), 15u);
        EXPECT_EQ(rig.cpu.h << 8 | rig.cpu.l, c.want) << std::hex << c.hl << " " << c.bc;
        EXPECT_EQ(rig.cpu.f, c.want_f) << std::hex << c.hl << " " << c.bc;
    }
    // Doubling 0x4000 gives 0x8000 without a carry, so the SBC after it takes away just SP: 0x8000
    // - 1 = 0x7FFF.
    Rig rig({0xED, 0x6A, 0xED, 0x72});  // ADC HL,HL; SBC HL,SP
    rig.cpu.h = 0x40;
    rig.cpu.sp = 0x0001;
    rig.step();
    EXPECT_EQ(rig.cpu.h, 0x80);
    rig.step();
    EXPECT_EQ(rig.cpu.h << 8 | rig.cpu.l, 0x7FFF);
}

TEST(Z80Extended, Neg) {
    const std::uint8_t values[] = {0x00, 0x01, 0x80, 0x7F, 0x10};
    for (const std::uint8_t value : values) {
        Rig rig({0xED, 0x44});
        rig.cpu.a = value;
        Z80 expected;
        expected.a = 0;
        // NEG is 0 - A, so the reference flags come from operation 2, SUB in the Z80's order of
        // ALU operations, on an A of 0.
        apply_alu(expected, 2, value);
        EXPECT_EQ(rig.step(), 8u);
        EXPECT_EQ(rig.cpu.a, static_cast<std::uint8_t>(-value));
        EXPECT_EQ(rig.cpu.f, expected.f);
    }
    Rig rig({0xED, 0x44});
    rig.cpu.a = 0x80;
    rig.step();
    // A literal check that does not lean on apply_alu: -0x80 is 0x80 again, which overflows and
    // borrows, while the low nibble 0 gives no H.
    EXPECT_EQ(rig.cpu.f, 0x87);  // S, P/V, N, C
}

TEST(Z80Extended, InterruptModes) {
    const std::uint8_t opcodes[] = {0x46, 0x4E, 0x56, 0x5E, 0x66, 0x6E, 0x76, 0x7E};
    // The modes repeat every four opcodes, with the undocumented forms 0x4E and 0x6E acting as
    // mode 0.
    const std::uint8_t want[] = {0, 0, 1, 2, 0, 0, 1, 2};
    for (std::size_t k = 0; k < 8; ++k) {
        Rig rig({0xED, opcodes[k]});
        // 9 is no valid mode, so an opcode that left IM alone would be noticed, even where 0 is
        // wanted.
        rig.cpu.im = 9;
        EXPECT_EQ(rig.step(), 8u);
        EXPECT_EQ(rig.cpu.im, want[k]) << std::hex << int(opcodes[k]);
    }
}

TEST(Z80Extended, InterruptAndRefreshRegisters) {
    // LD I,A; LD A,I; LD R,A; LD A,R
    Rig rig({0xED, 0x47, 0xED, 0x57, 0xED, 0x4F, 0xED, 0x5F});
    rig.cpu.a = 0x80;
    rig.cpu.iff2 = true;
    rig.cpu.f = 0x01;
    EXPECT_EQ(rig.step(), 9u);
    EXPECT_EQ(rig.cpu.i, 0x80);
    // A is cleared so that the 0x80 found afterwards must have come from I.
    rig.cpu.a = 0;
    EXPECT_EQ(rig.step(), 9u);
    EXPECT_EQ(rig.cpu.a, 0x80);
    EXPECT_EQ(rig.cpu.f, 0x85);  // S, P/V = IFF2, C kept
    rig.cpu.a = 0x7F;
    rig.cpu.iff2 = false;
    EXPECT_EQ(rig.step(), 9u);
    // The two fetches count R before the load replaces it, so R holds exactly A's value after the
    // step.
    EXPECT_EQ(rig.cpu.r, 0x7F);
    EXPECT_EQ(rig.step(), 9u);
    // LD A,R reads R after its own two fetches: 0x7F goes to 0x00, then 0x01, since only the low
    // seven bits count.
    EXPECT_EQ(rig.cpu.a, 0x01);  // bit 7 kept at 0, low bits counted twice past 0x7F
    EXPECT_EQ(rig.cpu.f, 0x01);
}

TEST(Z80Extended, RrdAndRld) {
    Rig rig({0xED, 0x67, 0xED, 0x6F});
    rig.cpu.h = 0x90;
    rig.cpu.a = 0x12;
    rig.cpu.f = 0xFF;
    rig.memory.bytes[0x9000] = 0x34;
    EXPECT_EQ(rig.step(), 18u);
    // The digits rotate right through A's low nibble: the memory's 4 goes to A, its 3 moves down,
    // and A's 2 goes in on top, giving 0x14 and 0x23. A's high nibble stays.
    EXPECT_EQ(rig.cpu.a, 0x14);
    EXPECT_EQ(rig.memory.bytes[0x9000], 0x23);
    EXPECT_EQ(rig.cpu.f, 0x05);  // parity even, C kept
    EXPECT_EQ(rig.step(), 18u);  // RLD undoes it
    EXPECT_EQ(rig.cpu.a, 0x12);
    EXPECT_EQ(rig.memory.bytes[0x9000], 0x34);

    Rig rom({0xED, 0x6F});
    rom.memory.protect_below = 0x4000;
    rom.cpu.h = 0x10;
    // Set directly in the array, since write() would drop it below protect_below.
    rom.memory.bytes[0x1000] = 0x34;
    rom.step();
    EXPECT_EQ(rom.memory.bytes[0x1000], 0x34);
    // A still takes the digit 3 although the write to memory is dropped.
    EXPECT_EQ(rom.cpu.a, 0x03);
}

TEST(Z80Extended, PortsThroughC) {
    // IN D,(C); IN (C) (flags only); OUT (C),E; OUT (C),0
    Rig rig({0xED, 0x50, 0xED, 0x70, 0xED, 0x59, 0xED, 0x71});
    rig.cpu.b = 0x12;
    rig.cpu.c = 0xFE;
    rig.cpu.e = 0x66;
    rig.cpu.f = 0xFF;
    // The first answer is zero to show Z; the second, 0x81, has two set bits, which shows S and
    // even parity.
    rig.ports.answers = {0x00, 0x81};
    EXPECT_EQ(rig.step(), 12u);
    EXPECT_EQ(rig.cpu.d, 0x00);
    EXPECT_EQ(rig.cpu.f, 0x45);  // Z, P/V, C kept
    // Saved to check that IN (C), which has register code 6, does not store its byte in H.
    const Z80 before = rig.cpu;
    EXPECT_EQ(rig.step(), 12u);
    EXPECT_EQ(rig.cpu.f, 0x85);  // S, parity, C kept
    EXPECT_EQ(rig.cpu.h, before.h);
    EXPECT_EQ(rig.ports.inputs, (std::vector<std::uint16_t>{0x12FE, 0x12FE}));
    EXPECT_EQ(rig.step(), 12u);
    EXPECT_EQ(rig.step(), 12u);
    using Output = test::RecordingPorts::Output;
    // The port is all of BC, not just C, and the form with register code 6 sends 0.
    EXPECT_EQ(rig.ports.outputs, (std::vector<Output>{{0x12FE, 0x66}, {0x12FE, 0x00}}));
}

// The steps feed each other: BC is stored at 0x9000, SP is loaded from that word, and RETN takes
// its address from 0x9010 where SP now points.
TEST(Z80Extended, WordLoadsAndReturns) {
    // LD (0x9000),BC; LD SP,(0x9000); RETN
    Rig rig({0xED, 0x43, 0x00, 0x90, 0xED, 0x7B, 0x00, 0x90, 0xED, 0x45});
    rig.cpu.b = 0x90;
    rig.cpu.c = 0x10;
    rig.memory.bytes[0x9010] = 0x78;
    rig.memory.bytes[0x9011] = 0x56;
    rig.cpu.iff2 = true;
    EXPECT_EQ(rig.step(), 20u);
    EXPECT_EQ(rig.memory.word_at(0x9000), 0x9010);
    EXPECT_EQ(rig.step(), 20u);
    EXPECT_EQ(rig.cpu.sp, 0x9010);
    EXPECT_EQ(rig.step(), 14u);
    EXPECT_EQ(rig.cpu.pc, 0x5678);
    EXPECT_EQ(rig.cpu.sp, 0x9012);
    EXPECT_TRUE(rig.cpu.iff1);
}

TEST(Z80Extended, UnassignedBytesAreEightStateNoOps) {
    for (const std::uint8_t opcode : {0x00, 0x3F, 0x77, 0x7F, 0x80, 0x9F, 0xA4, 0xBC, 0xFF}) {
        Rig rig({0xED, opcode});
        rig.cpu.a = 0x12;
        rig.cpu.f = 0x34;
        // The expected CPU is the state before the step with PC, R and taken set by hand, so a
        // change to A, F or another register would show.
        Z80 want = rig.cpu;
        want.pc = 0x8002;
        want.r = 2;
        want.taken = true;
        EXPECT_EQ(rig.step(), 8u) << std::hex << int(opcode);
        EXPECT_EQ(rig.cpu, want) << std::hex << int(opcode);
    }
}

// --- Block instructions ----------------------------------------------------------

// Steps a repeating instruction until it moves on; total T-states.
std::uint64_t run_block(Rig& rig, std::uint32_t* steps = nullptr) {
    // A repeating step leaves PC on the instruction itself, so PC moving off the start marks the
    // end. A form that does not repeat ends after one step.
    const std::uint16_t start = rig.cpu.pc;
    std::uint64_t total = 0;
    std::uint32_t count = 0;
    do {
        total += rig.step();
        ++count;
    } while (rig.cpu.pc == start);
    if (steps != nullptr) {
        *steps = count;
    }
    return total;
}

// Splits each word into the CPU's separate 8-bit halves, high byte first in the pair.
void set_pairs(Rig& rig, std::uint16_t hl, std::uint16_t de, std::uint16_t bc) {
    rig.cpu.h = static_cast<std::uint8_t>(hl >> 8);
    rig.cpu.l = static_cast<std::uint8_t>(hl);
    rig.cpu.d = static_cast<std::uint8_t>(de >> 8);
    rig.cpu.e = static_cast<std::uint8_t>(de);
    rig.cpu.b = static_cast<std::uint8_t>(bc >> 8);
    rig.cpu.c = static_cast<std::uint8_t>(bc);
}

std::uint16_t hl_of(const Rig& rig) {
    // The shift is done in int, so the result is cast back to 16 bits.
    return static_cast<std::uint16_t>(rig.cpu.h << 8 | rig.cpu.l);
}
std::uint16_t de_of(const Rig& rig) {
    return static_cast<std::uint16_t>(rig.cpu.d << 8 | rig.cpu.e);
}
std::uint16_t bc_of(const Rig& rig) {
    return static_cast<std::uint16_t>(rig.cpu.b << 8 | rig.cpu.c);
}

TEST(Z80Block, LdiMovesOneByteAndKeepsSzc) {
    Rig rig({0xED, 0xA0});
    set_pairs(rig, 0x9000, 0xA000, 2);
    rig.memory.bytes[0x9000] = 0x5A;
    // All flags start set, so the ones LDI clears, H and N, can be seen to go.
    rig.cpu.f = 0xFF;
    EXPECT_EQ(rig.step(), 16u);
    EXPECT_EQ(rig.memory.bytes[0xA000], 0x5A);
    EXPECT_EQ(hl_of(rig), 0x9001);
    EXPECT_EQ(de_of(rig), 0xA001);
    EXPECT_EQ(bc_of(rig), 1);
    // With A at 0 the sum is 0x5A, which has bits 1 and 3 set. S, Z and C are kept and P/V is set
    // because BC is still 1, which makes 0xED.
    EXPECT_EQ(rig.cpu.f, 0xED);  // Y and X: bits 1 and 3 of 0x5A + A
}

TEST(Z80Block, LddrCopiesBackwards) {
    Rig rig({0xED, 0xB8});
    // The pointers start on the last byte of each block, as LDDR counts down.
    set_pairs(rig, 0x9002, 0xA002, 3);
    rig.place(0x9000, {1, 2, 3});
    std::uint32_t steps = 0;
    // A step that repeats costs 21 T-states, 5 more than the last one.
    EXPECT_EQ(run_block(rig, &steps), 21u + 21u + 16u);
    EXPECT_EQ(steps, 3u);
    EXPECT_EQ(rig.memory.bytes[0xA000], 1);
    EXPECT_EQ(rig.memory.bytes[0xA002], 3);
    EXPECT_EQ(hl_of(rig), 0x8FFF);
    EXPECT_EQ(de_of(rig), 0x9FFF);
    EXPECT_EQ(rig.cpu.f & flag::PV, 0);
}

TEST(Z80Block, LdirWithZeroCountMovesAllOfMemory) {
    // The program sits in write-protected memory; the fill runs round all 64 KB.
    Rig rig({0xED, 0xB0}, 0x1000);
    rig.memory.protect_below = 0x4000;
    // BC is counted down before it is tested, so 0 wraps to 0xFFFF and gives 65536 steps. DE one
    // above HL makes each step copy the byte just written.
    set_pairs(rig, 0x4000, 0x4001, 0);
    rig.memory.bytes[0x4000] = 0xAA;
    // The last step reads 0x3FFF and writes 0x4000. The fill cannot reach 0x3FFF through the write
    // protection, so the value is put there by hand to keep 0x4000 at 0xAA.
    rig.memory.bytes[0x3FFF] = 0xAA;
    std::uint32_t steps = 0;
    EXPECT_EQ(run_block(rig, &steps), 65535u * 21u + 16u);
    EXPECT_EQ(steps, 65536u);
    EXPECT_EQ(bc_of(rig), 0);
    EXPECT_EQ(hl_of(rig), 0x4000);
    EXPECT_EQ(de_of(rig), 0x4001);
    // The counter is wider than 16 bits because it has to reach 0x10000 to end the loop.
    for (unsigned address = 0x4000; address < 0x10000; ++address) {
        ASSERT_EQ(rig.memory.bytes[address], 0xAA) << std::hex << address;
    }
    EXPECT_EQ(rig.memory.bytes[0x1000], 0xED);
}

struct SearchCase {
    std::uint8_t opcode;
    std::uint8_t a;
    std::uint16_t bc;
    std::uint8_t f;
    std::uint32_t steps;
    // HL and BC after the search. HL has moved past the match by one byte, upwards or downwards.
    std::uint16_t hl, left;
    std::uint8_t want_f;
};

TEST(Z80Block, CompareSearchesAndKeepsCarry) {
    // "abcde" at 0x9000; the searches start at 0x9000 (CPI/CPIR) or 0x9004 (CPD/CPDR).
    const SearchCase cases[] = {
        {0xB1, 'c', 5, 0x00, 3, 0x9003, 2, 0x46},  // CPIR stops on the match, BC left
        {0xB1, 'e', 5, 0x01, 5, 0x9005, 0, 0x43},  // match on the last: P/V clear, C kept
        {0xB1, 'z', 5, 0x00, 5, 0x9005, 0, 0x02},  // no match: runs out
        {0xB9, 'b', 5, 0x01, 4, 0x9000, 1, 0x47},  // CPDR backwards
        {0xA1, 'a', 5, 0x01, 1, 0x9001, 4, 0x47},  // CPI keeps C set
        {0xA1, 'A', 5, 0x00, 1, 0x9001, 4, 0x86},  // CPI borrow does not set C
        {0xA9, 'f', 1, 0x00, 1, 0x9003, 0, 0x02},  // CPD
    };
    for (const auto& c : cases) {
        Rig rig({0xED, c.opcode});
        rig.place(0x9000, {'a', 'b', 'c', 'd', 'e'});
        // Bit 3 of the opcode is set in the forms that count down, which start at the last letter.
        set_pairs(rig, (c.opcode & 0x08) != 0 ? 0x9004 : 0x9000, 0, c.bc);
        rig.cpu.a = c.a;
        rig.cpu.f = c.f;
        std::uint32_t steps = 0;
        const std::uint64_t t = run_block(rig, &steps);
        EXPECT_EQ(steps, c.steps) << std::hex << int(c.opcode) << " " << c.a;
        // Each step but the last repeats; a single CPI or CPD gives 0 * 21 + 16.
        EXPECT_EQ(t, (c.steps - 1) * 21u + 16u);
        EXPECT_EQ(hl_of(rig), c.hl);
        EXPECT_EQ(bc_of(rig), c.left);
        EXPECT_EQ(rig.cpu.f, c.want_f) << std::hex << int(c.opcode) << " " << c.a;
        EXPECT_EQ(rig.cpu.a, c.a);
    }
}

TEST(Z80Block, InirWithOneByte) {
    Rig rig({0xED, 0xB2});
    // For block I/O, B is the counter and C the low half of the port, so this asks for one byte.
    set_pairs(rig, 0x9000, 0, 0x01FE);
    rig.ports.answers = {0x80};
    rig.cpu.f = 0xFF;
    EXPECT_EQ(rig.step(), 16u);
    EXPECT_EQ(rig.cpu.b, 0);
    EXPECT_EQ(rig.memory.bytes[0x9000], 0x80);
    EXPECT_EQ(hl_of(rig), 0x9001);
    // Z from B, N from bit 7; 0x80 + C + 1 carries: H and C; parity of 7 XOR B odd.
    EXPECT_EQ(rig.cpu.f, 0x53);
    EXPECT_EQ(rig.ports.inputs, std::vector<std::uint16_t>{0x01FE});  // B before it counts
}

TEST(Z80Block, IndrAndOtirRepeatUntilBIsZero) {
    Rig in({0xED, 0xBA});
    set_pairs(in, 0x9002, 0, 0x031F);
    in.ports.answers = {1, 2, 3};
    EXPECT_EQ(run_block(in), 21u + 21u + 16u);
    EXPECT_EQ(in.memory.bytes[0x9002], 1);
    EXPECT_EQ(in.memory.bytes[0x9000], 3);
    // Input puts B on the port's high byte before counting it down, so the ports run from 3 to 1.
    EXPECT_EQ(in.ports.inputs, (std::vector<std::uint16_t>{0x031F, 0x021F, 0x011F}));

    Rig out({0xED, 0xB3});
    set_pairs(out, 0x9000, 0, 0x02FE);
    out.place(0x9000, {0x11, 0x82});
    EXPECT_EQ(run_block(out), 21u + 16u);
    using Output = test::RecordingPorts::Output;
    // Output counts B down first, so from B = 2 the high bytes are 1 and 0.
    EXPECT_EQ(out.ports.outputs, (std::vector<Output>{{0x01FE, 0x11}, {0x00FE, 0x82}}));
    EXPECT_EQ(hl_of(out), 0x9002);
    EXPECT_EQ(out.cpu.f, 0x42);  // Z, N from 0x82; 0x82 + L does not carry
}

TEST(Z80Block, OutdMovesBackOnce) {
    Rig rig({0xED, 0xAB});
    set_pairs(rig, 0x9001, 0, 0x0510);
    rig.memory.bytes[0x9001] = 0x07;
    EXPECT_EQ(rig.step(), 16u);
    EXPECT_EQ(hl_of(rig), 0x9000);
    EXPECT_EQ(rig.cpu.b, 4);
    // L is 0 after HL moves down, so the sum is 7. 7 XOR 4 is 3, which has two set bits: even
    // parity, P/V set.
    EXPECT_EQ(rig.cpu.f, 0x04);  // parity of (0x07 + L) AND 7, XOR B
    using Output = test::RecordingPorts::Output;
    EXPECT_EQ(rig.ports.outputs, (std::vector<Output>{Output{0x0410, 0x07}}));
}

// One step of a block instruction from a clear F: its flags, whether it stepped
// back to repeat, and MEMPTR after it.
struct BlockFlagCase {
    const char* name;
    std::uint8_t opcode;
    // Repeating cases start at 0x2810: PC's high byte 0x28 has bits 5 and 3 set, so Y and X taken
    // from PC show as 0x28.
    std::uint16_t origin;
    std::uint8_t a;
    std::uint16_t hl, bc;
    std::uint8_t byte;  // at HL, or the port's answer
    std::uint16_t memptr;
    std::uint8_t want_f;
    bool repeats;
    std::uint16_t want_memptr;
};

// One step per case separates the flags of a step that repeats from those of the final step, which
// a full run would hide.
TEST(Z80Block, FlagsOfEachStep) {
    // CPI traced: 0x10 - 0x01 = 0x0F with a half borrow, less H is 0x0E, whose bits 1 and 3 give Y
    // and X; with H, P/V and N that is 0x3E. IND traced: C - 1 wraps to 0xFF, and 0xFF + 0xFF
    // carries, so H and C are set.
    const BlockFlagCase cases[] = {
        {"LDI: Y from bit 1 of A + byte", 0xA0, 0x8000, 0x00, 0x9000, 2, 0x02, 0, 0x24, false, 0},
        {"LDI: X from bit 3 of A + byte", 0xA0, 0x8000, 0x05, 0x9000, 2, 0x03, 0, 0x0C, false, 0},
        {"LDD: bit 5 of A + byte is not Y", 0xA8, 0x8000, 0x20, 0x9000, 1, 0x00, 0, 0x00, false, 0},
        {"LDIR repeating: Y, X from PC", 0xB0, 0x2810, 0x00, 0x9000, 2, 0x00, 0, 0x2C, true,
         0x2811},
        {"LDIR last step", 0xB0, 0x2810, 0x00, 0x9000, 1, 0x00, 0, 0x00, false, 0},
        {"CPI: Y, X from A - byte - H", 0xA1, 0x8000, 0x10, 0x9000, 2, 0x01, 0, 0x3E, false, 1},
        {"CPD without H", 0xA9, 0x8000, 0x1A, 0x9000, 2, 0x02, 0x10, 0x0E, false, 0x0F},
        {"CPIR repeating: Y, X from PC", 0xB1, 0x2810, 0x10, 0x9000, 2, 0x00, 0, 0x2E, true,
         0x2811},
        {"INI: C + 1 + byte, no carry", 0xA2, 0x8000, 0, 0x9000, 0x0210, 0x80, 0, 0x06, false,
         0x0211},
        {"IND: C - 1 + byte carries", 0xAA, 0x8000, 0, 0x9000, 0x0200, 0xFF, 0, 0x13, false,
         0x01FF},
        {"OUTI: L + byte", 0xA3, 0x8000, 0, 0x90FF, 0x0210, 0x7F, 0, 0x04, false, 0x0111},
        {"OUTD: L + byte carries", 0xAB, 0x8000, 0, 0x9020, 0x0210, 0xF0, 0, 0x17, false, 0x010F},
        {"INIR repeating without carry: P/V by B", 0xB2, 0x2810, 0, 0x9000, 0x0310, 0x01, 0, 0x28,
         true, 0x2811},
        {"INIR repeating with carry, up: H when B ends in F", 0xB2, 0x2810, 0, 0x9000, 0x1090, 0x7F,
         0, 0x3D, true, 0x2811},
        {"OTIR repeating with carry, down: H when B ends in 0", 0xB3, 0x2810, 0, 0x9080, 0x11FE,
         0x80, 0, 0x3B, true, 0x2811},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig({0xED, c.opcode}, c.origin);
        // DE matters only to the LDI family, which needs somewhere to write.
        set_pairs(rig, c.hl, 0xA000, c.bc);
        rig.cpu.a = c.a;
        rig.cpu.memptr = c.memptr;
        // The byte goes both into memory at HL and into the port's answers, so one field serves
        // for instructions that read memory and those that read a port.
        rig.memory.bytes[c.hl] = c.byte;
        rig.ports.answers = {c.byte};
        EXPECT_EQ(rig.step(), c.repeats ? 21u : 16u);
        EXPECT_EQ(rig.cpu.f, c.want_f);
        // Repeating puts PC back on the ED prefix; otherwise it passes both bytes.
        EXPECT_EQ(rig.cpu.pc, c.repeats ? c.origin : c.origin + 2);
        // A repeating step leaves its own address + 1 in MEMPTR, 0x2811 here, in place of the
        // value the single form would leave.
        EXPECT_EQ(rig.cpu.memptr, c.want_memptr);
    }
}

}  // namespace
}  // namespace tovrel::z80

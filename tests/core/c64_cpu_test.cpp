#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "core/c64/cpu.hpp"
#include "core/c64/mem.hpp"
#include "tests/core/c64_flat_ram.hpp"

namespace tovrel::c64::cpu {
namespace {

using test::FlatRam;

constexpr std::uint16_t ORIGIN = 0x0200;

struct Regs {
    std::uint16_t pc = ORIGIN;
    std::uint8_t a = 0, x = 0, y = 0, sp = 0xFD, p = 0x14;
};

Cpu6510 make(const Regs& r) {
    Cpu6510 cpu;
    cpu.pc = r.pc;
    cpu.a = r.a;
    cpu.x = r.x;
    cpu.y = r.y;
    cpu.sp = r.sp;
    cpu.p = r.p;
    return cpu;
}

void expect_regs(const Cpu6510& cpu, const Regs& r, const char* name) {
    EXPECT_EQ(cpu.pc, r.pc) << name;
    EXPECT_EQ(cpu.a, r.a) << name;
    EXPECT_EQ(cpu.x, r.x) << name;
    EXPECT_EQ(cpu.y, r.y) << name;
    EXPECT_EQ(cpu.sp, r.sp) << name;
    EXPECT_EQ(cpu.p, r.p) << name;
}

using Bytes = std::initializer_list<std::pair<std::uint16_t, std::uint8_t>>;

struct Case {
    const char* name;
    std::initializer_list<std::uint8_t> code;  // placed at ORIGIN
    Bytes memory;
    Regs before;
    Regs after;
    std::uint32_t cycles;
};

// One instruction each: registers, flags and cycles afterwards.
// clang-format off
const Case CASES[] = {
    {"jmp indirect keeps the page", {0x6C, 0xFF, 0x12}, {{0x12FF, 0x34}, {0x1200, 0x12}, {0x1300, 0x56}}, {}, {.pc = 0x1234}, 5},
    {"lda abs,x crossing", {0xBD, 0xFF, 0x10}, {{0x1100, 0x80}}, {.x = 1}, {.pc = 0x203, .a = 0x80, .x = 1, .p = 0x94}, 5},
    {"lda abs,x same page", {0xBD, 0x00, 0x10}, {{0x1001, 0x01}}, {.x = 1}, {.pc = 0x203, .a = 0x01, .x = 1}, 4},
    {"sta abs,x crossing", {0x9D, 0xFF, 0x10}, {}, {.x = 1}, {.pc = 0x203, .x = 1}, 5},
    {"sta abs,x same page", {0x9D, 0x00, 0x10}, {}, {.x = 1}, {.pc = 0x203, .x = 1}, 5},
    {"lda (zp),y crossing", {0xB1, 0x10}, {{0x10, 0xFF}, {0x11, 0x10}, {0x1100, 0x7F}}, {.y = 1}, {.pc = 0x202, .a = 0x7F, .y = 1}, 6},
    {"lda (zp,x) wraps in page 0", {0xA1, 0xFE}, {{0xFF, 0x34}, {0x00, 0x12}, {0x1234, 0x00}}, {.a = 9, .x = 1}, {.pc = 0x202, .x = 1, .p = 0x16}, 6},
    {"lda zp,x wraps", {0xB5, 0xFF}, {{0x01, 0x42}}, {.x = 2}, {.pc = 0x202, .a = 0x42, .x = 2}, 4},
    {"bne not taken", {0xD0, 0x10}, {}, {.p = 0x16}, {.pc = 0x202, .p = 0x16}, 2},
    {"bne taken", {0xD0, 0x10}, {}, {}, {.pc = 0x212}, 3},
    {"bne taken across a page", {0xD0, 0xFB}, {}, {}, {.pc = 0x1FD}, 4},
    {"php pushes b and bit 5", {0x08}, {}, {}, {.pc = 0x201, .sp = 0xFC}, 3},
    {"plp of zero", {0x28}, {{0x01FE, 0x00}}, {.p = 0xFF}, {.pc = 0x201, .sp = 0xFE, .p = 0x10}, 4},
    {"bit sets n v z", {0x24, 0x10}, {{0x10, 0xC0}}, {}, {.pc = 0x202, .p = 0xD6}, 3},
    {"adc decimal 15+27", {0x69, 0x27}, {}, {.a = 0x15, .p = 0x1C}, {.pc = 0x202, .a = 0x42, .p = 0x1C}, 2},
    {"adc decimal 99+01", {0x69, 0x01}, {}, {.a = 0x99, .p = 0x1C}, {.pc = 0x202, .a = 0x00, .p = 0x1F}, 2},
    {"sbc decimal 50-20", {0xE9, 0x20}, {}, {.a = 0x50, .p = 0x1D}, {.pc = 0x202, .a = 0x30, .p = 0x1D}, 2},
    {"sbc decimal 05-03", {0xE9, 0x03}, {}, {.a = 0x05, .p = 0x1D}, {.pc = 0x202, .a = 0x02, .p = 0x1D}, 2},
    {"sbc decimal borrow 10-20", {0xE9, 0x20}, {}, {.a = 0x10, .p = 0x5D}, {.pc = 0x202, .a = 0x90, .p = 0x9C}, 2},
    {"adc binary overflow", {0x69, 0x50}, {}, {.a = 0x50}, {.pc = 0x202, .a = 0xA0, .p = 0xD4}, 2},
    {"sbc binary overflow", {0xE9, 0x70}, {}, {.a = 0xD0, .p = 0x15}, {.pc = 0x202, .a = 0x60, .p = 0x55}, 2},
    {"cmp less", {0xC9, 0x41}, {}, {.a = 0x40}, {.pc = 0x202, .a = 0x40, .p = 0x94}, 2},
    {"cpx equal", {0xE0, 0x41}, {}, {.x = 0x41}, {.pc = 0x202, .x = 0x41, .p = 0x17}, 2},
    {"ror a through carry", {0x6A}, {}, {.a = 0x01, .p = 0x15}, {.pc = 0x201, .a = 0x80, .p = 0x95}, 2},
    {"asl a", {0x0A}, {}, {.a = 0x81}, {.pc = 0x201, .a = 0x02, .p = 0x15}, 2},
    {"inc zp wraps to zero", {0xE6, 0x10}, {{0x10, 0xFF}}, {}, {.pc = 0x202, .p = 0x16}, 5},
    {"jsr pushes its last byte", {0x20, 0x34, 0x12}, {}, {}, {.pc = 0x1234, .sp = 0xFB}, 6},
    {"rts adds one", {0x60}, {{0x01FE, 0x02}, {0x01FF, 0x12}}, {}, {.pc = 0x1203, .sp = 0xFF}, 6},
    {"rti loads status", {0x40}, {{0x01FE, 0xFF}, {0x01FF, 0x00}, {0x0100, 0x30}}, {}, {.pc = 0x3000, .sp = 0x00, .p = 0xDF}, 6},
    {"brk", {0x00}, {{0xFFFE, 0x00}, {0xFFFF, 0x40}}, {.p = 0x10}, {.pc = 0x4000, .sp = 0xFA, .p = 0x14}, 7},
    {"tsx sets n", {0xBA}, {}, {.sp = 0x80}, {.pc = 0x201, .x = 0x80, .sp = 0x80, .p = 0x94}, 2},
    {"txs keeps flags", {0x9A}, {}, {.x = 0x00}, {.pc = 0x201, .sp = 0x00}, 2},
    {"nop 1a", {0x1A}, {}, {}, {.pc = 0x201}, 2},
    {"nop 80 imm", {0x80, 0xFF}, {}, {}, {.pc = 0x202}, 2},
    {"nop 04 zp", {0x04, 0x10}, {}, {}, {.pc = 0x202}, 3},
    {"nop 14 zp,x", {0x14, 0x10}, {}, {.x = 5}, {.pc = 0x202, .x = 5}, 4},
    {"nop 0c abs", {0x0C, 0x00, 0x10}, {}, {}, {.pc = 0x203}, 4},
    {"nop 1c abs,x same page", {0x1C, 0x00, 0x10}, {}, {.x = 1}, {.pc = 0x203, .x = 1}, 4},
    {"nop 1c abs,x crossing", {0x1C, 0xFF, 0x10}, {}, {.x = 1}, {.pc = 0x203, .x = 1}, 5},
};
// clang-format on

TEST(Cpu6510, Instructions) {
    for (const Case& c : CASES) {
        FlatRam ram;
        std::uint16_t address = ORIGIN;
        for (std::uint8_t byte : c.code) {
            ram.bytes[address++] = byte;
        }
        for (const auto& [at, value] : c.memory) {
            ram.bytes[at] = value;
        }
        Cpu6510 cpu = make(c.before);
        const auto cycles = step(cpu, ram);
        ASSERT_TRUE(cycles.has_value()) << c.name;
        EXPECT_EQ(*cycles, c.cycles) << c.name;
        expect_regs(cpu, c.after, c.name);
    }
}

TEST(Cpu6510, PushedStatusCopies) {
    FlatRam ram;
    ram.bytes[ORIGIN] = 0x08;  // PHP
    Cpu6510 cpu = make({});
    ASSERT_TRUE(step(cpu, ram));
    EXPECT_EQ(ram.bytes[0x01FD], 0x34);

    ram.bytes[0x0201] = 0x00;  // BRK pushes the address after its signature byte
    ASSERT_TRUE(step(cpu, ram));
    EXPECT_EQ(ram.bytes[0x01FC], 0x02);
    EXPECT_EQ(ram.bytes[0x01FB], 0x03);
    EXPECT_EQ(ram.bytes[0x01FA], 0x34);
}

TEST(Cpu6510, StoresAndReadModifyWriteTouchMemory) {
    FlatRam ram;
    const std::uint8_t code[] = {0x8E, 0x00, 0x30,  // STX $3000
                                 0x0E, 0x00, 0x30,  // ASL $3000
                                 0xDE, 0x00, 0x30,  // DEC $3000,X (x = 0)
                                 0x96, 0xF0};       // STX $F0,Y -> $F5 (y = 5)
    std::copy(std::begin(code), std::end(code), ram.bytes.begin() + ORIGIN);
    Cpu6510 cpu = make({.x = 0x41, .y = 5});
    std::uint32_t total = 0;
    for (int i = 0; i < 2; ++i) {
        total += *step(cpu, ram);
    }
    EXPECT_EQ(ram.bytes[0x3000], 0x82);
    EXPECT_EQ(cpu.p & (FLAG_N | FLAG_C), FLAG_N);
    cpu.x = 0;
    total += *step(cpu, ram);
    EXPECT_EQ(ram.bytes[0x3000], 0x81);
    cpu.x = 0x41;
    total += *step(cpu, ram);
    EXPECT_EQ(ram.bytes[0xF5], 0x41);
    EXPECT_EQ(total, 4u + 6 + 7 + 4);
}

TEST(Cpu6510, UnimplementedOpcodesStopWithTheByte) {
    for (std::uint8_t opcode : {0x02, 0x0B, 0xA7, 0xFF}) {
        FlatRam ram;
        ram.bytes[ORIGIN] = opcode;
        Cpu6510 cpu = make({.a = 1, .x = 2, .y = 3});
        const auto result = step(cpu, ram);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), CoreError::unimplemented_opcode(opcode));
        expect_regs(cpu, {.pc = ORIGIN + 1, .a = 1, .x = 2, .y = 3}, "unimplemented");
    }
}

TEST(Cpu6510, DecodeTableHoldsTheDocumentedSet) {
    int documented = 0;
    int penalties = 0;
    for (const OpcodeEntry& entry : OPCODES) {
        documented += entry.mnemonic != Mnemonic::None;
        penalties += entry.page_penalty;
        if (entry.mnemonic == Mnemonic::None) {
            EXPECT_EQ(entry.cycles, 0);
        }
    }
    EXPECT_EQ(documented, 151);
    // Seven reading mnemonics in three modes, plus LDY abs,X and LDX abs,Y.
    EXPECT_EQ(penalties, 7 * 3 + 2);
    EXPECT_EQ(static_cast<int>(OPCODES[0x9A].mnemonic), 55);  // TXS
    EXPECT_EQ(static_cast<int>(OPCODES[0x98].mnemonic), 56);  // TYA
    EXPECT_EQ(static_cast<int>(OPCODES[0x69].mnemonic), 1);   // ADC
}

TEST(Cpu6510, IrqWaitsForClearedIAndPushesStatusWithoutB) {
    FlatRam ram;
    ram.bytes[ORIGIN] = 0x58;  // CLI
    ram.bytes[0xFFFE] = 0x00;
    ram.bytes[0xFFFF] = 0x90;
    Cpu6510 cpu = make({.p = 0x14 | FLAG_C});
    cpu.irq_pending = true;

    EXPECT_EQ(*step(cpu, ram), 2u);  // I set: CLI runs, the request waits
    EXPECT_TRUE(cpu.irq_pending);
    EXPECT_EQ(*step(cpu, ram), IRQ_CYCLES);
    EXPECT_FALSE(cpu.irq_pending);
    EXPECT_EQ(cpu.pc, 0x9000);
    EXPECT_EQ(cpu.p, 0x14 | FLAG_C);
    EXPECT_EQ(ram.bytes[0x01FD], 0x02);
    EXPECT_EQ(ram.bytes[0x01FC], 0x01);
    EXPECT_EQ(ram.bytes[0x01FB], 0x21);  // bit 4 clear, bit 5 set
    EXPECT_EQ(cpu.sp, 0xFA);
}

TEST(Cpu6510, NmiGoesFirstWhateverTheIFlag) {
    FlatRam ram;
    ram.bytes[0xFFFA] = 0x00;
    ram.bytes[0xFFFB] = 0xA0;
    Cpu6510 cpu = make({.p = 0x14 | FLAG_C});
    cpu.irq_pending = true;
    cpu.nmi_pending = true;

    EXPECT_EQ(*step(cpu, ram), IRQ_CYCLES);
    EXPECT_FALSE(cpu.nmi_pending);
    EXPECT_TRUE(cpu.irq_pending);  // still waiting for a clear I
    EXPECT_EQ(cpu.pc, 0xA000);
    EXPECT_EQ(cpu.p, 0x14 | FLAG_C);
    EXPECT_EQ(ram.bytes[0x01FD], 0x02);
    EXPECT_EQ(ram.bytes[0x01FC], 0x00);
    EXPECT_EQ(ram.bytes[0x01FB], 0x25);  // I as it was, bit 4 clear, bit 5 set
    EXPECT_EQ(cpu.sp, 0xFA);
}

TEST(Cpu6510, ResetReadsTheVectorThroughTheBus) {
    FlatRam ram;
    ram.bytes[0xFFFC] = 0x34;
    ram.bytes[0xFFFD] = 0x12;
    Cpu6510 cpu = make({.a = 7, .sp = 0, .p = 0xFF});
    cpu.irq_pending = true;
    reset(cpu, ram);
    expect_regs(cpu, {.pc = 0x1234, .a = 7}, "reset");
    EXPECT_FALSE(cpu.irq_pending);
}

TEST(Cpu6510, UndocumentedNopReadsTheChip) {
    mem::Map map;
    map.cia1.icr = 0x81;
    const std::uint8_t code[] = {0x0C, 0x0D, 0xDC};
    std::copy(std::begin(code), std::end(code), map.ram.begin() + 0x1000);
    Cpu6510 cpu;
    cpu.pc = 0x1000;
    EXPECT_EQ(*step(cpu, map), 4u);
    EXPECT_EQ(map.cia1.icr, 0);
    EXPECT_EQ(cpu.pc, 0x1003);
}

struct Program {
    const char* file;
    std::uint32_t cycles;  // derived in the program's source comment
};

// Runs a program loaded at ORIGIN until it jumps to itself; returns the cycles
// spent before that final jump.
std::uint32_t run_program(FlatRam& ram, const std::vector<std::uint8_t>& image) {
    std::copy(image.begin(), image.end(), ram.bytes.begin() + ORIGIN);
    Cpu6510 cpu = make({});
    std::uint32_t total = 0;
    for (int steps = 0; steps < 100000; ++steps) {
        const std::uint16_t pc = cpu.pc;
        const auto cycles = step(cpu, ram);
        if (!cycles || cpu.pc == pc) {
            break;
        }
        total += *cycles;
    }
    return total;
}

TEST(Cpu6510, CopyProgram) {
    FlatRam ram;
    const auto image = test::fixture("cpu_copy.bin");
    ASSERT_FALSE(image.empty());
    EXPECT_EQ(run_program(ram, image), 978u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(ram.bytes[0x0600 + i], i);
    }
    EXPECT_EQ(ram.bytes[0x0600 + 32], 0);
}

TEST(Cpu6510, DecimalProgram) {
    FlatRam ram;
    const auto image = test::fixture("cpu_bcd.bin");
    ASSERT_GT(image.size(), 5u);
    EXPECT_EQ(run_program(ram, image), 127u);
    // The image ends with the four result bytes and the carry.
    const std::size_t result = ORIGIN + image.size() - 5;
    const std::uint8_t expected[] = {0x07, 0x00, 0x00, 0x00, 0x01};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(ram.bytes[result + i], expected[i]) << i;
    }
}

}  // namespace
}  // namespace tovrel::c64::cpu

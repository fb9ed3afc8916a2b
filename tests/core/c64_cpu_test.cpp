/*
 * Runs the emulated 6510 one step at a time against small hand-made memories and compares
 * registers, memory and cycle counts with expected values. Single instructions come as table rows
 * that share one runner, which gives each row a new CPU and new RAM, so rows can be added or
 * reordered freely. Special buses derived from the flat RAM report a held CPU or log writes, while
 * two tests use the real board, where reading or writing a chip register has side effects. Decimal
 * arithmetic is checked exhaustively against a second, separately written model. The last tests
 * run whole programs, first on flat RAM and then on a booted machine, and read results that the
 * programs left in memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "core/c64/cpu.hpp"
#include "core/c64/board.hpp"
#include "tests/core/c64_flat_ram.hpp"
#include "tests/core/c64_rom_set.hpp"

namespace tovrel::c64::cpu {
namespace {

using test::FlatRam;

// Just above page 0 and the stack page, so operands and pushes in those pages do not overwrite the
// code. The tests also rely on its value: a two-byte instruction ends at 0x0202, and an interrupt
// taken before the first instruction pushes 0x02 and 0x00.
constexpr std::uint16_t ORIGIN = 0x0200;

// Serves as both the starting state and the expected state. A field left out of an expectation
// therefore means the default below, not "unchanged": {.pc = 0x202} also demands A, X and Y of 0,
// SP of 0xFD and P of 0x14. A row that starts with X = 1 has to name X again in its outcome.
struct Regs {
    std::uint16_t pc = ORIGIN;
    std::uint8_t a = 0, x = 0, y = 0, sp = 0xFD, p = 0x14;
};

// Fills in the registers only. The pending interrupt requests keep the defaults of a new Cpu6510,
// so a test that wants one sets it after this call.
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

// Uses EXPECT and not ASSERT, so one wrong instruction reports each register that differs, with
// the row's name, and the caller goes on to its next check.
void expect_regs(const Cpu6510& cpu, const Regs& r, const char* name) {
    EXPECT_EQ(cpu.pc, r.pc) << name;
    EXPECT_EQ(cpu.a, r.a) << name;
    EXPECT_EQ(cpu.x, r.x) << name;
    EXPECT_EQ(cpu.y, r.y) << name;
    EXPECT_EQ(cpu.sp, r.sp) << name;
    EXPECT_EQ(cpu.p, r.p) << name;
}

using Bytes = std::initializer_list<std::pair<std::uint16_t, std::uint8_t>>;

// One instruction with the state around it. The row "jsr takes the high byte its push wrote" shows
// how far it bends: its code is empty, and the instruction sits in `memory` at 0x01FC, inside the
// stack, with PC pointed at it.
struct Case {
    const char* name;
    std::initializer_list<std::uint8_t> code;  // placed at ORIGIN
    // Written after the code, so an entry here wins where the two overlap. Bytes not listed are
    // expected to read 0, and several rows use that as their operand.
    Bytes memory;
    Regs before;
    Regs after;
    std::uint32_t cycles;
    // Only the listed addresses are compared; a stray write elsewhere goes unnoticed. The crossing
    // rows of SHA, SHX and SHY therefore also list the uncorrected target with 0, to show that
    // nothing landed there.
    Bytes memory_after = {};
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
    // NMOS decimal mode: N from the sum before the high digit's adjustment
    // (0xA0), Z from the binary sum (0x9A); checked by hand, as the rows
    // with digits above 9 below.
    {"adc decimal 99+01", {0x69, 0x01}, {}, {.a = 0x99, .p = 0x1C}, {.pc = 0x202, .a = 0x00, .p = 0x9D}, 2},
    {"adc decimal 0f+01", {0x69, 0x01}, {}, {.a = 0x0F, .p = 0x1C}, {.pc = 0x202, .a = 0x16, .p = 0x1C}, 2},
    {"adc decimal ff+ff+1", {0x69, 0xFF}, {}, {.a = 0xFF, .p = 0x1D}, {.pc = 0x202, .a = 0x55, .p = 0x9D}, 2},
    {"adc decimal 79+00+1 sets v", {0x69, 0x00}, {}, {.a = 0x79, .p = 0x1D}, {.pc = 0x202, .a = 0x80, .p = 0xDC}, 2},
    {"sbc decimal 00-01", {0xE9, 0x01}, {}, {.a = 0x00, .p = 0x1D}, {.pc = 0x202, .a = 0x99, .p = 0x9C}, 2},
    {"sbc decimal 20-0f", {0xE9, 0x0F}, {}, {.a = 0x20, .p = 0x1D}, {.pc = 0x202, .a = 0x1B, .p = 0x1D}, 2},
    {"sbc decimal 0a-00 keeps the digit", {0xE9, 0x00}, {}, {.a = 0x0A, .p = 0x1D}, {.pc = 0x202, .a = 0x0A, .p = 0x1D}, 2},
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
    {"jsr takes the high byte its push wrote", {}, {{0x01FC, 0x20}, {0x01FD, 0x34}, {0x01FE, 0x12}}, {.pc = 0x01FC, .sp = 0xFF}, {.pc = 0xFE34, .sp = 0xFD}, 6, {{0x01FF, 0x01}, {0x01FE, 0xFE}}},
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

// The undocumented opcodes, one row each (more where a page crossing or the
// decimal flag changes the outcome). Status 0x14 is I and B; 0x1C adds D.
// clang-format off
const Case UNDOCUMENTED[] = {
    {"slo zp", {0x07, 0x10}, {{0x10, 0x81}}, {.a = 0x01}, {.pc = 0x202, .a = 0x03, .p = 0x15}, 5, {{0x10, 0x02}}},
    {"slo zp,x", {0x17, 0xF8}, {{0x08, 0x40}}, {.x = 0x10}, {.pc = 0x202, .a = 0x80, .x = 0x10, .p = 0x94}, 6, {{0x08, 0x80}}},
    {"slo abs", {0x0F, 0x34, 0x12}, {}, {}, {.pc = 0x203, .p = 0x16}, 6, {{0x1234, 0x00}}},
    {"slo abs,x crossing costs nothing", {0x1F, 0xFF, 0x12}, {{0x1300, 0x01}}, {.a = 0x80, .x = 1}, {.pc = 0x203, .a = 0x82, .x = 1, .p = 0x94}, 7, {{0x1300, 0x02}}},
    {"slo abs,y", {0x1B, 0x00, 0x12}, {{0x1202, 0xC0}}, {.a = 0x01, .y = 2}, {.pc = 0x203, .a = 0x81, .y = 2, .p = 0x95}, 7, {{0x1202, 0x80}}},
    {"slo (zp,x)", {0x03, 0x20}, {{0x24, 0x00}, {0x25, 0x30}, {0x3000, 0x11}}, {.a = 0x44, .x = 4}, {.pc = 0x202, .a = 0x66, .x = 4}, 8, {{0x3000, 0x22}}},
    {"slo (zp),y", {0x13, 0x30}, {{0x30, 0xFF}, {0x31, 0x20}, {0x2100, 0x80}}, {.y = 1}, {.pc = 0x202, .y = 1, .p = 0x17}, 8, {{0x2100, 0x00}}},
    {"rla zp", {0x27, 0x10}, {{0x10, 0x81}}, {.a = 0xFF, .p = 0x15}, {.pc = 0x202, .a = 0x03, .p = 0x15}, 5, {{0x10, 0x03}}},
    {"rla zp,x", {0x37, 0x10}, {{0x12, 0x40}}, {.a = 0xC0, .x = 2}, {.pc = 0x202, .a = 0x80, .x = 2, .p = 0x94}, 6, {{0x12, 0x80}}},
    {"rla abs", {0x2F, 0x34, 0x12}, {{0x1234, 0x80}}, {.a = 0xFF}, {.pc = 0x203, .p = 0x17}, 6, {{0x1234, 0x00}}},
    {"rla abs,x", {0x3F, 0x00, 0x12}, {{0x1203, 0x0F}}, {.a = 0xF0, .x = 3, .p = 0x15}, {.pc = 0x203, .a = 0x10, .x = 3}, 7, {{0x1203, 0x1F}}},
    {"rla abs,y", {0x3B, 0xFF, 0x12}, {{0x1300, 0x55}}, {.a = 0x0F, .y = 1}, {.pc = 0x203, .a = 0x0A, .y = 1}, 7, {{0x1300, 0xAA}}},
    {"rla (zp,x)", {0x23, 0x20}, {{0x20, 0x00}, {0x21, 0x30}, {0x3000, 0xFF}}, {.a = 0x81}, {.pc = 0x202, .a = 0x80, .p = 0x95}, 8, {{0x3000, 0xFE}}},
    {"rla (zp),y", {0x33, 0x30}, {{0x30, 0x00}, {0x31, 0x20}, {0x2005, 0x01}}, {.a = 0x02, .y = 5, .p = 0x15}, {.pc = 0x202, .a = 0x02, .y = 5}, 8, {{0x2005, 0x03}}},
    {"sre zp", {0x47, 0x10}, {{0x10, 0x03}}, {.a = 0x01}, {.pc = 0x202, .p = 0x17}, 5, {{0x10, 0x01}}},
    {"sre zp,x", {0x57, 0x10}, {{0x11, 0x80}}, {.a = 0xC0, .x = 1}, {.pc = 0x202, .a = 0x80, .x = 1, .p = 0x94}, 6, {{0x11, 0x40}}},
    {"sre abs", {0x4F, 0x34, 0x12}, {{0x1234, 0xFF}}, {.a = 0xFF}, {.pc = 0x203, .a = 0x80, .p = 0x95}, 6, {{0x1234, 0x7F}}},
    {"sre abs,x", {0x5F, 0x00, 0x12}, {{0x1201, 0x02}}, {.x = 1}, {.pc = 0x203, .a = 0x01, .x = 1}, 7, {{0x1201, 0x01}}},
    {"sre abs,y", {0x5B, 0x00, 0x12}, {{0x1210, 0x10}}, {.a = 0x0F, .y = 0x10}, {.pc = 0x203, .a = 0x07, .y = 0x10}, 7, {{0x1210, 0x08}}},
    {"sre (zp,x)", {0x43, 0x20}, {{0x22, 0x00}, {0x23, 0x30}, {0x3000, 0x81}}, {.a = 0x40, .x = 2}, {.pc = 0x202, .x = 2, .p = 0x17}, 8, {{0x3000, 0x40}}},
    {"sre (zp),y", {0x53, 0x30}, {{0x30, 0x00}, {0x31, 0x20}}, {.a = 0x80}, {.pc = 0x202, .a = 0x80, .p = 0x94}, 8, {{0x2000, 0x00}}},
    {"rra zp", {0x67, 0x10}, {{0x10, 0x02}}, {.a = 0x10}, {.pc = 0x202, .a = 0x11}, 5, {{0x10, 0x01}}},
    {"rra zp,x adds the carry rotated out", {0x77, 0x10}, {{0x11, 0x01}}, {.a = 0xFF, .x = 1}, {.pc = 0x202, .x = 1, .p = 0x17}, 6, {{0x11, 0x00}}},
    {"rra abs", {0x6F, 0x34, 0x12}, {}, {.a = 0x80, .p = 0x15}, {.pc = 0x203, .p = 0x57}, 6, {{0x1234, 0x80}}},
    {"rra abs,x", {0x7F, 0x00, 0x12}, {{0x1202, 0xA0}}, {.a = 0x50, .x = 2}, {.pc = 0x203, .a = 0xA0, .x = 2, .p = 0xD4}, 7, {{0x1202, 0x50}}},
    {"rra abs,y decimal", {0x7B, 0x00, 0x12}, {{0x1201, 0x51}}, {.a = 0x19, .y = 1, .p = 0x1C}, {.pc = 0x203, .a = 0x48, .y = 1, .p = 0x1C}, 7, {{0x1201, 0x28}}},
    {"rra (zp,x)", {0x63, 0x20}, {{0x20, 0x00}, {0x21, 0x30}, {0x3000, 0x03}}, {.a = 0x01, .p = 0x15}, {.pc = 0x202, .a = 0x83, .p = 0x94}, 8, {{0x3000, 0x81}}},
    {"rra (zp),y", {0x73, 0x30}, {{0x30, 0xFF}, {0x31, 0x20}, {0x2100, 0x10}}, {.a = 0x08, .y = 1}, {.pc = 0x202, .a = 0x10, .y = 1}, 8, {{0x2100, 0x08}}},
    {"sax zp keeps the flags", {0x87, 0x10}, {}, {.a = 0xF0, .x = 0x3C, .p = 0x96}, {.pc = 0x202, .a = 0xF0, .x = 0x3C, .p = 0x96}, 3, {{0x10, 0x30}}},
    {"sax zp,y", {0x97, 0x10}, {}, {.a = 0xFF, .x = 0x0F, .y = 5}, {.pc = 0x202, .a = 0xFF, .x = 0x0F, .y = 5}, 4, {{0x15, 0x0F}}},
    {"sax abs", {0x8F, 0x34, 0x12}, {}, {.a = 0x81, .x = 0x03}, {.pc = 0x203, .a = 0x81, .x = 0x03}, 4, {{0x1234, 0x01}}},
    {"sax (zp,x)", {0x83, 0x20}, {{0x22, 0x00}, {0x23, 0x30}}, {.a = 0xFF, .x = 2}, {.pc = 0x202, .a = 0xFF, .x = 2}, 6, {{0x3000, 0x02}}},
    {"lax zp", {0xA7, 0x10}, {{0x10, 0x80}}, {}, {.pc = 0x202, .a = 0x80, .x = 0x80, .p = 0x94}, 3},
    {"lax zp,y", {0xB7, 0xF0}, {}, {.a = 5, .x = 5, .y = 0x20}, {.pc = 0x202, .y = 0x20, .p = 0x16}, 4},
    {"lax abs", {0xAF, 0x34, 0x12}, {{0x1234, 0x42}}, {}, {.pc = 0x203, .a = 0x42, .x = 0x42}, 4},
    {"lax abs,y", {0xBF, 0x00, 0x12}, {{0x1201, 0x7F}}, {.y = 1}, {.pc = 0x203, .a = 0x7F, .x = 0x7F, .y = 1}, 4},
    {"lax abs,y crossing", {0xBF, 0xFF, 0x12}, {{0x1300, 0x7F}}, {.y = 1}, {.pc = 0x203, .a = 0x7F, .x = 0x7F, .y = 1}, 5},
    {"lax (zp,x)", {0xA3, 0x20}, {{0x24, 0x00}, {0x25, 0x30}, {0x3000, 0x01}}, {.x = 4}, {.pc = 0x202, .a = 0x01, .x = 0x01}, 6},
    {"lax (zp),y crossing", {0xB3, 0x30}, {{0x30, 0xFF}, {0x31, 0x20}, {0x2100, 0x99}}, {.y = 1}, {.pc = 0x202, .a = 0x99, .x = 0x99, .y = 1, .p = 0x94}, 6},
    {"anc 0b", {0x0B, 0x81}, {}, {.a = 0xF0}, {.pc = 0x202, .a = 0x80, .p = 0x95}, 2},
    {"anc 2b", {0x2B, 0x0F}, {}, {.a = 0x7F, .p = 0x15}, {.pc = 0x202, .a = 0x0F}, 2},
    {"alr", {0x4B, 0x03}, {}, {.a = 0xFF}, {.pc = 0x202, .a = 0x01, .p = 0x15}, 2},
    {"arr c from bit 6", {0x6B, 0xC0}, {}, {.a = 0xFF, .p = 0x15}, {.pc = 0x202, .a = 0xE0, .p = 0x95}, 2},
    {"arr v from bits 6 and 5", {0x6B, 0x40}, {}, {.a = 0xFF}, {.pc = 0x202, .a = 0x20, .p = 0x54}, 2},
    {"arr decimal adjusts both digits", {0x6B, 0x55}, {}, {.a = 0xFF, .p = 0x1C}, {.pc = 0x202, .a = 0x80, .p = 0x5D}, 2},
    {"arr decimal no adjustment", {0x6B, 0xFF}, {}, {.a = 0x12, .p = 0x1D}, {.pc = 0x202, .a = 0x89, .p = 0x9C}, 2},
    {"ane", {0x8B, 0xFF}, {}, {.a = 0x01, .x = 0xFF}, {.pc = 0x202, .a = 0xEF, .x = 0xFF, .p = 0x94}, 2},
    {"ane of a zero a", {0x8B, 0xFF}, {}, {.x = 0xFF}, {.pc = 0x202, .a = 0xEF, .x = 0xFF, .p = 0x94}, 2},
    {"lxa of a zero a", {0xAB, 0xFF}, {}, {}, {.pc = 0x202, .a = 0xEE, .x = 0xEE, .p = 0x94}, 2},
    {"lxa", {0xAB, 0x13}, {}, {}, {.pc = 0x202, .a = 0x02, .x = 0x02}, 2},
    {"sbx ignores carry and decimal", {0xCB, 0x31}, {}, {.a = 0xF0, .x = 0x3C, .p = 0x1D}, {.pc = 0x202, .a = 0xF0, .x = 0xFF, .p = 0x9C}, 2},
    {"sbc eb", {0xEB, 0x20}, {}, {.a = 0x50, .p = 0x15}, {.pc = 0x202, .a = 0x30, .p = 0x15}, 2},
    {"las", {0xBB, 0x00, 0x12}, {{0x1201, 0x0F}}, {.y = 1}, {.pc = 0x203, .a = 0x0D, .x = 0x0D, .y = 1, .sp = 0x0D}, 4},
    {"las crossing", {0xBB, 0xFF, 0x12}, {{0x1300, 0xF3}}, {.y = 1}, {.pc = 0x203, .a = 0xF1, .x = 0xF1, .y = 1, .sp = 0xF1, .p = 0x94}, 5},
    {"sha abs,y", {0x9F, 0x00, 0x12}, {}, {.a = 0xFF, .x = 0x3F, .y = 5}, {.pc = 0x203, .a = 0xFF, .x = 0x3F, .y = 5}, 5, {{0x1205, 0x13}}},
    {"sha abs,y crossing", {0x9F, 0xFF, 0x12}, {}, {.a = 0xFF, .x = 0xF1, .y = 1}, {.pc = 0x203, .a = 0xFF, .x = 0xF1, .y = 1}, 5, {{0x1100, 0x11}, {0x1300, 0x00}}},
    {"sha (zp),y", {0x93, 0x30}, {{0x30, 0x00}, {0x31, 0x20}}, {.a = 0x0F, .x = 0xFF, .y = 0x10}, {.pc = 0x202, .a = 0x0F, .x = 0xFF, .y = 0x10}, 6, {{0x2010, 0x01}}},
    {"sha (zp),y crossing", {0x93, 0x30}, {{0x30, 0xF0}, {0x31, 0x20}}, {.a = 0x0F, .x = 0xFF, .y = 0x20}, {.pc = 0x202, .a = 0x0F, .x = 0xFF, .y = 0x20}, 6, {{0x0110, 0x01}, {0x2110, 0x00}}},
    {"shx", {0x9E, 0x00, 0x12}, {}, {.x = 0xFF, .y = 1}, {.pc = 0x203, .x = 0xFF, .y = 1}, 5, {{0x1201, 0x13}}},
    {"shx crossing", {0x9E, 0xF0, 0x12}, {}, {.x = 0x05, .y = 0x20}, {.pc = 0x203, .x = 0x05, .y = 0x20}, 5, {{0x0110, 0x01}, {0x1310, 0x00}}},
    {"shy", {0x9C, 0x00, 0x12}, {}, {.x = 1, .y = 0xFF}, {.pc = 0x203, .x = 1, .y = 0xFF}, 5, {{0x1201, 0x13}}},
    {"shy crossing", {0x9C, 0xFF, 0x12}, {}, {.x = 1, .y = 0x07}, {.pc = 0x203, .x = 1, .y = 0x07}, 5, {{0x0300, 0x03}, {0x1300, 0x00}}},
    {"tas", {0x9B, 0x00, 0x12}, {}, {.a = 0xF3, .x = 0x3F, .y = 1}, {.pc = 0x203, .a = 0xF3, .x = 0x3F, .y = 1, .sp = 0x33}, 5, {{0x1201, 0x13}}},
    {"dcp zp", {0xC7, 0x10}, {{0x10, 0x43}}, {.a = 0x42}, {.pc = 0x202, .a = 0x42, .p = 0x17}, 5, {{0x10, 0x42}}},
    {"dcp zp,x", {0xD7, 0x10}, {}, {.a = 0x01, .x = 1}, {.pc = 0x202, .a = 0x01, .x = 1}, 6, {{0x11, 0xFF}}},
    {"dcp abs", {0xCF, 0x34, 0x12}, {{0x1234, 0x01}}, {.a = 0x80}, {.pc = 0x203, .a = 0x80, .p = 0x95}, 6, {{0x1234, 0x00}}},
    {"dcp abs,x", {0xDF, 0xFF, 0x12}, {{0x1300, 0x10}}, {.a = 0x20, .x = 1}, {.pc = 0x203, .a = 0x20, .x = 1, .p = 0x15}, 7, {{0x1300, 0x0F}}},
    {"dcp abs,y", {0xDB, 0x00, 0x12}, {{0x1203, 0x80}}, {.a = 0x7F, .y = 3}, {.pc = 0x203, .a = 0x7F, .y = 3, .p = 0x17}, 7, {{0x1203, 0x7F}}},
    {"dcp (zp,x)", {0xC3, 0x20}, {{0x20, 0x00}, {0x21, 0x30}, {0x3000, 0x05}}, {.a = 0x03}, {.pc = 0x202, .a = 0x03, .p = 0x94}, 8, {{0x3000, 0x04}}},
    {"dcp (zp),y", {0xD3, 0x30}, {{0x30, 0x00}, {0x31, 0x20}, {0x2000, 0x02}}, {.a = 0x01}, {.pc = 0x202, .a = 0x01, .p = 0x17}, 8, {{0x2000, 0x01}}},
    {"isc zp", {0xE7, 0x10}, {{0x10, 0x0F}}, {.a = 0x20, .p = 0x15}, {.pc = 0x202, .a = 0x10, .p = 0x15}, 5, {{0x10, 0x10}}},
    {"isc zp,x borrows", {0xF7, 0x10}, {{0x11, 0xFF}}, {.x = 1}, {.pc = 0x202, .a = 0xFF, .x = 1, .p = 0x94}, 6, {{0x11, 0x00}}},
    {"isc abs", {0xEF, 0x34, 0x12}, {}, {.a = 0x80, .p = 0x15}, {.pc = 0x203, .a = 0x7F, .p = 0x55}, 6, {{0x1234, 0x01}}},
    {"isc abs,x decimal", {0xFF, 0x00, 0x12}, {{0x1201, 0x08}}, {.a = 0x10, .x = 1, .p = 0x1D}, {.pc = 0x203, .a = 0x01, .x = 1, .p = 0x1D}, 7, {{0x1201, 0x09}}},
    {"isc abs,y", {0xFB, 0xFF, 0x12}, {{0x1300, 0x41}}, {.a = 0x42, .y = 1, .p = 0x15}, {.pc = 0x203, .y = 1, .p = 0x17}, 7, {{0x1300, 0x42}}},
    {"isc (zp,x)", {0xE3, 0x20}, {{0x20, 0x00}, {0x21, 0x30}, {0x3000, 0x7F}}, {.p = 0x15}, {.pc = 0x202, .a = 0x80, .p = 0xD4}, 8, {{0x3000, 0x80}}},
    {"isc (zp),y", {0xF3, 0x30}, {{0x30, 0x00}, {0x31, 0x20}, {0x2002, 0x01}}, {.a = 0x05, .y = 2, .p = 0x15}, {.pc = 0x202, .a = 0x03, .y = 2, .p = 0x15}, 8, {{0x2002, 0x02}}},
};
// clang-format on

void run_cases(std::span<const Case> cases) {
    // RAM and CPU are made anew for each row, so no row sees memory or flags left by the one
    // before.
    for (const Case& c : cases) {
        FlatRam ram;
        std::uint16_t address = ORIGIN;
        for (std::uint8_t byte : c.code) {
            ram.bytes[address++] = byte;
        }
        for (const auto& [at, value] : c.memory) {
            ram.bytes[at] = value;
        }
        Cpu6510 cpu = make(c.before);
        // Exactly one step: with no interrupt pending this is one instruction, and its result is
        // the cycle count, page-crossing and branch extras included.
        const auto cycles = step(cpu, ram);
        // Has to be an ASSERT, since the next line dereferences the result. A row that ends in an
        // error leaves this function, and the rows after it do not run.
        ASSERT_TRUE(cycles.has_value()) << c.name;
        EXPECT_EQ(*cycles, c.cycles) << c.name;
        expect_regs(cpu, c.after, c.name);
        for (const auto& [at, value] : c.memory_after) {
            EXPECT_EQ(ram.bytes[at], value) << c.name << " at " << std::hex << at;
        }
    }
}

// Documented opcodes plus the undocumented NOPs, which is why the coverage count in the next test
// leaves the NOPs out.
TEST(Cpu6510, Instructions) {
    run_cases(CASES);
}

TEST(Cpu6510, UndocumentedInstructions) {
    run_cases(UNDOCUMENTED);
    // Every undocumented opcode that is no NOP has its row.
    std::set<std::uint8_t> covered;
    // The first code byte is the opcode, so each row in this table needs non-empty code. The set
    // folds repeated rows together: the four ARR rows, all 0x6B, count once.
    for (const Case& c : UNDOCUMENTED) {
        covered.insert(*c.code.begin());
    }
    // 28 for SLO, RLA, SRE and RRA in seven modes each, 14 for DCP and ISC likewise, 6 for LAX, 4
    // for SAX, 2 each for ANC and SHA, and one each for ALR, ARR, ANE, LXA, SBX, SBC 0xEB, LAS,
    // SHX, SHY and TAS: 66.
    EXPECT_EQ(covered.size(), 66u);
}

// A bus whose VIC held the CPU in the read before the write.
struct HeldRam : FlatRam {
    // Stays true for the whole instruction, so a test needs no cycle timing to bring about the
    // hold.
    bool dma_before_write = true;
};

// Checks only where the store lands and what it holds; registers and cycles of the same opcodes
// are covered by the table of undocumented instructions.
struct HeldStoreCase {
    const char* name;
    std::initializer_list<std::uint8_t> code;  // placed at ORIGIN
    Regs before;
    std::uint16_t address;  // where the store lands
    std::uint8_t value;
};

// Held there, SHA, SHX, SHY and TAS store the register whole; a page
// crossing still puts the ANDed value into the address's high byte.
TEST(Cpu6510, HeldStoresDropTheAndWithTheHighByte) {
    // The operands repeat rows of the undocumented table, so the two can be compared. SHA abs,Y at
    // 0x1205 has A & X = 0x3F: unheld it stores 0x3F & 0x13 = 0x13, held it stores 0x3F. In the
    // crossing row A & X is 0xF1, and 0xF1 & 0x13 = 0x11 becomes the high byte, giving address
    // 0x1100 either way; only the stored value changes, from 0x11 to 0xF1.
    const HeldStoreCase cases[] = {
        {"sha abs,y", {0x9F, 0x00, 0x12}, {.a = 0xFF, .x = 0x3F, .y = 5}, 0x1205, 0x3F},
        {"sha abs,y crossing", {0x9F, 0xFF, 0x12}, {.a = 0xFF, .x = 0xF1, .y = 1}, 0x1100, 0xF1},
        {"sha (zp),y", {0x93, 0x30}, {.a = 0x0F, .x = 0xFF, .y = 0x10}, 0x2010, 0x0F},
        {"shx", {0x9E, 0x00, 0x12}, {.x = 0xFF, .y = 1}, 0x1201, 0xFF},
        {"shy crossing", {0x9C, 0xFF, 0x12}, {.x = 1, .y = 0x07}, 0x0300, 0x07},
        {"tas", {0x9B, 0x00, 0x12}, {.a = 0xF3, .x = 0x3F, .y = 1}, 0x1201, 0x33},
    };
    for (const HeldStoreCase& c : cases) {
        HeldRam ram;
        std::copy(c.code.begin(), c.code.end(), ram.bytes.begin() + ORIGIN);
        // Set for each row although only the (zp),Y one reads it. The pointer's low byte at 0x30
        // stays 0, so Y = 0x10 leads to 0x2010.
        ram.bytes[0x31] = 0x20;  // (zp),y's pointer at 0x30: 0x2000
        Cpu6510 cpu = make(c.before);
        ASSERT_TRUE(step(cpu, ram)) << c.name;
        EXPECT_EQ(ram.bytes[c.address], c.value) << c.name;
    }
}

// A bus that remembers every write, in order.
struct RecordingRam : FlatRam {
    // Holds address and value in the order of the bus cycles, so a test can see a write that a
    // later one to the same address has covered.
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    // Logs the write and then passes it on, so memory still changes as on a plain FlatRam and
    // later reads see the new value.
    void write(std::uint16_t address, std::uint8_t value) {
        writes.emplace_back(address, value);
        FlatRam::write(address, value);
    }
};

// The operand 0x81 has both end bits set, so a shift in either direction drops a 1: left gives
// 0x02, right gives 0x40. INC gives 0x82 and DEC 0x80.
struct RmwCase {
    std::uint8_t opcode;  // absolute mode
    std::uint8_t result;  // from 0x81 with C clear
};

// Final memory alone cannot show the extra write of the unmodified value, yet a chip register
// reacts to it, as the raster acknowledge in the next test does. The second line of opcodes holds
// the undocumented combinations, which must write in the same way as the plain shifts, INC and
// DEC.
TEST(Cpu6510, ReadModifyWriteWritesTheOldValueFirst) {
    const RmwCase cases[] = {
        {0x0E, 0x02}, {0x4E, 0x40}, {0x2E, 0x02}, {0x6E, 0x40}, {0xEE, 0x82}, {0xCE, 0x80},
        {0x0F, 0x02}, {0x4F, 0x40}, {0x2F, 0x02}, {0x6F, 0x40}, {0xEF, 0x82}, {0xCF, 0x80},
    };
    for (const RmwCase& c : cases) {
        RecordingRam ram;
        ram.bytes[ORIGIN] = c.opcode;
        ram.bytes[ORIGIN + 1] = 0x34;
        ram.bytes[ORIGIN + 2] = 0x12;
        ram.bytes[0x1234] = 0x81;
        // The default status has C clear, so the rotates bring in a 0 and give the same results as
        // the shifts.
        Cpu6510 cpu = make({});
        ASSERT_TRUE(step(cpu, ram));
        // Compares the whole log, so a missing, additional or swapped write fails, not just a
        // wrong final value.
        const decltype(ram.writes) expected = {{0x1234, 0x81}, {0x1234, c.result}};
        EXPECT_EQ(ram.writes, expected) << std::hex << int(c.opcode);
    }
}

// The VIC clears an interrupt flag when a 1 is written to its bit. ASL writes the value it read
// first and the shifted one second, and only the first has bit 0 set, so the acknowledge depends
// on that first write reaching the chip.
TEST(Cpu6510, AslAcknowledgesTheRasterInterrupt) {
    board::Board map;
    // With the source enabled, its raised flag also shows in bit 7 of the register. That bit makes
    // the read value 0xF1 and is the one ASL moves into the carry.
    map.vic[vic::IRQ_MASK] = 0x01;
    map.beam.irq = 0x01;  // reads 0xF1; shifted it is 0xE2, which would leave bit 0
    const std::uint8_t code[] = {0x0E, 0x19, 0xD0};  // ASL $D019
    std::copy(std::begin(code), std::end(code), map.ram.begin() + 0x1000);
    Cpu6510 cpu;
    cpu.pc = 0x1000;
    EXPECT_EQ(*step(cpu, map), 6u);
    EXPECT_EQ(map.beam.irq, 0);
    // The carry comes from bit 7 of the value read, 0xF1, so this also shows that the shift worked
    // on the register and not on RAM below it.
    EXPECT_EQ(cpu.p & FLAG_C, FLAG_C);
}

// The NMOS decimal mode, written as the widely documented step-by-step
// description of the chip (digit sums with bit tests), independent of the
// CPU's own arithmetic: A and P after ADC or SBC.
std::pair<std::uint8_t, std::uint8_t> decimal_reference(bool subtract, std::uint8_t a,
                                                        std::uint8_t m, bool carry) {
    // SBC takes away 1 - c, since a clear carry means a borrow on this CPU. Because c is unsigned,
    // the subtractions below wrap around instead of going negative, and the borrow tests rely on
    // that.
    const unsigned c = carry ? 1 : 0;
    std::uint8_t p = 0x1C;  // I, B and D stay set
    // Only ever sets bits: N, V, Z and C start clear in p and stay so unless a condition turns
    // them on.
    const auto flag = [&p](std::uint8_t bit, bool on) {
        if (on) {
            p |= bit;
        }
    };
    if (!subtract) {
        // Z follows the plain binary sum even in decimal mode. 0x99 + 0x01 gives 0x9A here, so Z
        // stays clear although the decimal result is 0x00.
        const unsigned binary = a + m + c;
        flag(FLAG_Z, (binary & 0xFF) == 0);
        // The low digits with the carry; a sum above 9 gets 6 added to skip the codes A to F. For
        // 0x99 + 0x01 that is 10, then 16.
        unsigned t = (a & 0xF) + (m & 0xF) + c;
        if (t > 0x9) {
            t += 6;
        }
        // Above 0x0F the low digit hands exactly one to the high digit, however large it became:
        // with 0xFF + 0xFF + 1 it reaches 37 (0x25), of which 5 stays and a single 0x10 is added.
        // For 0x99 + 0x01 this gives t = 0xA0.
        t = t <= 0x0F ? (t & 0xF) + (a & 0xF0) + (m & 0xF0)
                      : (t & 0xF) + (a & 0xF0) + (m & 0xF0) + 0x10;
        // N and V have to be taken here, after the low digit's adjustment and before the high
        // digit's. In 0x79 + 0x00 + 1, t is 0x80 at this point, so both are set: the operands
        // share a clear bit 7 and the sum has it set.
        flag(FLAG_N, (t & 0x80) != 0);
        flag(FLAG_V, ((a ^ t) & 0x80) != 0 && ((a ^ m) & 0x80) == 0);
        // The mask keeps bit 8, so a sum already past 0xFF is adjusted as well. 0xA0 becomes
        // 0x100, which leaves 0x00 in A.
        if ((t & 0x1F0) > 0x90) {
            t += 0x60;
        }
        // Carry is read after the adjustment, when a decimal overflow shows as bit 8 or higher:
        // 0x100 sets it, and the return's cast then drops those bits.
        flag(FLAG_C, (t & 0xFF0) > 0xF0);
        return {static_cast<std::uint8_t>(t), p};
    }
    // All four flags of a decimal SBC come from this binary difference; the digit corrections
    // further down change only A.
    const unsigned binary = a - m - (1 - c);
    // A borrow wraps the unsigned difference to a huge number, so below 0x100 means that none was
    // needed. 0x00 - 0x01 wraps and leaves the carry clear.
    flag(FLAG_C, binary < 0x100);
    flag(FLAG_Z, (binary & 0xFF) == 0);
    flag(FLAG_N, (binary & 0x80) != 0);
    // Overflow in a subtraction needs operands with different signs and a result whose sign
    // differs from A's.
    flag(FLAG_V, ((a ^ binary) & 0x80) != 0 && ((a ^ m) & 0x80) != 0);
    // Lies between -16 and 15. Each negative value has bit 4 set after wrapping and no other does,
    // so that bit serves as the low digit's borrow.
    unsigned t = (a & 0xF) - (m & 0xF) - (1 - c);
    // On a borrow the low digit loses 6 and the high digit one. 0x20 - 0x0F: the low digit is -15,
    // less 6 is -21, whose low four bits are 0xB; the high part is 0x20 - 0x10, so A is 0x1B, an
    // invalid digit kept as the chip leaves it.
    t = (t & 0x10) ? ((t - 6) & 0xF) | ((a & 0xF0) - (m & 0xF0) - 0x10)
                   : (t & 0xF) | ((a & 0xF0) - (m & 0xF0));
    // Bit 8 is set when the high digit borrowed. 0x10 - 0x20 gives 0xF0 in the low byte, and
    // taking off 0x60 makes it 0x90.
    if (t & 0x100) {
        t -= 0x60;
    }
    return {static_cast<std::uint8_t>(t), p};
}

// Every A, operand and carry, valid digits or not, for ADC #m and SBC #m.
TEST(Cpu6510, DecimalModeMatchesTheNmosChipForEveryOperand) {
    // One RAM serves all 262144 combinations: an immediate ADC or SBC writes nothing, and both
    // code bytes are replaced each time. The CPU is made anew, since A, P and PC change.
    FlatRam ram;
    int mismatches = 0;
    for (const bool subtract : {false, true}) {
        for (unsigned a = 0; a < 256; ++a) {
            for (unsigned m = 0; m < 256; ++m) {
                for (const bool carry : {false, true}) {
                    ram.bytes[ORIGIN] = subtract ? 0xE9 : 0x69;
                    ram.bytes[ORIGIN + 1] = static_cast<std::uint8_t>(m);
                    // C is bit 0 of the status, so the bool can be ORed in directly; 0x1C sets D,
                    // which switches ADC and SBC to decimal mode.
                    Cpu6510 cpu = make({.a = static_cast<std::uint8_t>(a),
                                        .p = static_cast<std::uint8_t>(0x1C | carry)});
                    ASSERT_TRUE(step(cpu, ram));
                    const auto [ra, rp] = decimal_reference(subtract, static_cast<std::uint8_t>(a),
                                                            static_cast<std::uint8_t>(m), carry);
                    // Compares the whole status, not only N, V, Z and C, so a change to I, D or B
                    // fails too. The counter rises at each mismatch, but only the first five
                    // print, so a broken rule does not flood the log with thousands of lines.
                    if ((cpu.a != ra || cpu.p != rp) && ++mismatches <= 5) {
                        ADD_FAILURE() << (subtract ? "sbc " : "adc ") << std::hex << a << " " << m
                                      << " c" << carry << ": " << int(cpu.a) << "/" << int(cpu.p)
                                      << ", expected " << int(ra) << "/" << int(rp);
                    }
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// PHP and BRK push the status with bits 4 and 5 set: 0x14 becomes 0x34. The two interrupt tests
// further down check the other copy, with bit 4 clear.
TEST(Cpu6510, PushedStatusCopies) {
    FlatRam ram;
    ram.bytes[ORIGIN] = 0x08;  // PHP
    Cpu6510 cpu = make({});
    ASSERT_TRUE(step(cpu, ram));
    EXPECT_EQ(ram.bytes[0x01FD], 0x34);

    // The CPU goes on from the PHP, so PC is 0x0201 and SP is 0xFC. BRK therefore pushes 0x0203,
    // high byte at 0x01FC and low byte at 0x01FB, and the status below them.
    ram.bytes[0x0201] = 0x00;  // BRK pushes the address after its signature byte
    ASSERT_TRUE(step(cpu, ram));
    EXPECT_EQ(ram.bytes[0x01FC], 0x02);
    EXPECT_EQ(ram.bytes[0x01FB], 0x03);
    EXPECT_EQ(ram.bytes[0x01FA], 0x34);
}

// Four instructions in one run, each using the memory or registers left by the last: 0x3000 goes
// from 0x41 through 0x82 to 0x81.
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
    // 0x41 shifted left is 0x82: bit 7 of the result sets N, while the bit shifted out was 0 and
    // leaves C clear.
    EXPECT_EQ(cpu.p & (FLAG_N | FLAG_C), FLAG_N);
    // DEC has only an absolute mode with X here, so X must be 0 for it to hit 0x3000. It gets its
    // old value back before the last store, which writes X.
    cpu.x = 0;
    total += *step(cpu, ram);
    EXPECT_EQ(ram.bytes[0x3000], 0x81);
    cpu.x = 0x41;
    total += *step(cpu, ram);
    EXPECT_EQ(ram.bytes[0xF5], 0x41);
    // STX absolute 4, ASL absolute 6, DEC absolute,X 7 and STX zero page,Y 4. The
    // read-modify-write costs 7 even without a page crossing.
    EXPECT_EQ(total, 4u + 6 + 7 + 4);
}

// The twelve opcodes that lock up the chip. Both the test of the error and the test of the decode
// table go by this list, so support for one of them has to be matched here.
constexpr std::uint8_t JAMS[] = {0x02, 0x12, 0x22, 0x32, 0x42, 0x52,
                                 0x62, 0x72, 0x92, 0xB2, 0xD2, 0xF2};

// A jam is reported as an error that carries the opcode instead of a cycle count. PC has moved
// past the opcode byte while the other registers keep their values, so a caller can tell what
// stopped the CPU and where.
TEST(Cpu6510, JammingOpcodesStopWithTheByte) {
    for (std::uint8_t opcode : JAMS) {
        FlatRam ram;
        ram.bytes[ORIGIN] = opcode;
        Cpu6510 cpu = make({.a = 1, .x = 2, .y = 3});
        const auto result = step(cpu, ram);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error(), CoreError::unimplemented_opcode(opcode));
        expect_regs(cpu, {.pc = ORIGIN + 1, .a = 1, .x = 2, .y = 3}, "unimplemented");
    }
}

TEST(Cpu6510, DecodeTableHoldsAllButTheJams) {
    int penalties = 0;
    for (unsigned opcode = 0; opcode < 256; ++opcode) {
        const OpcodeEntry& entry = OPCODES[opcode];
        // Counts the entries that cost one more cycle when indexing crosses a page. Stores and
        // read-modify-write opcodes take that cycle in any case, so the flag belongs to reading
        // ones only.
        penalties += entry.page_penalty;
        const bool jam = std::ranges::find(JAMS, opcode) != std::end(JAMS);
        // Works both ways: an opcode missing from the table fails, and so does a jam that was
        // given a mnemonic.
        EXPECT_EQ(entry.mnemonic == Mnemonic::None, jam) << std::hex << opcode;
        if (jam) {
            EXPECT_EQ(entry.cycles, 0);
        }
    }
    // Seven reading mnemonics in three modes, LAX abs,Y and (zp),Y, LDY
    // abs,X, LDX and LAS abs,Y, and the six NOPs abs,X.
    EXPECT_EQ(penalties, 7 * 3 + 2 + 1 + 2 + 6);
    // Compares the enum's numbers and not its names, so renumbering the mnemonics fails here even
    // while table and names still agree.
    EXPECT_EQ(static_cast<int>(OPCODES[0x9A].mnemonic), 55);  // TXS
    EXPECT_EQ(static_cast<int>(OPCODES[0x98].mnemonic), 56);  // TYA
    EXPECT_EQ(static_cast<int>(OPCODES[0x69].mnemonic), 1);   // ADC
    EXPECT_EQ(OPCODES[0xEB].mnemonic, Mnemonic::SBC);
    EXPECT_EQ(OPCODES[0xDB].mnemonic, Mnemonic::DCP);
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
    // Taking the interrupt uses up the request; left set, it would fire again as soon as the
    // handler cleared I.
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
    // No instruction ran before the entry, so the return address is ORIGIN itself.
    EXPECT_EQ(ram.bytes[0x01FD], 0x02);
    EXPECT_EQ(ram.bytes[0x01FC], 0x00);
    EXPECT_EQ(ram.bytes[0x01FB], 0x25);  // I as it was, bit 4 clear, bit 5 set
    EXPECT_EQ(cpu.sp, 0xFA);
}

// The registers start at values a reset must replace, SP 0 and P 0xFF, so that leaving them alone
// would show. A starts at 7 and must survive.
TEST(Cpu6510, ResetReadsTheVectorThroughTheBus) {
    FlatRam ram;
    ram.bytes[0xFFFC] = 0x34;
    ram.bytes[0xFFFD] = 0x12;
    Cpu6510 cpu = make({.a = 7, .sp = 0, .p = 0xFF});
    cpu.irq_pending = true;
    reset(cpu, ram);
    // SP and P are compared with the defaults of Regs, 0xFD and 0x14: changing those defaults
    // changes what this test demands of a reset.
    expect_regs(cpu, {.pc = 0x1234, .a = 7}, "reset");
    // A request raised before the reset is dropped, so it cannot fire once the new program clears
    // I.
    EXPECT_FALSE(cpu.irq_pending);
}

// The opcode is a NOP only for the registers: it still reads its operand address. Here that is
// 0xDC0D, CIA-1's interrupt register, which a read clears, so skipping the read would leave 0x81
// standing.
TEST(Cpu6510, UndocumentedNopReadsTheChip) {
    board::Board map;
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
    // Copies the image without a load address in front: its first byte is the first opcode.
    std::copy(image.begin(), image.end(), ram.bytes.begin() + ORIGIN);
    Cpu6510 cpu = make({});
    std::uint32_t total = 0;
    // The limit keeps a program that never reaches its closing jump from hanging the test. The
    // total is then returned as if it had finished, so callers notice through their exact cycle
    // count.
    for (int steps = 0; steps < 100000; ++steps) {
        const std::uint16_t pc = cpu.pc;
        const auto cycles = step(cpu, ram);
        // An unchanged PC marks the jump to itself. Leaving before the addition keeps that jump's
        // cycles out of the total, and an error ends the run in the same way.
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
    // An exact count catches wrong cycle costs for branches and page crossings that the copied
    // bytes would not show.
    EXPECT_EQ(run_program(ram, image), 978u);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(ram.bytes[0x0600 + i], i);
    }
    // The byte behind the 32 copied ones must still be 0, so a loop that runs one round too many
    // fails.
    EXPECT_EQ(ram.bytes[0x0600 + 32], 0);
}

TEST(Cpu6510, DecimalProgram) {
    FlatRam ram;
    const auto image = test::fixture("cpu_bcd.bin");
    // Leaves at least one byte of program before the five result bytes, so the address computed
    // below does not fall under ORIGIN.
    ASSERT_GT(image.size(), 5u);
    EXPECT_EQ(run_program(ram, image), 127u);
    // The image ends with the four result bytes and the carry.
    const std::size_t result = ORIGIN + image.size() - 5;
    const std::uint8_t expected[] = {0x07, 0x00, 0x00, 0x00, 0x01};
    for (std::size_t i = 0; i < 5; ++i) {
        // Read from RAM and not from the image: the program stores its results over the last five
        // bytes of its own loaded copy.
        EXPECT_EQ(ram.bytes[result + i], expected[i]) << i;
    }
}

// A handler acknowledging with ASL $D019 on the whole machine: one raster
// interrupt per frame, and the main program runs between them.
TEST(Cpu6510, RasterInterruptAcknowledgedByAslComesOncePerFrame) {
    constexpr std::size_t FRAMES = 8;
    const auto image = test::fixture("raster_ack.bin");
    // Guarantees that the counters lie inside the loaded program; a shorter file would put the
    // address below 0xC000.
    ASSERT_GT(image.size(), FRAMES + 2);
    auto machine = test::boot_with("raster_ack.bin", 12);
    // The counters are the program's last eight bytes. The 2 taken off is the PRG's load address,
    // which is in the file but not in memory: a file of 100 bytes fills 0xC000 to 0xC061, with its
    // counters from 0xC05A.
    const std::size_t counts = 0xC000 + image.size() - 2 - FRAMES;
    for (std::size_t frame = 0; frame < FRAMES; ++frame) {
        // Exactly 1 rules out both failures: a flag that survives the acknowledge would re-enter
        // the handler and count higher, and an interrupt that stops coming would leave a 0.
        EXPECT_EQ(machine->board.ram[counts + frame], 1) << "frame " << frame;
    }
}

}  // namespace
}  // namespace tovrel::c64::cpu

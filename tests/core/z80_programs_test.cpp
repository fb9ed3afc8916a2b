// Whole Z80 programs assembled from tests/fixtures, run to their final HALT on
// the flat bus: results in memory and the T-state totals worked out in each
// program's comments.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "core/z80/z80.hpp"
#include "tests/core/z80_bus.hpp"

namespace tovrel::z80 {
namespace {

using test::Rig;

// Reads four packed BCD bytes, most significant pair first, so each step shifts the total up two
// decimal digits: bytes 87 65 43 21 (hex) give 87654321. Nibbles above 9 are not rejected, and
// address + k does not wrap at 0xFFFF.
std::uint32_t bcd_value(const Rig& rig, std::uint16_t address) {
    std::uint32_t value = 0;
    for (unsigned k = 0; k < 4; ++k) {
        const std::uint8_t byte = rig.memory.bytes[address + k];
        value = value * 100 + (byte >> 4) * 10 + (byte & 15);
    }
    return value;
}

// One row per program; check sees the memory and registers as the run left them.
struct ProgramCase {
    const char* fixture;
    std::uint64_t t_states;
    std::uint32_t interrupts;
    std::function<void(const Rig&)> check;
};

TEST(Z80Programs, RunToCompletion) {
    const ProgramCase cases[] = {
        {"z80_multiply.bin", 3553, 0,
         [](const Rig& rig) {
             // 1234 * 567 is 699678, of which the low 16 bits, 0xAD1E, are expected.
             EXPECT_EQ(rig.memory.word_at(0x9000), (1234u * 567u) & 0xFFFF);
             // The product is 0xFFFE0001, so the word must be 1; the u suffix keeps it from
             // overflowing int.
             EXPECT_EQ(rig.memory.word_at(0x9002), (0xFFFFu * 0xFFFFu) & 0xFFFF);
             EXPECT_EQ(rig.memory.word_at(0x9004), 0u);
             EXPECT_EQ(rig.cpu.sp, 0);
         }},
        {"z80_bcd.bin", 529, 0,
         [](const Rig& rig) {
             // The sum is 117530864: eight digits, 17530864, at 0x8100 and the carry digit 1 at
             // 0x8108.
             const std::uint32_t sum = 87654321u + 29876543u;
             EXPECT_EQ(bcd_value(rig, 0x8100), sum % 100000000u);
             EXPECT_EQ(rig.memory.bytes[0x8108], sum / 100000000u);
             // 12345678 - 29876543 goes below zero, so the digits wrap modulo 100000000 to
             // 82469135.
             EXPECT_EQ(bcd_value(rig, 0x8109), 100000000u + 12345678u - 29876543u);
             EXPECT_EQ(rig.memory.bytes[0x8111], 0xFF);  // borrowed
         }},
        {"z80_blocks.bin", 832, 0,
         [](const Rig& rig) {
             const std::string message = "Hello, World";
             const std::string moved(reinterpret_cast<const char*>(&rig.memory.bytes[0x9001]),
                                     message.size());
             EXPECT_EQ(moved, message);
             EXPECT_EQ(rig.memory.bytes[0x9000], 'H');
             const std::uint8_t flags = rig.memory.bytes[0x9100];
             // Compares the whole byte, so S, H, Y and X must be clear.
             EXPECT_EQ(flags, flag::Z | flag::PV | flag::N | flag::C);
             // W has index 7, giving 0x9007 here and 12 - 7 - 1 = 4 in the next word.
             EXPECT_EQ(rig.memory.word_at(0x9101), 0x9000 + message.find('W'));
             EXPECT_EQ(rig.memory.word_at(0x9103), message.size() - message.find('W') - 1);
         }},
        {"z80_im2.bin", 417, 3,  // each IM 2 interrupt 19 T-states
         [](const Rig& rig) {
             EXPECT_EQ(rig.memory.bytes[0x9200], 3);
             EXPECT_EQ(rig.cpu.sp, 0);
             EXPECT_EQ(rig.cpu.im, 2);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto program = test::read_fixture(c.fixture);
        ASSERT_FALSE(program.empty());
        // A fresh rig for each program keeps memory, registers and counts from carrying over.
        Rig rig;
        rig.place(0x8000, program);
        const test::RunResult result = test::run_program(rig);
        // Stops the whole test here, since totals from an unfinished run would mean nothing.
        ASSERT_TRUE(result.finished);
        EXPECT_EQ(result.t_states, c.t_states);
        EXPECT_EQ(result.interrupts, c.interrupts);
        EXPECT_TRUE(rig.cpu.halted);
        c.check(rig);
    }
}

}  // namespace
}  // namespace tovrel::z80

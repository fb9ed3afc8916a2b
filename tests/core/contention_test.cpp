// Contended memory and I/O: the ULA's delays, and how long instructions take
// when they meet them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/spectrum/machine.hpp"
#include "core/spectrum/ula.hpp"
#include "tests/core/spectrum_clocked.hpp"

namespace tovrel::spectrum {
namespace {

// The delay repeats every 8 T-states as 6, 5, 4, 3, 2, 1, 0, 0, but only during the first 128
// T-states of each of the 192 paper lines. So 14340 is 5 into a group and waits 1, while 14335 +
// 127 is 7 into its group and waits 0.
TEST(Contention, TheUlasPattern) {
    const struct {
        bool model_128;
        std::uint32_t tstate, delay;
    } cases[] = {
        {false, 14334, 0},
        {false, 14335, 6},
        {false, 14336, 5},
        {false, 14340, 1},
        {false, 14341, 0},
        {false, 14342, 0},
        {false, 14343, 6},
        {false, 14335 + 127, 0},
        {false, 14335 + 120, 6},  // the line's last group
        {false, 14335 + 128, 0},  // the right border
        {false, 14335 + 224, 6},  // the next line
        {false, 14335 + 191 * 224 + 3, 3},
        {false, 14335 + 192 * 224, 0},  // below the paper
        {true, 14335, 0},
        {true, 14361, 6},
        {true, 14361 + 228 + 1, 5},
    };
    // The two models differ in where the pattern starts, 14335 or 14361, and in the length of a
    // line, 224 or 228 T-states. The same T-state can therefore be contended on one and free on
    // the other.
    for (const auto& c : cases) {
        const ula::Timing& timing = c.model_128 ? ula::TIMING_128K : ula::TIMING_48K;
        EXPECT_EQ(ula::contention(timing, c.tstate), c.delay)
            << "128K " << c.model_128 << " at " << c.tstate;
    }
}

// One instruction started at a T-state: the T-states it takes, contention
// included.
TEST(Contention, InstructionLengths) {
    // Each bus access waits according to the T-state it begins at, delays so far included. LD
    // A,(0x6000) spends 10 T-states fetching from free memory, so its read starts 2 into a group,
    // waits 4 and ends at 13 + 4 = 17.
    const struct {
        const char* what;
        bool model_128;
        std::uint16_t at;  // where the instruction is
        std::vector<std::uint8_t> bytes;
        std::uint32_t start;
        std::uint32_t length;
        // These defaults matter: IN and OUT put A on the high half of the port address. With A =
        // 0x40 port 0xFF is contended at all four T-states of the access, which begins 7 into a
        // group: delays 0, 6, 0, 6 on top of 11 give 23.
        std::uint8_t a = 0, i = 0, bank = 0;
        bool halted = false;
    } cases[] = {
        {"NOP at 0x6000, first contended T-state", false, 0x6000, {0x00}, 14335, 10},
        {"NOP at 0x6000, delay 1", false, 0x6000, {0x00}, 14340, 5},
        {"NOP at 0x6000, no delay", false, 0x6000, {0x00}, 14341, 4},
        {"NOP at 0x6000, before the paper", false, 0x6000, {0x00}, 14334, 4},
        {"NOP at 0x6000, the right border", false, 0x6000, {0x00}, 14335 + 128, 4},
        {"NOP at 0x8000", false, 0x8000, {0x00}, 14335, 4},
        {"LD A,(0x6000) from 0x8000", false, 0x8000, {0x3A, 0x00, 0x60}, 14335, 17},
        {"INC BC with I = 0x40", false, 0x8000, {0x03}, 14335, 8, 0, 0x40},
        {"INC BC with I = 0x00", false, 0x8000, {0x03}, 14335, 6},
        {"OUT (0xFE),A", false, 0x8000, {0xD3, 0xFE}, 14335, 17},
        {"OUT (0xFF),A", false, 0x8000, {0xD3, 0xFF}, 14335, 11},
        {"IN A,(0xFF), A = 0x40", false, 0x8000, {0xDB, 0xFF}, 14335, 23, 0x40},
        {"IN A,(0xFE), A = 0x40", false, 0x8000, {0xDB, 0xFE}, 14335, 17, 0x40},
        {"HALT at 0x6000", false, 0x6000, {0x76}, 14335, 10, 0, 0, 0, true},
        {"128K: NOP at 0x6000", true, 0x6000, {0x00}, 14361, 10},
        {"128K: NOP at 0x6000 at the 48K's T-state", true, 0x6000, {0x00}, 14335, 4},
        {"128K: NOP at 0xC000, bank 1", true, 0xC000, {0x00}, 14361, 10, 0, 0, 1},
        {"128K: NOP at 0xC000, bank 7", true, 0xC000, {0x00}, 14361, 10, 0, 0, 7},
        {"128K: NOP at 0xC000, bank 2", true, 0xC000, {0x00}, 14361, 4, 0, 0, 2},
    };
    for (const auto& c : cases) {
        machine::Machine m = test::clocked_with({}, c.model_128);
        // The bank goes in before the bytes, because a write to 0xC000 lands in whichever bank is
        // paged there.
        m.memory.bank = c.bank;
        for (std::size_t k = 0; k < c.bytes.size(); ++k) {
            m.memory.write(static_cast<std::uint16_t>(c.at + k), c.bytes[k]);
        }
        m.cpu.pc = c.at;
        m.cpu.a = c.a;
        m.cpu.i = c.i;
        m.cpu.halted = c.halted;
        m.tstate = c.start;
        const auto t = m.clocked(false);
        // A failed step has no length to read, so the test stops here before `t` is dereferenced.
        ASSERT_TRUE(t) << c.what;
        EXPECT_EQ(*t, c.length) << c.what;
    }
}

}  // namespace
}  // namespace tovrel::spectrum

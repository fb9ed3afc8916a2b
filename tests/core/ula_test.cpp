// The floating bus: the byte the ULA fetches at a T-state, read through a
// port no device answers.
#include "core/spectrum/ula.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "core/spectrum/machine.hpp"
#include "tests/core/spectrum_clocked.hpp"

namespace tovrel::spectrum::ula {
namespace {

// A clocked machine (paged layout, ROM of 0xFF; the 128K timing with
// `model_128`) with a program at 0x8000 and a few screen bytes: line 0's
// bitmap 0x11 and 0x33 in columns 0 and 1 with attributes 0x22 and 0x44,
// line 8's bitmap 0x55 in column 4.
machine::Machine screen_machine(bool model_128, const std::vector<std::uint8_t>& program) {
    machine::Machine m = test::clocked_with(program, model_128);
    const std::pair<std::uint16_t, std::uint8_t> bytes[] = {
        {0x4000, 0x11},
        {0x5800, 0x22},
        {0x4001, 0x33},
        {0x5801, 0x44},
        {static_cast<std::uint16_t>(0x4000 + memory::bitmap_row(8) + 4), 0x55}};
    for (const auto& [address, value] : bytes) {
        m.memory.write(address, value);
    }
    return m;
}

TEST(Ula, FloatingBusFollowsTheFetches) {
    const machine::Machine m = screen_machine(false, {});
    const struct {
        std::uint32_t first, line, tstate;
        std::uint8_t expected;
    } cases[] = {
        {14338, 224, 14337, 0xFF},                 // before the paper
        {14338, 224, 14338, 0x11},                 // bitmap, column 0
        {14338, 224, 14339, 0x22},                 // its attribute
        {14338, 224, 14340, 0x33},                 // bitmap, column 1
        {14338, 224, 14341, 0x44},                 // its attribute
        {14338, 224, 14342, 0xFF},                 // the group's idle T-states
        {14338, 224, 14345, 0xFF},                 //
        {14338, 224, 14338 + 8 * 224 + 16, 0x55},  // line 8, column 4
        {14338, 224, 14338 + 128, 0xFF},           // the line's border
        {14338, 224, 14338 + 192 * 224, 0xFF},     // below the paper
        {14364, 228, 14364 + 8 * 228 + 16, 0x55},  // the 128K's timing
        {14364, 228, 14338 + 8 * 224 + 16, 0xFF},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(floating_bus(m.memory, c.first, c.line, c.tstate), c.expected) << c.tstate;
    }
}

// DI, NOPs, LD B,0 (7 T-states) to move by 3, then IN A,(0xFF) stored at
// 0x9000: port 0x00FF, or with LD A,0x40 (7 more) port 0x40FF, whose high
// byte is contended memory. The IN starts at 4 + 4 x NOPs + 7 x LDs; the
// value is latched at the start of its I/O cycle's last T-state, after that
// T-state's contention: 10 T-states after the start without contention.
TEST(Ula, InFromAnUnattachedPortReadsTheFetchedByte) {
    const struct {
        std::size_t nops, lds;
        bool contended;
        std::uint8_t expected;
    } cases[] = {
        {3580, 1, false, 0x44},  // T 14341: line 0's attribute, column 1
        {3578, 2, false, 0x33},  // T 14340: its bitmap byte
        {3581, 1, false, 0xFF},  // T 14345: no fetch
        {4033, 0, false, 0x55},  // T 16146: line 8, column 4
        {3612, 1, false, 0xFF},  // T 14469: the line's right border
        // The I/O cycle from T 14332: its first three T-states before the
        // paper, the last one held 6 T-states at 14335: latched at 14341,
        // the attribute of column 1 (in the cycle's third T-state it would
        // be 14334, before the paper).
        {3575, 2, true, 0x44},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> program{0xF3};
        program.insert(program.end(), c.nops, 0x00);
        for (std::size_t i = 0; i < c.lds; ++i) {
            program.insert(program.end(), {0x06, 0x00});
        }
        if (c.contended) {
            program.insert(program.end(), {0x3E, 0x40});
        }
        program.insert(program.end(), {0xDB, 0xFF, 0x32, 0x00, 0x90, 0x18, 0xFE});
        machine::Machine m = screen_machine(false, program);
        ASSERT_TRUE(m.run_cpu_frame());
        EXPECT_EQ(m.memory.read(0x9000), c.expected) << c.nops << " NOPs";
    }
    // Port 0xFE is the ULA's own: the keyboard, not the bus.
    machine::Machine m = screen_machine(false, {0xF3, 0xDB, 0xFE, 0x32, 0x00, 0x90, 0x18, 0xFE});
    ASSERT_TRUE(m.run_cpu_frame());
    EXPECT_EQ(m.memory.read(0x9000) & 0x1F, 0x1F);
}

}  // namespace
}  // namespace tovrel::spectrum::ula

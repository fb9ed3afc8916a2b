// The machine interface's debugger calls against the machines' own: one
// instruction stepped through the interface leaves a machine exactly as its
// own step does, and memory and registers read and written through it are
// the machine's.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/session.hpp"
#include "tests/core/c64_flat_ram.hpp"
#include "tests/core/spectrum_screen.hpp"

namespace tovrel::session {
namespace {

Session booted_spectrum() {
    Session session = Session::create(false);
    EXPECT_TRUE(session.load_rom(testing_screen::read_file(TOVREL_OPENSE_ROM), false));
    for (int i = 0; i < 60; ++i) {
        EXPECT_TRUE(session.on_display_tick());
    }
    return session;
}

Session booted_c64() {
    Session session = Session::create(false);
    EXPECT_TRUE(session.load_c64_roms(test::fixture("kernal.bin"), test::fixture("basic.bin"),
                                      test::fixture("chargen.bin")));
    for (int i = 0; i < 60; ++i) {
        EXPECT_TRUE(session.on_display_tick());
    }
    return session;
}

struct Case {
    const char* name;
    std::function<Session()> boot;
    // The machine's own step, and its program counter.
    std::function<std::expected<std::uint32_t, CoreError>(Session&)> own_step;
    std::function<std::uint16_t(const Session&)> pc;
    std::vector<std::string_view> registers;  // the names, in order
    std::uint16_t ram;                        // an address of plain RAM
};

const Case CASES[] = {
    {"Spectrum", booted_spectrum, [](Session& s) { return s.spectrum()->clocked(false); },
     [](const Session& s) { return s.spectrum()->cpu.pc; },
     {"PC", "SP", "A",  "F",  "B",  "C",  "D",  "E",  "H", "L",  "IX",   "IY",  "A'",
      "F'", "B'", "C'", "D'", "E'", "H'", "L'", "I", "R", "IM", "IFF1", "IFF2"},
     0x8000},
    {"C64", booted_c64, [](Session& s) { return s.c64()->step(); },
     [](const Session& s) { return s.c64()->cpu.pc; },
     {"PC", "A", "X", "Y", "SP", "P"},
     0x4000},
};

TEST(MachineInterface, StepsAsTheMachineSteps) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Session through = c.boot();
        Session own = through;
        for (int i = 0; i < 2000; ++i) {
            auto stepped = through.machine().step();
            auto expected = c.own_step(own);
            ASSERT_TRUE(stepped && expected);
            ASSERT_EQ(*stepped, *expected) << i;
            ASSERT_EQ(c.pc(through), c.pc(own)) << i;
        }
        EXPECT_EQ(through.machine().registers(), own.machine().registers());
        EXPECT_EQ(through.machine().cycles(), own.machine().cycles());
        // The registers list is the processor's, named and sized.
        const auto registers = through.machine().registers();
        ASSERT_EQ(registers.size(), c.registers.size());
        for (std::size_t i = 0; i < registers.size(); ++i) {
            EXPECT_EQ(registers[i].name, c.registers[i]);
        }
        EXPECT_EQ(registers[0].bits, 16);
        EXPECT_EQ(registers[0].value, c.pc(through));
    }
}

TEST(MachineInterface, MemoryAndRegistersAreTheMachines) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        Session session = c.boot();
        machine::Machine& running = session.machine();
        running.write(c.ram, 0xA5);
        EXPECT_EQ(running.read(c.ram), 0xA5);
        EXPECT_EQ(running.peek(c.ram), 0xA5);
        if (const auto* spectrum = session.spectrum()) {
            EXPECT_EQ(spectrum->memory.read(c.ram), 0xA5);
            EXPECT_EQ(running.peek(0x0000), spectrum->memory.read(0x0000));  // the ROM
        } else {
            EXPECT_EQ(session.c64()->map.ram[c.ram], 0xA5);
            EXPECT_EQ(running.peek(0xD012), 0xFF);  // the I/O area is not touched by a peek
        }
        // A register set is cut to its width; an unknown name is refused.
        EXPECT_TRUE(running.set_register("PC", 0x1234));
        EXPECT_EQ(c.pc(session), 0x1234);
        EXPECT_TRUE(running.set_register("A", 0x1FF));
        const auto registers = running.registers();
        const auto a = std::ranges::find(registers, std::string_view("A"), &machine::Register::name);
        ASSERT_NE(a, registers.end());
        EXPECT_EQ(a->value, 0xFFu);
        EXPECT_FALSE(running.set_register("Q", 1));
    }
}

}  // namespace
}  // namespace tovrel::session

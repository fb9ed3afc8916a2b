#include "core/spectrum/machine.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/spectrum/program.hpp"

namespace tovrel::spectrum::machine {
namespace {

// A clocked machine (paged layout, ROM of 0xFF) with a program at 0x8000.
Machine clocked_with(std::vector<std::uint8_t> program) {
    Machine machine;
    machine.memory.paged = true;
    machine.has_rom = true;
    for (std::size_t i = 0; i < program.size(); ++i) {
        machine.memory.write(static_cast<std::uint16_t>(0x8000 + i), program[i]);
    }
    machine.cpu.pc = 0x8000;
    machine.cpu.sp = 0xFF00;
    return machine;
}

TEST(Machine, StartProgramFrames) {
    Machine machine = Machine::create();
    EXPECT_EQ(machine.cpu.pc, spectrum::program::START);
    const std::uint8_t inks[] = {1, 2, 3, 4, 5, 6, 7, 0, 1};
    for (std::uint8_t ink : inks) {
        auto frame = machine.frame();
        ASSERT_TRUE(frame) << to_string(frame.error());
        EXPECT_EQ(machine.memory.read(0x5800), ink);
        for (unsigned line = 0; line < 224; ++line) {
            EXPECT_EQ(frame->index[line * 288], 1) << line;  // blue border
        }
        EXPECT_EQ(frame->index[16 * 288 + 16], ink);          // top pixel row is set: ink shows
        EXPECT_EQ(frame->index[(16 + 8) * 288 + 16 + 8], 8);  // bright black paper elsewhere
        EXPECT_TRUE(machine.samples.empty());
    }
}

TEST(Machine, ProgramModeWithoutHaltHitsTheStepLimit) {
    Machine machine = Machine::create();
    machine.memory.write(0x8000, 0x18);  // JR $
    machine.memory.write(0x8001, 0xFE);
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_EQ(machine.frame().error(), CoreError::step_limit());
    }
}

TEST(Machine, ClockedFramesWithoutInterrupts) {
    Machine machine = clocked_with({0xF3, 0x18, 0xFE});  // DI; JR $
    machine.ports.speaker = 1;
    ASSERT_TRUE(machine.run_cpu_frame());
    EXPECT_EQ(machine.samples.size(), 960u);
    for (float sample : machine.samples) {
        ASSERT_FLOAT_EQ(sample, 0.2f);
    }
    machine.muted = true;
    ASSERT_TRUE(machine.run_cpu_frame());
    EXPECT_TRUE(machine.samples.empty());
    EXPECT_EQ(machine.sample_phase, 0u);
}

TEST(Machine, TheAyGetsHalfTheCpuClockAcrossOddSlots) {
    // Every address holds LD A,(HL) (7 T-states). The envelope's slowest period
    // (65535 x 16 ticks) counts the ticks: steps x period + counter.
    constexpr std::uint64_t period = 65535u * 16u;
    for (const bool muted : {false, true}) {
        Machine machine = clocked_with({});
        std::fill(machine.memory.rom.begin(), machine.memory.rom.end(), 0x7E);
        std::fill(machine.memory.ram128.begin(), machine.memory.ram128.end(), 0x7E);
        machine.cpu.pc = 0;
        machine.ports.ay.write_register(11, 0xFF);
        machine.ports.ay.write_register(12, 0xFF);
        machine.ports.ay.write_register(13, 0x08);  // repeating sawtooth: never holds
        machine.muted = muted;
        for (int frame = 0; frame < 50; ++frame) {
            ASSERT_TRUE(machine.run_cpu_frame());
        }
        const std::uint64_t ticks =
            machine.ports.ay.envelope_step * period + machine.ports.ay.envelope_counter;
        EXPECT_NEAR(static_cast<double>(ticks), 1747200.0, 1.0) << "muted " << muted;
    }
}

TEST(Machine, HaltWaitsForTheNextFramesInterrupt) {
    // EI; HALT; LD A,0x55; LD (0x9000),A; JR $ — IM 1 jumps to 0x0038 in a ROM we fill with
    // EI; RET.
    Machine machine = clocked_with({0xFB, 0x76, 0x3E, 0x55, 0x32, 0x00, 0x90, 0x18, 0xFE});
    machine.memory.rom[0x38] = 0xFB;
    machine.memory.rom[0x39] = 0xC9;
    machine.cpu.im = 1;
    ASSERT_TRUE(machine.run_cpu_frame());
    EXPECT_TRUE(machine.cpu.halted);
    EXPECT_EQ(machine.memory.read(0x9000), 0);
    ASSERT_TRUE(machine.run_cpu_frame());
    EXPECT_EQ(machine.memory.read(0x9000), 0x55);
}

TEST(Machine, EiAsTheLastInstructionOfAFrame) {
    // 17471 NOPs (4 T each) then EI ends the frame at 69888 exactly. The next frame's
    // interrupt waits for the instruction after the EI; more EIs keep it waiting.
    // It is taken when that instruction (JR $, 12 T) ends by T-state 32, the end of
    // the signal: after 5 more EIs, not after 6.
    const struct {
        int more_eis;
        bool entered;
    } cases[] = {{0, true}, {5, true}, {6, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.more_eis);
        std::vector<std::uint8_t> program(17471, 0x00);
        program.insert(program.end(), 1 + c.more_eis, 0xFB);
        program.insert(program.end(), {0x18, 0xFE});
        Machine machine = clocked_with(program);
        machine.memory.rom[0x38] = 0xC9;
        machine.cpu.im = 1;
        ASSERT_TRUE(machine.run_cpu_frame());
        EXPECT_TRUE(machine.cpu.iff1);
        EXPECT_TRUE(machine.cpu.ei_pending);
        EXPECT_EQ(machine.cpu.pc, 0x8000 + 17472);
        const std::uint16_t sp = machine.cpu.sp;
        machine.memory.rom[0x38] = 0x76;  // HALT in the handler shows it was entered
        ASSERT_TRUE(machine.run_cpu_frame());
        EXPECT_EQ(machine.cpu.sp, c.entered ? sp - 2 : sp);
        EXPECT_EQ(machine.cpu.halted, c.entered);
    }
}

TEST(Machine, BorderLinesTakeTheColourAtTheEndOfEachSlot) {
    // DI (4), LD A,2 (7), INC HL (6), 4993 NOPs: the OUT (11) runs 19989…20000.
    std::vector<std::uint8_t> program = {0xF3, 0x3E, 0x02, 0x23};
    program.insert(program.end(), 4993, 0x00);
    program.insert(program.end(), {0xD3, 0xFE, 0x18, 0xFE});
    Machine machine = clocked_with(program);
    auto frame = machine.frame();
    ASSERT_TRUE(frame);
    for (unsigned line = 0; line < 224; ++line) {
        EXPECT_EQ(machine.border_lines[line], line < 42 ? 0 : 2) << line;
    }
    EXPECT_EQ(frame->index[41 * 288], 0);
    EXPECT_EQ(frame->index[42 * 288], 2);
}

TEST(Machine, ResetKeepsRamAndEjectsAStartedTape) {
    Machine machine = clocked_with({0x18, 0xFE});
    machine.memory.bank = 3;
    machine.ports.border = 4;
    machine.tape = spectrum::tape::Playback{};
    machine.tape->edges.assign(3, spectrum::tape::Edge{100, 1, false});
    machine.tape->index = 1;
    machine.tape_motor = true;
    machine.loading_sound = true;
    machine.reset();
    EXPECT_EQ(machine.cpu, z80::Z80{});
    EXPECT_EQ(machine.memory.read(0x8000), 0x18);
    EXPECT_EQ(machine.memory.bank, 0);
    EXPECT_EQ(machine.ports.border, 0);
    EXPECT_FALSE(machine.tape);
    EXPECT_FALSE(machine.tape_motor);
    EXPECT_TRUE(machine.loading_sound);

    Machine program_mode = Machine::create();
    program_mode.loading_sound = true;
    program_mode.memory.write(0x9000, 1);
    program_mode.reset();
    EXPECT_FALSE(program_mode.loading_sound);
    EXPECT_EQ(program_mode.memory.read(0x9000), 0);
    EXPECT_EQ(program_mode.cpu.pc, spectrum::program::START);
}

}  // namespace
}  // namespace tovrel::spectrum::machine

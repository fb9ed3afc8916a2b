#include "core/spectrum/machine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/session.hpp"
#include "core/spectrum/program.hpp"
#include "core/state.hpp"
#include "tests/core/c64_flat_ram.hpp"
#include "tests/core/spectrum_clocked.hpp"
#include "tests/core/spectrum_keys.hpp"
#include "tests/core/spectrum_screen.hpp"

namespace tovrel::spectrum::machine {
namespace {

using test::clocked_with;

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
    const std::uint32_t phase = machine.sample_phase;
    machine.muted = true;
    ASSERT_TRUE(machine.run_cpu_frame());
    EXPECT_TRUE(machine.samples.empty());
    EXPECT_EQ(machine.sample_phase, phase);
}

// NOPs from 0x8000 (memory the ULA leaves alone) and an IM 1 handler of EI; RET (27 T-states with
// the interrupt's 13): frame 1 runs NOPs until its T-states reach the model's frame, the last one's
// overshoot (3) starts frame 2.
TEST(Machine, FramesToTheTState) {
    const struct {
        bool model_128;
        bool interrupts;
        std::uint32_t first, second;  // NOPs run in frames 1 and 2
    } cases[] = {
        {false, false, 69888 / 4, 69888 / 4},
        {false, true, 17466, 17465},  // 27 + 4 x 17466 = 69891; 3 + 27 + 4 x 17465 = 69890
        {true, false, 70908 / 4, 70908 / 4},
        {true, true, 17721, 17720},  // 27 + 4 x 17721 = 70911; 3 + 27 + 4 x 17720 = 70910
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "128K " << c.model_128 << " interrupts " << c.interrupts);
        Machine machine = clocked_with({}, c.model_128);
        for (std::uint32_t at = 0x8000; at <= 0xFFFF; ++at) {
            machine.memory.write(static_cast<std::uint16_t>(at), 0x00);
        }
        machine.memory.rom[0x38] = 0xFB;
        machine.memory.rom[0x39] = 0xC9;
        machine.cpu.im = 1;
        machine.cpu.iff1 = c.interrupts;
        ASSERT_TRUE(machine.run_cpu_frame());
        EXPECT_EQ(machine.cpu.pc, 0x8000 + c.first);
        machine.cpu.pc = 0x8000;  // the second frame's NOPs from the start again
        ASSERT_TRUE(machine.run_cpu_frame());
        EXPECT_EQ(machine.cpu.pc, 0x8000 + c.second);
    }
}

TEST(Machine, TheAyGetsHalfTheCpuClockAcrossOddSlots) {
    // Every address holds LD A,(HL) (7 T-states). The envelope's slowest period
    // (65535 x 16 ticks) counts the ticks: steps x period + counter. A second
    // is 50 frames: 1747200 ticks on the 48K, 1772700 on the 128K (1.7727 MHz),
    // and half the last instruction's overshoot.
    constexpr std::uint64_t period = 65535u * 16u;
    const struct {
        bool model_128;
        bool muted;
        double ticks;
    } cases[] = {{false, false, 1747200.0}, {false, true, 1747200.0}, {true, false, 1772700.0}};
    for (const auto& c : cases) {
        const bool muted = c.muted;
        Machine machine = clocked_with({}, c.model_128);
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
        EXPECT_NEAR(static_cast<double>(ticks), c.ticks + machine.tstate / 2.0, 1.0)
            << "128K " << c.model_128 << " muted " << muted;
    }
}

// A flashing cell (ink 2, paper 1) shows ink and paper swapped from the 16th
// frame to the 31st, then as it is again: the ULA's 32-frame flash cycle.
TEST(Machine, FlashTurnsEvery16Frames) {
    Machine machine = clocked_with({0xF3, 0x18, 0xFE});  // DI; JR $
    machine.memory.write(0x4000, 0x80);                  // the cell's first pixel set
    machine.memory.write(0x5800, 0x8A);                  // FLASH, paper 1, ink 2
    for (int frame = 1; frame <= 40; ++frame) {
        auto picture = machine.frame();
        ASSERT_TRUE(picture);
        const bool swapped = ((frame & 31) >> 4) != 0;
        EXPECT_EQ(picture->index[16 * 288 + 16], swapped ? 1 : 2) << frame;
        EXPECT_EQ(picture->index[16 * 288 + 17], swapped ? 2 : 1) << frame;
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
    // NOPs (4 T each) then EI end the frame exactly: 17471 and EI make 69888 on
    // the 48K, 17726 and EI 70908 on the 128K. The next frame's interrupt waits
    // for the instruction after the EI; more EIs keep it waiting. It is taken when
    // that instruction (JR $, 12 T) starts its last T-state while the signal
    // lasts: 32 T-states on the 48K (after 5 more EIs, not after 6), 36 on the
    // 128K (after 6, not after 7).
    const struct {
        bool model_128;
        std::size_t nops;
        int more_eis;
        bool entered;
    } cases[] = {{false, 17471, 0, true}, {false, 17471, 5, true}, {false, 17471, 6, false},
                 {true, 17726, 0, true},  {true, 17726, 6, true},  {true, 17726, 7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "128K " << c.model_128 << " more EIs " << c.more_eis);
        std::vector<std::uint8_t> program(c.nops, 0x00);
        program.insert(program.end(), 1 + c.more_eis, 0xFB);
        program.insert(program.end(), {0x18, 0xFE});
        Machine machine = clocked_with(program, c.model_128);
        machine.memory.rom[0x38] = 0xC9;
        machine.cpu.im = 1;
        ASSERT_TRUE(machine.run_cpu_frame());
        EXPECT_TRUE(machine.cpu.iff1);
        EXPECT_TRUE(machine.cpu.ei_pending);
        EXPECT_EQ(machine.cpu.pc, 0x8000 + c.nops + 1);
        const std::uint16_t sp = machine.cpu.sp;
        machine.memory.rom[0x38] = 0x76;  // HALT in the handler shows it was entered
        ASSERT_TRUE(machine.run_cpu_frame());
        EXPECT_EQ(machine.cpu.sp, c.entered ? sp - 2 : sp);
        EXPECT_EQ(machine.cpu.halted, c.entered);
    }
}

TEST(Machine, BorderChangeShowsOnTheLinesAfterIt) {
    // DI (4), LD A,2 (7), INC HL (6), 4993 NOPs: the OUT (11) runs 19989…20000
    // and writes at 19997, during line 41's paper.
    std::vector<std::uint8_t> program = {0xF3, 0x3E, 0x02, 0x23};
    program.insert(program.end(), 4993, 0x00);
    program.insert(program.end(), {0xD3, 0xFE, 0x18, 0xFE});
    Machine machine = clocked_with(program);
    auto frame = machine.frame();
    ASSERT_TRUE(frame);
    for (unsigned line = 0; line < 224; ++line) {
        EXPECT_EQ(frame->index[line * 288], line < 42 ? 0 : 2) << line;
    }
    EXPECT_EQ(frame->index[41 * 288], 0);
    EXPECT_EQ(frame->index[42 * 288], 2);
}

// Port 0xFE read back after writes to it, by IN A,(n), IN r,(C) and INI, with
// no key held and no tape: bit 6 is the beeper bit just written, or on an
// Issue 2 48K the beeper or the MIC bit; every other bit reads 1.
TEST(Machine, EarReadsBackWhatTheUlaDrives) {
    const std::uint8_t values[] = {0x00, 0x07, 0x08, 0x10, 0x18, 0xEF, 0xF7, 0xFF};
    const struct {
        const char* name;
        bool model_128, issue_2;
        std::uint8_t bits;  // the written bits that drive EAR high
    } models[] = {
        {"48K Issue 3", false, false, 0x10},
        {"48K Issue 2", false, true, 0x18},
        {"128K", true, true, 0x10},  // the 128K has no Issue 2
    };
    for (const auto& model : models) {
        Machine machine = test::clocked_with(test::fixture("ear_feedback.bin"), model.model_128);
        machine.ports.issue_2 = model.issue_2;
        ASSERT_TRUE(machine.run_cpu_frame());
        ASSERT_TRUE(machine.cpu.halted) << model.name;
        for (std::size_t i = 0; i < std::size(values); ++i) {
            const std::uint8_t expected = (values[i] & model.bits) != 0 ? 0xFF : 0xBF;
            for (unsigned form = 0; form < 3; ++form) {
                EXPECT_EQ(machine.memory.read(static_cast<std::uint16_t>(0x9000 + i * 3 + form)),
                          expected)
                    << model.name << ", value " << int{values[i]} << ", form " << form;
            }
        }
    }
}

TEST(Machine, ResetKeepsRamAndRewindsTheTape) {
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
    ASSERT_TRUE(machine.tape);
    EXPECT_EQ(machine.tape->index, 0u);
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

// Frames run in stretches and the same frames run slot by slot through
// clocked() give the same samples and the same state, frame after frame:
// the beeper, the AY, a tape loaded with its sound, a program saved.
TEST(Machine, StretchesGiveWhatSlotsGive) {
    using session::Session;
    const auto opense = [](Session& p) {
        ASSERT_TRUE(p.load_rom(testing_screen::read_file(TOVREL_OPENSE_ROM), false));
        ASSERT_TRUE(testing_keys::run_frames(p, 150));
    };
    // A frame whose samples are not all alike.
    const auto sounds = [](const Machine& m) {
        return std::adjacent_find(m.samples.begin(), m.samples.end(), std::not_equal_to<>()) !=
               m.samples.end();
    };
    const struct {
        const char* name;
        std::function<void(Session&)> setup;
        int frames;
        std::function<bool(const Machine&)> happened;  // in some frame
    } cases[] = {
        {"beeper",
         [&](Session& p) {
             opense(p);
             ASSERT_TRUE(testing_keys::type(p, "beep .2,0: beep .2,12\n"));
         },
         40, sounds},
        {"ay",
         [](Session& p) { ASSERT_TRUE(p.load_rom(test::fixture("paging_music.bin"), true)); },
         150, sounds},
        {"loading sound",
         [&](Session& p) {
             opense(p);
             p.spectrum()->loading_sound = true;
             ASSERT_TRUE(p.load_tape(testing_screen::read_file(TOVREL_FIXTURES "/border.tap")));
             p.scripts.clear();
             ASSERT_TRUE(testing_keys::type(p, "load \"\"\n"));
         },
         700, [](const Machine& m) { return m.tape && !spectrum::tape::playing(m.tape); }},
        {"saving",
         [&](Session& p) {
             opense(p);
             ASSERT_TRUE(testing_keys::type(p, "save \"x\"\n"));
             ASSERT_TRUE(testing_keys::type(p, "\n"));  // the key that starts the tape
         },
         600, [](const Machine& m) { return m.recorder.blocks.size() == 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session stretched = Session::create(false);
        c.setup(stretched);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        Session slotted = stretched;
        Machine& a = *stretched.spectrum();
        Machine& b = *slotted.spectrum();
        bool happened = false;
        for (int frame = 0; frame < c.frames; ++frame) {
            ASSERT_TRUE(a.run_cpu_frame());
            ASSERT_TRUE(b.run_cpu_frame(true));
            ASSERT_EQ(a.samples, b.samples) << frame;
            ASSERT_EQ(state::capture(stretched).bytes, state::capture(slotted).bytes) << frame;
            happened = happened || c.happened(a);
        }
        EXPECT_TRUE(happened);
    }
}

}  // namespace
}  // namespace tovrel::spectrum::machine

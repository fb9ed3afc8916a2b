// Frames ended early: the program's verdict, the cycles running out, an
// address reached; and a frame watched with nothing to watch is the frame.
#include "core/stop.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/c64/machine.hpp"
#include "core/session.hpp"
#include "core/spectrum/machine.hpp"
#include "tests/core/c64_rom_set.hpp"
#include "tests/core/spectrum_clocked.hpp"

namespace tovrel::stop {
namespace {

using Bytes = std::vector<std::uint8_t>;

// At 0xC000: count X through 256 loops, write `verdict` to 0xD7FF, then loop
// for ever at 0xC00A.
Bytes c64_verdict(std::uint8_t verdict) {
    return {0x00, 0xC0,            // load address
            0xA2, 0x00,            // LDX #0
            0xE8, 0xD0,    0xFD,   // INX : BNE *-1
            0xA9, verdict,         // LDA #verdict
            0x8D, 0xFF,    0xD7,   // STA $D7FF
            0x4C, 0x0A,    0xC0};  // JMP $C00A
}

// Runs watched frames until one ends early, at most `frames` of them.
template <class Run>
Ended run_until_ended(Run&& frame, int frames = 200) {
    for (int i = 0; i < frames; ++i) {
        const auto ended = frame();
        EXPECT_TRUE(ended);
        if (!ended || ended->reason != Reason::None) {
            return ended.value_or(Ended{});
        }
    }
    return {};
}

TEST(Stop, C64EndsAtTheVerdictTheCyclesOrTheAddress) {
    struct Case {
        const char* name;
        std::uint8_t verdict;
        bool program;
        std::uint64_t cycles;
        int address;  // -1: none
        Ended want;
        std::uint16_t pc;  // where the CPU stands then
    };
    const Case cases[] = {
        {"pass", 0x00, true, NEVER, -1, {Reason::Program, 0x00}, 0xC00A},
        {"fail", 0xFF, true, NEVER, -1, {Reason::Program, 0xFF}, 0xC00A},
        {"cycles", 0x00, false, 1'000'000, -1, {Reason::Cycles, 0}, 0xC00A},
        {"address", 0x00, true, NEVER, 0xC005, {Reason::Address, 0}, 0xC005},
        // The verdict wins over cycles that run out later.
        {"verdict first", 0x07, true, 1'000'000, -1, {Reason::Program, 0x07}, 0xC00A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto machine = test::boot();
        ASSERT_TRUE(machine->load_prg(c64_verdict(c.verdict)));
        Stop stop;
        stop.program = c.program;
        stop.cycles = c.cycles;
        if (c.address >= 0) {
            stop.add(static_cast<std::uint16_t>(c.address));
        }
        const std::uint64_t started = machine->cycles();
        EXPECT_EQ(run_until_ended([&] { return machine->run_frame(stop); }), c.want);
        EXPECT_EQ(machine->cpu.pc, c.pc);
        if (c.want.reason == Reason::Cycles) {
            // The instruction that reaches the limit is the last: JMP takes 3.
            const std::uint64_t ran = machine->cycles() - started;
            EXPECT_GE(ran, 1'000'000u);
            EXPECT_LT(ran, 1'000'000u + 3);
            EXPECT_EQ(stop.cycles, 0u);
        }
    }

    // Not listened to, the write is the SID mirror's and the run goes on.
    auto machine = test::boot();
    ASSERT_TRUE(machine->load_prg(c64_verdict(0)));
    Stop deaf;
    EXPECT_EQ(run_until_ended([&] { return machine->run_frame(deaf); }, 3), Ended{});
    EXPECT_EQ(machine->cpu.pc, 0xC00A);
}

TEST(Stop, WatchingNothingRunsTheSameFrames) {
    auto plain = test::boot();
    auto watched = test::boot();
    Stop nothing;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(plain->run_frame());
        ASSERT_EQ(watched->run_frame(nothing), Ended{});
    }
    EXPECT_EQ(plain->cycles(), watched->cycles());
    EXPECT_EQ(plain->cycles(),
              plain->map.beam.frames * std::uint64_t{c64::machine::C64_FRAME_CYCLES} +
                  plain->map.beam.line * c64::machine::LINE_CYCLES + plain->map.beam.cycle - 1);
    EXPECT_EQ(plain->map.ram, watched->map.ram);
    EXPECT_EQ(plain->map.pixels, watched->map.pixels);
    EXPECT_EQ(plain->samples, watched->samples);
    EXPECT_EQ(plain->cpu.pc, watched->cpu.pc);

    auto spectrum =
        test::clocked_with({0x3C, 0xD3, 0xFE, 0x18, 0xFB});  // INC A : OUT (0xFE),A : JR
    auto twin = spectrum;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(spectrum.run_cpu_frame());
        ASSERT_EQ(twin.run_cpu_frame(nothing), Ended{});
    }
    EXPECT_EQ(spectrum.tstates(), twin.tstates());
    EXPECT_EQ(spectrum.tstates(), 5 * spectrum::machine::FRAME_TSTATES + spectrum.tstate);
    EXPECT_EQ(spectrum.samples, twin.samples);
    EXPECT_EQ(spectrum.beam.bitmap, twin.beam.bitmap);
    EXPECT_EQ(spectrum.cpu.a, twin.cpu.a);
}

TEST(Stop, SpectrumEndsAtItsPortTheCyclesOrTheAddress) {
    // At 0x8000: LD B,0 : DJNZ * : LD BC,port : LD A,verdict : OUT (C),A : JR *
    const auto program = [](std::uint8_t verdict, std::uint16_t port) {
        return Bytes{0x06,
                     0x00,
                     0x10,
                     0xFE,
                     0x01,
                     static_cast<std::uint8_t>(port),
                     static_cast<std::uint8_t>(port >> 8),
                     0x3E,
                     verdict,
                     0xED,
                     0x79,
                     0x18,
                     0xFE};
    };
    struct Case {
        const char* name;
        std::uint8_t verdict;
        std::uint16_t port;
        bool program;
        std::uint64_t cycles;
        int address;
        Ended want;
        std::uint16_t pc;
    };
    const Case cases[] = {
        {"pass", 0x00, DEBUG_PORT, true, NEVER, -1, {Reason::Program, 0}, 0x800B},
        {"fail", 0x2A, DEBUG_PORT, true, NEVER, -1, {Reason::Program, 0x2A}, 0x800B},
        // Another port with the same low byte is not the debug port.
        {"other port", 0x2A, 0x00FF, true, 200'000, -1, {Reason::Cycles, 0}, 0x800B},
        {"cycles", 0x00, DEBUG_PORT, false, 100'000, -1, {Reason::Cycles, 0}, 0x800B},
        {"address", 0x00, DEBUG_PORT, true, NEVER, 0x8004, {Reason::Address, 0}, 0x8004},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto machine = test::clocked_with(program(c.verdict, c.port));
        Stop stop;
        stop.program = c.program;
        stop.cycles = c.cycles;
        if (c.address >= 0) {
            stop.add(static_cast<std::uint16_t>(c.address));
        }
        EXPECT_EQ(run_until_ended([&] { return machine.run_cpu_frame(stop); }), c.want);
        EXPECT_EQ(machine.cpu.pc, c.pc);
        if (c.want.reason == Reason::Cycles) {
            EXPECT_GE(machine.tstates(), c.cycles);
            EXPECT_LT(machine.tstates(), c.cycles + 13);  // JR takes 12
        }
    }
}

// No model and no joystick interface answers the debug port, and an OUT to it
// changes nothing, whatever the byte.
TEST(Stop, NoMachineAnswersTheDebugPort) {
    using spectrum::io::Joystick;
    for (const bool model_128 : {false, true}) {
        for (const Joystick joystick :
             {Joystick::Kempston, Joystick::Sinclair1, Joystick::Sinclair2, Joystick::Cursor}) {
            SCOPED_TRACE(model_128 ? "128K" : "48K");
            auto machine = test::clocked_with({}, model_128);
            spectrum::io::Ports& ports = machine.ports;
            ports.joystick_type = joystick;
            ports.border = 5;
            ports.ay.latch = 3;
            EXPECT_FALSE(ports.attached(DEBUG_PORT));
            const spectrum::memory::Memory memory = machine.memory;
            for (unsigned value = 0; value < 256; ++value) {
                ports.output(DEBUG_PORT, static_cast<std::uint8_t>(value), machine.memory);
            }
            EXPECT_EQ(ports.border, 5);
            EXPECT_EQ(ports.speaker, 0);
            EXPECT_EQ(ports.mic, 0);
            EXPECT_FALSE(ports.paging_locked);
            EXPECT_EQ(ports.ay.latch, 3);
            EXPECT_EQ(ports.ay.regs, spectrum::io::Ports{}.ay.regs);
            EXPECT_EQ(machine.memory.bank, memory.bank);
            EXPECT_EQ(machine.memory.rom_select, memory.rom_select);
            EXPECT_EQ(machine.memory.screen_bank, memory.screen_bank);
        }
    }
}

// The session ends its tick there, and shows the frame drawn so far.
TEST(Stop, SessionKeepsWhatEndedTheTick) {
    session::Session session = session::Session::create(false);
    ASSERT_TRUE(session.load_c64_roms(test::fixture("kernal.bin"), test::fixture("basic.bin"),
                                        test::fixture("chargen.bin")));
    ASSERT_TRUE(session.start_c64({c64_verdict(0x42), {}, 0}));
    session.stop.emplace();
    session.stop->program = true;
    for (int i = 0; i < 200 && session.ended.reason == Reason::None; ++i) {
        ASSERT_TRUE(session.on_display_tick());
    }
    EXPECT_EQ(session.ended, (Ended{Reason::Program, 0x42}));
    ASSERT_TRUE(session.latest);
    EXPECT_EQ(session.c64()->map.vic_behind.owed, 0u);  // the VIC drew up to the end
}

}  // namespace
}  // namespace tovrel::stop

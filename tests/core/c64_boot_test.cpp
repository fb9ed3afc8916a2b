// Our own KERNAL and BASIC booted through Machine::load_roms: banking,
// interrupts, keyboard scan, PRG start-up, sprite capture and SID samples.
#include <gtest/gtest.h>

#include "core/c64/machine.hpp"
#include "core/c64/sid.hpp"
#include "tests/core/c64_rom_set.hpp"

namespace tovrel::c64::machine {
namespace {

using test::boot;
using test::boot_with;
using test::run_frames;
using test::screen_codes;
using test::screen_line;

TEST(C64Boot, KernalSeesTheBanking) {
    auto m = boot();
    const auto& ram = m->board.ram;
    EXPECT_EQ(std::string(ram.begin() + test::PROBE, ram.begin() + test::PROBE + 6), "TOVBAS");
    EXPECT_EQ(ram[test::PROBE + 6], 0xAA);  // RAM under BASIC
    EXPECT_EQ(ram[test::PROBE + 7], m->board.char_rom[0x00F]);
    EXPECT_NE(ram[test::PROBE + 7], 0);
    EXPECT_EQ(ram[test::PROBE + 8], 0xF5);  // border through I/O, unused bits 1
    EXPECT_EQ(m->board.port, 0x37);
}

TEST(C64Boot, PrintsReadyWithItsColours) {
    auto m = boot();
    EXPECT_EQ(screen_line(*m, 0, 7), screen_codes("READY. "));
    EXPECT_EQ(m->board.colour_ram[0], 14);
    EXPECT_EQ(m->board.vic[0x18], 0x14);
    EXPECT_EQ(m->board.vic[0x11], 0x1B);
}

TEST(C64Boot, RasterAndTimerInterruptsRun) {
    auto m = boot(0);
    run_frames(*m, 60);
    // One raster interrupt per frame (line 250); timer A every 16421 cycles.
    EXPECT_EQ(m->board.ram[test::RASTER_COUNT], 60);
    const int jiffies = m->board.ram[test::JIFFIES];
    EXPECT_GE(jiffies, 60 * 19656 / 16421 - 1);
    EXPECT_LE(jiffies, 60 * 19656 / 16421);
}

// Holds each key for a few frames, releases it for a few.
void type(Machine& m, std::initializer_list<std::pair<int, int>> keys) {
    for (const auto& [row, column] : keys) {
        m.board.keys[8 * row + column] = 1;
        run_frames(m, 3);
        m.board.keys[8 * row + column] = 0;
        run_frames(m, 3);
    }
}

TEST(C64Boot, KeyboardScanTypesIntoBasic) {
    auto m = boot();
    type(*m, {{5, 3}, {1, 4}, {4, 7}, {0, 7}});  // H I SPACE 1
    EXPECT_EQ(screen_line(*m, 1, 5), screen_codes("HI 1 "));
    type(*m, {{1, 0}});  // RETURN: not a command
    EXPECT_EQ(screen_line(*m, 2, 2), screen_codes("? "));
    EXPECT_EQ(screen_line(*m, 3, 6), screen_codes("READY."));
}

TEST(C64Boot, BasicPrgRunsThroughTheKeyboardBuffer) {
    auto m = boot_with("run_basic.bin", 3);
    EXPECT_EQ(screen_line(*m, 1, 3), screen_codes("RUN"));
    EXPECT_EQ(screen_line(*m, 2, 5), screen_codes("HELLO"));
    EXPECT_EQ(screen_line(*m, 3, 6), screen_codes("READY."));
    EXPECT_EQ(m->board.ram[0x0360], 0x5A);
    EXPECT_EQ(m->board.ram[0xC6], 0);
}

TEST(C64Boot, MachineCodePrgStartsAtItsAddress) {
    auto m = boot();
    ASSERT_TRUE(m->load_prg(test::fixture("hires.bin")));
    EXPECT_EQ(m->cpu.pc, 0xC000);
    run_frames(*m, 5);
    EXPECT_EQ(m->board.vic[0x11], 0x3B);
    EXPECT_EQ(m->board.vic[0x18], 0x18);
    EXPECT_EQ(m->board.ram[0x2000], 0x80);
    EXPECT_EQ(m->board.ram[0x0401], 0x25);
}

TEST(C64Boot, GatedVoiceSoundsItsSawtooth) {
    auto m = boot();
    for (float s : m->samples) {
        ASSERT_EQ(s, 0.0f);
    }
    m->samples.clear();
    ASSERT_TRUE(m->load_prg(test::fixture("voice.bin")));
    run_frames(*m, 2);
    const auto& voice = m->board.voices[0];
    EXPECT_EQ(voice.gate, 1);
    EXPECT_EQ(voice.phase, sid::SUSTAIN);
    EXPECT_EQ(voice.level, 255);
    ASSERT_GE(m->samples.size(), 1920u);
    ASSERT_LE(m->samples.size(), 1921u);
    // A sample appended now is the sawtooth of the current accumulator, voice 1 alone.
    const std::size_t count = m->samples.size();
    while (m->samples.size() == count) {
        ASSERT_TRUE(m->step());
    }
    const float saw = static_cast<float>((voice.accumulator >> 12) & 0xFFF);
    EXPECT_FLOAT_EQ(m->samples.back(), (saw / 4095.0f * 2.0f - 1.0f) / 3.0f);
    // Frequency 0x1000 ramps through 4096 cycles: about 200 rising samples,
    // then a drop back.
    int drops = 0;
    for (std::size_t i = 1000; i < m->samples.size(); ++i) {
        drops += m->samples[i] < m->samples[i - 1];
    }
    EXPECT_GE(drops, 3);
    EXPECT_LE(drops, 5);
}

}  // namespace
}  // namespace tovrel::c64::machine

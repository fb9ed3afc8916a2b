#include "core/spectrum/ay.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tovrel::spectrum::ay {
namespace {

// Ticks until tone A first flips, from a fresh chip.
unsigned ticks_to_first_flip(Ay ay) {
    for (unsigned ticks = 1; ticks < 100000; ++ticks) {
        ay.tick(1);
        if (ay.tone_out[0]) {
            return ticks;
        }
    }
    return 0;
}

TEST(Ay, ResetChipIsSilent) {
    const Ay ay;
    EXPECT_EQ(ay.noise_shift, 1u);
    EXPECT_TRUE(ay.envelope_holding);
    EXPECT_EQ(ay.envelope_level(), 0);
    EXPECT_EQ(ay.sample(), 0.0f);
}

TEST(Ay, RegisterMasks) {
    const struct {
        std::uint8_t reg;
        std::uint8_t stored;
    } cases[] = {{0, 0xFF},  {1, 0x0F},  {2, 0xFF},  {3, 0x0F}, {4, 0xFF},  {5, 0x0F},
                 {6, 0x1F},  {7, 0xFF},  {8, 0x1F},  {9, 0x1F}, {10, 0x1F}, {11, 0xFF},
                 {12, 0xFF}, {13, 0x0F}, {14, 0xFF}, {15, 0xFF}};
    for (const auto& c : cases) {
        Ay ay;
        ay.write_register(c.reg, 0xFF);
        EXPECT_EQ(ay.regs[c.reg], c.stored) << int(c.reg);
    }
}

TEST(Ay, TonePeriods) {
    const struct {
        std::uint8_t fine;
        std::uint8_t coarse;
        unsigned half_wave;
    } cases[] = {
        {0, 0, 8}, {1, 0, 8}, {2, 0, 16}, {0x10, 0x01, 8 * 0x110}, {0x00, 0xF1, 8 * 0x100}};
    for (const auto& c : cases) {
        Ay ay;
        ay.write_register(0, c.fine);
        ay.write_register(1, c.coarse);
        EXPECT_EQ(ticks_to_first_flip(ay), c.half_wave) << int(c.fine) << " " << int(c.coarse);
    }
}

TEST(Ay, ToneCountsWholeHalfWavesInOneTick) {
    Ay ay;  // period 1: a half-wave is 8 ticks
    ay.tick(16);
    EXPECT_FALSE(ay.tone_out[0]);
    ay.tick(27);
    EXPECT_TRUE(ay.tone_out[0]);
    EXPECT_EQ(ay.tone_counter[0], 3u);
}

TEST(Ay, NoisePeriodsAndShift) {
    const struct {
        std::uint8_t r6;
        unsigned period;
    } cases[] = {{0x00, 16}, {0x01, 16}, {0x02, 32}, {0x05, 80}, {0xFF, 31 * 16}};
    for (const auto& c : cases) {
        Ay ay;
        ay.write_register(6, c.r6);
        ay.tick(c.period - 1);
        EXPECT_EQ(ay.noise_shift, 1u) << int(c.r6);
        ay.tick(1);
        EXPECT_EQ(ay.noise_shift, 0x10000u) << int(c.r6);  // bit 0 XOR bit 3 enters at bit 16
    }
    Ay ay;
    ay.noise_shift = 0b1001;
    ay.tick(16);
    EXPECT_EQ(ay.noise_shift, 0b100u);  // 1 XOR 1 = 0 enters
}

// Many shifts in one tick call end where as many single shifts do, also for
// a register holding bits above its 17 (set from outside).
TEST(Ay, ManyNoiseShiftsAtOnceMatchOneAtATime) {
    const struct {
        std::uint32_t start;
        unsigned shifts;
    } cases[] = {{1, 13},         {1, 14},         {1, 15},       {0x1ABCD, 29},
                 {0x1ABCD, 1000}, {1, 131071 + 3}, {0x300001, 40}};
    for (const auto& c : cases) {
        Ay at_once;  // noise period 16 ticks
        at_once.noise_shift = c.start;
        Ay one_by_one = at_once;
        at_once.tick(16 * c.shifts);
        for (unsigned i = 0; i < c.shifts; ++i) {
            one_by_one.tick(16);
        }
        EXPECT_EQ(at_once.noise_shift, one_by_one.noise_shift) << c.start << " " << c.shifts;
    }
}

TEST(Ay, VolumeTableIsTheChipsCurve) {
    EXPECT_EQ(VOLUME_TABLE[0], 0.0f);
    EXPECT_EQ(VOLUME_TABLE[1], 0.0137483785f);
    EXPECT_EQ(VOLUME_TABLE[8], 0.169131f);
    EXPECT_EQ(VOLUME_TABLE[14], 0.8481727f);
    EXPECT_EQ(VOLUME_TABLE[15], 1.0f);
    for (std::size_t i = 1; i < VOLUME_TABLE.size(); ++i) {
        EXPECT_LT(VOLUME_TABLE[i - 1], VOLUME_TABLE[i]);
    }
}

TEST(Ay, MixerGatesEachChannel) {
    const struct {
        std::uint8_t mixer;
        bool tone_out;
        std::uint32_t noise_shift;
        float expected;
    } cases[] = {
        {0x3F, false, 0, 1.0f / 3},                             // both disabled: a steady level
        {0x3E, false, 1, 0.0f},                                 // tone enabled and low
        {0x3E, true, 1, 1.0f / 3},                              // tone enabled and high
        {0x37, true, 0, 0.0f},                                  // noise enabled and low
        {0x37, true, 1, 1.0f / 3},  {0x36, true, 1, 1.0f / 3},  // both enabled, both high
        {0x36, false, 1, 0.0f},
    };
    for (const auto& c : cases) {
        Ay ay;
        ay.write_register(7, c.mixer);
        ay.write_register(8, 15);
        ay.tone_out[0] = c.tone_out;
        ay.noise_shift = c.noise_shift;
        EXPECT_FLOAT_EQ(ay.sample(), c.expected) << int(c.mixer);
    }
}

TEST(Ay, ChannelsAddAndDivideByThree) {
    Ay ay;
    ay.write_register(7, 0x3F);
    for (std::uint8_t reg = 8; reg <= 10; ++reg) {
        ay.write_register(reg, 15);
    }
    EXPECT_FLOAT_EQ(ay.sample(), 1.0f);
    ay.write_register(9, 8);
    ay.write_register(10, 0);
    EXPECT_FLOAT_EQ(ay.sample(), (1.0f + VOLUME_TABLE[8]) / 3);
}

// Envelope levels over the first 34 steps of a shape with period 1 (16 ticks
// per step), as hex digits.
std::string envelope_run(std::uint8_t shape) {
    Ay ay;
    ay.write_register(13, shape);
    std::string levels;
    for (int step = 0; step < 34; ++step) {
        levels += "0123456789abcdef"[ay.envelope_level()];
        ay.tick(16);
    }
    return levels;
}

TEST(Ay, EnvelopeShapes) {
    const std::string fall = "fedcba9876543210";
    const std::string rise = "0123456789abcdef";
    const std::string zeros(18, '0');
    const struct {
        std::uint8_t shape;
        std::string levels;
    } cases[] = {
        {0x00, fall + zeros},       {0x03, fall + zeros},
        {0x04, rise + zeros},       {0x07, rise + zeros},
        {0x08, fall + fall + "fe"}, {0x09, fall + zeros},
        {0x0A, fall + rise + "fe"}, {0x0B, fall + std::string(18, 'f')},
        {0x0C, rise + rise + "01"}, {0x0D, rise + std::string(18, 'f')},
        {0x0E, rise + fall + "01"}, {0x0F, rise + zeros},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(envelope_run(c.shape), c.levels) << int(c.shape);
    }
}

TEST(Ay, EnvelopeDrivesChannelInEnvelopeMode) {
    Ay ay;
    ay.write_register(7, 0x3F);
    ay.write_register(8, 0xFF);  // envelope mode
    ay.write_register(11, 2);    // 32 ticks per step
    ay.write_register(13, 0x0D);
    ay.tick(32 * 9 + 31);
    EXPECT_EQ(ay.envelope_level(), 9);
    EXPECT_FLOAT_EQ(ay.sample(), VOLUME_TABLE[9] / 3);
    ay.tick(32 * 100);
    EXPECT_TRUE(ay.envelope_holding);
    EXPECT_FLOAT_EQ(ay.sample(), 1.0f / 3);
}

// The lazy drive gives the eager chip's output at every step and its state
// once settled, through register writes of every kind (a fixed pseudo-random
// stream of writes and small tick counts, short periods so that much happens).
TEST(Ay, RunningLazilyMatchesTickingEveryStep) {
    Ay eager;
    Ay lazy;
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    for (int step = 0; step < 200000; ++step) {
        if (next() % 50 == 0) {
            const auto reg = static_cast<std::uint8_t>(next() % 14);
            // Periods stay short: coarse registers and R12 mostly 0.
            const bool coarse = reg == 1 || reg == 3 || reg == 5 || reg == 12;
            const auto value = static_cast<std::uint8_t>(coarse ? next() % 2 : next() % 256);
            eager.write_register(reg, value);
            lazy.write_register(reg, value);
        }
        ASSERT_EQ(lazy.level, eager.sample()) << step;
        const std::uint32_t ticks = next() % 12;
        eager.tick(ticks);
        lazy.run(ticks);
    }
    lazy.settle();
    EXPECT_EQ(lazy.tone_counter, eager.tone_counter);
    EXPECT_EQ(lazy.tone_out, eager.tone_out);
    EXPECT_EQ(lazy.noise_counter, eager.noise_counter);
    EXPECT_EQ(lazy.noise_shift, eager.noise_shift);
    EXPECT_EQ(lazy.envelope_counter, eager.envelope_counter);
    EXPECT_EQ(lazy.envelope_step, eager.envelope_step);
    EXPECT_EQ(lazy.envelope_holding, eager.envelope_holding);
}

}  // namespace
}  // namespace tovrel::spectrum::ay

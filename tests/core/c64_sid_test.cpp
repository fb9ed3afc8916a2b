#include <gtest/gtest.h>

#include "core/c64/sid.hpp"

namespace tovrel::c64::sid {
namespace {

constexpr std::uint8_t TRIANGLE = 0x10;
constexpr std::uint8_t SAWTOOTH = 0x20;
constexpr std::uint8_t PULSE = 0x40;
constexpr std::uint8_t NOISE = 0x80;

float level_of(std::uint32_t wave, std::uint8_t level) {
    return (static_cast<float>(wave) / 4095.0f * 2.0f - 1.0f) * static_cast<float>(level) / 255.0f;
}

struct WaveCase {
    const char* name;
    std::uint8_t control;
    std::uint32_t accumulator;
    std::uint16_t pulse_width;
    std::uint32_t wave;  // the 12-bit waveform value expected
};

const WaveCase WAVES[] = {
    {"sawtooth", SAWTOOTH, 0x123456, 0, 0x123},
    {"triangle rising", TRIANGLE, 0x123456, 0, 0x246},
    {"triangle falling", TRIANGLE, 0x923456, 0, 0x246 ^ 0xFFF},
    {"triangle and sawtooth", TRIANGLE | SAWTOOTH, 0x123456, 0, 0x246 & 0x123},
    {"pulse width 0 is always high", PULSE, 0x000000, 0, 0xFFF},
    {"pulse below width", PULSE, 0x7FF000, 0x800, 0},
    {"pulse at width", PULSE, 0x800000, 0x800, 0xFFF},
    {"pulse width high nibble only", PULSE, 0x100000, 0xF100, 0xFFF},
    {"noise taps", NOISE, 0, 0, 0xFF0},
    {"sawtooth above 24 bits", SAWTOOTH, 0xFF123456, 0, 0x123},
};

TEST(Sid, Waveforms) {
    for (const WaveCase& c : WAVES) {
        Voices voices = new_voices();
        Registers registers{};
        voices[1].accumulator = c.accumulator;
        voices[1].level = 0xFF;
        voices[1].noise = 0x7FFFFF;
        registers[7 + 2] = static_cast<std::uint8_t>(c.pulse_width);
        registers[7 + 3] = static_cast<std::uint8_t>(c.pulse_width >> 8);
        registers[7 + 4] = c.control;
        EXPECT_FLOAT_EQ(voice_out(voices, registers, 1), level_of(c.wave, 0xFF)) << c.name;
    }
}

TEST(Sid, NoiseTapsPickTheirBits) {
    Voices voices = new_voices();
    Registers registers{};
    registers[4] = NOISE;
    voices[0].level = 0xFF;
    // Bits 22, 16, 11, 4 set: output bits 11, 9, 7, 5.
    voices[0].noise = (1u << 22) | (1u << 16) | (1u << 11) | (1u << 4);
    EXPECT_FLOAT_EQ(voice_out(voices, registers, 0), level_of(0xAA0, 0xFF));
}

TEST(Sid, NoiseShiftsAtTheCpuClockUpTo256Times) {
    Voices voices = new_voices();
    Registers registers{};
    registers[4] = NOISE;
    advance(voices, registers, 1);
    // Bits 22 and 17 of the seed are both set: the new bit 0 is 0.
    EXPECT_EQ(voices[0].noise, 0x7FFFF0u);

    Voices once = new_voices();
    Voices in_steps = new_voices();
    advance(once, registers, 1000);
    for (int i = 0; i < 256; ++i) {
        advance(in_steps, registers, 1);
    }
    EXPECT_EQ(once[0].noise, in_steps[0].noise);
    EXPECT_EQ(once[1].noise, NOISE_SEED);  // voice 1 has no noise selected
}

TEST(Sid, FrequencyZeroHoldsTheAccumulator) {
    Voices voices = new_voices();
    Registers registers{};
    registers[5] = 0x00;  // attack 0
    registers[6] = 0xF0;  // sustain 15
    voices[0].accumulator = 0x400000;
    gate(voices, 4, SAWTOOTH | 1);
    registers[4] = SAWTOOTH | 1;
    advance(voices, registers, 300);
    EXPECT_EQ(voices[0].accumulator, 0x400000u);
    EXPECT_FLOAT_EQ(voice_out(voices, registers, 0), level_of(0x400, 0xFF));
}

TEST(Sid, AccumulatorWrapsAt32Bits) {
    Voices voices = new_voices();
    Registers registers{};
    registers[0] = 0xFF;
    registers[1] = 0xFF;
    voices[0].accumulator = 0xFFFFFFF0;
    advance(voices, registers, 2);
    EXPECT_EQ(voices[0].accumulator, 0xFFFFFFF0u + 2u * 0xFFFFu);
}

TEST(Sid, AttackRateZeroTakes255Cycles) {
    Voices voices = new_voices();
    Registers registers{};
    registers[6] = 0x80;
    gate(voices, 4, 0x01);
    advance(voices, registers, 254);
    EXPECT_EQ(voices[0].level, 254);
    advance(voices, registers, 1);
    EXPECT_EQ(voices[0].level, 255);
    EXPECT_EQ(voices[0].phase, ATTACK);
    advance(voices, registers, 1);
    EXPECT_EQ(voices[0].phase, DECAY);
}

TEST(Sid, DecayStopsAtTheSustainLevel) {
    Voices voices = new_voices();
    Registers registers{};
    registers[5] = 0x00;
    registers[6] = 0xA0;
    gate(voices, 4, 0x01);
    advance(voices, registers, 256 + 255);
    EXPECT_EQ(voices[0].phase, SUSTAIN);
    EXPECT_EQ(voices[0].level, 0xAA);
    advance(voices, registers, 10000);
    EXPECT_EQ(voices[0].level, 0xAA);
}

TEST(Sid, ReleaseAndRegateKeepTheLevel) {
    Voices voices = new_voices();
    Registers registers{};
    registers[7 + 6] = 0x02;  // voice 1: sustain 0, release rate 2 (4 cycles a step)
    voices[1].level = 100;
    voices[1].gate = 1;
    voices[1].phase = SUSTAIN;
    gate(voices, 11, 0x00);
    EXPECT_EQ(voices[1].phase, RELEASE);
    advance(voices, registers, 40);
    EXPECT_EQ(voices[1].level, 90);
    gate(voices, 11, 0x01);
    EXPECT_EQ(voices[1].phase, ATTACK);
    EXPECT_EQ(voices[1].level, 90);
    gate(voices, 11, 0x41);  // same gate bit: nothing changes
    EXPECT_EQ(voices[1].counter, 0u);
    gate(voices, 11, 0x00);
    advance(voices, registers, 4 * 91);
    EXPECT_EQ(voices[1].level, 0);
    EXPECT_EQ(voices[1].phase, IDLE);
}

// The envelope counts per cycle: advancing in one call or cycle by cycle ends
// in the same state, whatever the rates and a gate change on the way.
TEST(Sid, EnvelopeIsTheSameInOneCallOrPerCycle) {
    Registers registers{};
    registers[5] = 0x53;
    registers[6] = 0x79;
    registers[12] = 0x21;
    registers[13] = 0x4E;
    Voices bulk = new_voices();
    Voices single = new_voices();
    for (Voices* v : {&bulk, &single}) {
        gate(*v, 4, 1);
        gate(*v, 11, 1);
    }
    const std::uint32_t lengths[] = {1, 7, 13, 500, 3000, 9999, 40000};
    for (std::uint32_t length : lengths) {
        advance(bulk, registers, length);
        for (std::uint32_t i = 0; i < length; ++i) {
            advance(single, registers, 1);
        }
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(bulk[v].level, single[v].level) << length;
            EXPECT_EQ(bulk[v].phase, single[v].phase) << length;
            EXPECT_EQ(bulk[v].counter, single[v].counter) << length;
        }
        if (length == 3000) {
            for (Voices* v : {&bulk, &single}) {
                gate(*v, 4, 0);
            }
        }
    }
    EXPECT_EQ(bulk[0].phase, IDLE);
    EXPECT_EQ(bulk[1].phase, SUSTAIN);
}

TEST(Sid, SilentVoices) {
    Voices voices = new_voices();
    Registers registers{};
    voices[0].level = 200;  // an envelope but no waveform
    EXPECT_EQ(voice_out(voices, registers, 0), 0.0f);
    registers[4] = SAWTOOTH;
    voices[0].level = 0;
    EXPECT_EQ(voice_out(voices, registers, 0), 0.0f);
}

TEST(Sid, MixFollowsTheVolume) {
    Voices voices = new_voices();
    Registers registers{};
    for (unsigned v = 0; v < 3; ++v) {
        registers[7 * v + 4] = PULSE;  // width 0: always high
        voices[v].level = 0xFF;
    }
    EXPECT_EQ(mix(voices, registers), 0.0f);
    registers[VOLUME_REGISTER] = 0x1F;  // filter bits are ignored
    EXPECT_EQ(mix(voices, registers), 1.0f);
    registers[VOLUME_REGISTER] = 5;
    registers[4] = 0;
    EXPECT_FLOAT_EQ(mix(voices, registers), 5.0f / 15.0f * 2.0f / 3.0f);
}

}  // namespace
}  // namespace tovrel::c64::sid

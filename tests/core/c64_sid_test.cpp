#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/c64/machine.hpp"
#include "core/c64/board.hpp"
#include "core/c64/sid.hpp"

namespace tovrel::c64::sid {
namespace {

constexpr std::uint8_t GATE = 0x01;
constexpr std::uint8_t SYNC = 0x02;
constexpr std::uint8_t RING = 0x04;
constexpr std::uint8_t TEST = 0x08;
constexpr std::uint8_t TRIANGLE = 0x10;
constexpr std::uint8_t SAWTOOTH = 0x20;
constexpr std::uint8_t PULSE = 0x40;
constexpr std::uint8_t NOISE = 0x80;
constexpr std::uint32_t CLOCK = 982800;
constexpr std::uint32_t RATE = 48000;

float level_of(std::uint32_t wave, std::uint8_t level) {
    return (static_cast<float>(wave) / 4095.0f * 2.0f - 1.0f) * static_cast<float>(level) / 255.0f;
}

// A register write as the memory map makes it.
void put(Voices& voices, Registers& registers, std::uint8_t reg, std::uint8_t value) {
    registers[reg] = value;
    write(voices, registers, reg, value);
}

struct WaveCase {
    const char* name;
    std::uint8_t control;
    std::uint32_t accumulator;
    std::uint32_t source;  // voice 0's accumulator, voice 1's ring source
    std::uint16_t pulse_width;
    std::uint32_t wave;  // the 12-bit waveform value expected
    Model model = MOS6581;
};

const WaveCase WAVES[] = {
    {"sawtooth", SAWTOOTH, 0x123456, 0, 0, 0x123},
    {"triangle rising", TRIANGLE, 0x123456, 0, 0, 0x246},
    {"triangle falling", TRIANGLE, 0x923456, 0, 0, 0x246 ^ 0xFFF},
    // 6581 combinations keep a bit high only with its neighbours high.
    {"triangle and sawtooth", TRIANGLE | SAWTOOTH, 0x123456, 0, 0, 0},
    {"pulse and sawtooth", PULSE | SAWTOOTH, 0x923456, 0, 0x800, 0x001},
    {"pulse and sawtooth, a run of bits", PULSE | SAWTOOTH, 0x7F0000, 0, 0, 0x3E0},
    {"triangle and sawtooth on the 8580: the AND", TRIANGLE | SAWTOOTH, 0x123456, 0, 0,
     0x246 & 0x123, MOS8580},
    {"pulse and sawtooth on the 8580", PULSE | SAWTOOTH, 0x923456, 0, 0x800, 0x923, MOS8580},
    {"noise and pulse on the 8580: dragged by the bits below", NOISE | PULSE, 0, 0, 0, 0xFC0,
     MOS8580},
    {"noise and pulse on the 6581: the AND", NOISE | PULSE, 0, 0, 0, 0xFF0},
    {"pulse width 0 is always high", PULSE, 0x000000, 0, 0, 0xFFF},
    {"pulse below width", PULSE, 0x7FF000, 0, 0x800, 0},
    {"pulse at width", PULSE, 0x800000, 0, 0x800, 0xFFF},
    {"pulse width high nibble only", PULSE, 0x100000, 0, 0xF100, 0xFFF},
    {"test bit holds the pulse high", PULSE | TEST, 0, 0, 0x800, 0xFFF},
    {"noise taps", NOISE, 0, 0, 0, 0xFF0},
    {"noise with pulse low is 0", NOISE | PULSE, 0, 0, 0x800, 0},
    {"noise with triangle: the AND", NOISE | TRIANGLE, 0x923456, 0, 0, 0xDB0},
    {"ring left out beside the sawtooth", TRIANGLE | SAWTOOTH | RING, 0x123456, 0, 0,
     0x246 & 0x123, MOS8580},
    {"sawtooth above 24 bits", SAWTOOTH, 0xFF123456, 0, 0, 0x123},
    {"ring: the source's top bit low folds", TRIANGLE | RING, 0x123456, 0, 0, 0x246 ^ 0xFFF},
    {"ring: the source's top bit high does not", TRIANGLE | RING, 0x123456, 0x800000, 0, 0x246},
    {"ring: both fold back", TRIANGLE | RING, 0x923456, 0, 0, 0x246},
    {"ring: source high, own fold", TRIANGLE | RING, 0x923456, 0xFFFFFF, 0, 0x246 ^ 0xFFF},
    {"ring leaves the sawtooth alone", SAWTOOTH | RING, 0x123456, 0x800000, 0, 0x123},
    {"ring without the triangle bit", TRIANGLE, 0x123456, 0x800000, 0, 0x246},
};

TEST(Sid, Waveforms) {
    for (const WaveCase& c : WAVES) {
        Voices voices = new_voices(c.model);
        Registers registers{};
        voices[0].accumulator = c.source;
        voices[1].accumulator = voices[1].previous = c.accumulator;
        voices[1].level = 0xFF;
        voices[1].noise_out = noise_bits(NOISE_RESET);
        registers[7 + 2] = static_cast<std::uint8_t>(c.pulse_width);
        registers[7 + 3] = static_cast<std::uint8_t>(c.pulse_width >> 8);
        registers[7 + 4] = c.control;
        EXPECT_EQ(waveform(voices, registers, 1), c.wave) << c.name;
        EXPECT_FLOAT_EQ(voice_out(voices, registers, 1), level_of(c.wave, 0xFF)) << c.name;
    }
}

TEST(Sid, NoiseTapsPickTheirBits) {
    // Bits 20, 14, 9, 2 set: output bits 11, 9, 7, 5.
    EXPECT_EQ(noise_bits((1u << 20) | (1u << 14) | (1u << 9) | (1u << 2)), 0xAA0);
    EXPECT_EQ(noise_bits(NOISE_SEED), 0xFE0);
    EXPECT_EQ(noise_bits(~((1u << 0) | (1u << 2) | (1u << 5) | (1u << 9) | (1u << 11) |
                           (1u << 14) | (1u << 18) | (1u << 20))),
              0);
}

// The noise register shifts two cycles after accumulator bit 19 rises,
// selected or not: one cycle latches it, the next shifts.
TEST(Sid, NoiseShiftsTwoCyclesAfterBit19Rises) {
    Voices voices = new_voices();
    Registers registers{};
    registers[1] = 0x10;  // frequency 0x1000
    voices[0].accumulator = 0x7F000;
    advance(voices, registers, 1);  // 0x80000: bit 19 rises
    EXPECT_EQ(voices[0].noise, NOISE_SEED);
    advance(voices, registers, 1);
    EXPECT_EQ(voices[0].noise, NOISE_SEED);
    advance(voices, registers, 1);
    // Bits 22 and 17 of the seed are both set: the new bit 0 is 0.
    EXPECT_EQ(voices[0].noise, 0x7FFFFCu);
    EXPECT_EQ(voices[0].noise_out, noise_bits(0x7FFFFC));
    advance(voices, registers, 0x7E + 0x100 * 3 + 2);  // three more rises, each shifted
    EXPECT_EQ(voices[0].noise, 0x7FFFE0u);
    EXPECT_EQ(voices[1].noise, NOISE_SEED);  // frequency 0: never shifts
}

struct NoiseCase {
    const char* name;
    Model model;
    std::uint8_t before;   // waveform held (with the test bit) ...
    std::uint8_t after;    // ... and the one the test bit falls to
    std::uint32_t noise;   // the register after the fall
};

// The test bit's fall shifts the register once, its new bit 0 the inverse
// of bit 17; with noise combined the output's zeros are written back first,
// except where the chips do not (noise with pulse alone on the 6581).
const NoiseCase TEST_FALLS[] = {
    {"noise alone", MOS6581, NOISE, NOISE, (0x7FFFFE << 1 | 0) & 0x7FFFFF},
    {"noise with triangle: the taps go low", MOS6581, NOISE | TRIANGLE, NOISE | TRIANGLE,
     (0x7FFFFE & ~0x144A25u) << 1 & 0x7FFFFF},
    {"noise with pulse on the 6581: kept", MOS6581, NOISE | PULSE, NOISE | PULSE,
     (0x7FFFFE << 1) & 0x7FFFFF},
    // The 8580's noise with pulse reads its lowest three bits low here.
    {"noise with pulse to triangle on the 8580", MOS8580, NOISE | PULSE, NOISE | TRIANGLE,
     ((0x7FFFFE & ~0x25u) << 1) & 0x7FFFFF},
    {"noise with pulse to sawtooth on the 8580: kept", MOS8580, NOISE | PULSE,
     NOISE | SAWTOOTH, (0x7FFFFE << 1) & 0x7FFFFF},
    {"triangle to sawtooth on the 6581: kept", MOS6581, NOISE | TRIANGLE, NOISE | SAWTOOTH,
     (0x7FFFFE << 1) & 0x7FFFFF},
    {"triangle to sawtooth on the 8580", MOS8580, NOISE | TRIANGLE, NOISE | SAWTOOTH,
     (0x7FFFFE & ~0x144A25u) << 1 & 0x7FFFFF},
};

TEST(Sid, TestBitFallShiftsTheNoise) {
    for (const NoiseCase& c : TEST_FALLS) {
        Voices voices = new_voices(c.model);
        Registers registers{};
        registers[9] = 0x08;  // pulse width 0x800: low while held at 0
        put(voices, registers, 11, c.before | TEST);
        advance(voices, registers, 10);
        put(voices, registers, 11, c.after);
        EXPECT_EQ(voices[1].noise, c.noise) << c.name;
    }
}

struct RefillCase {
    Model model;
    std::uint32_t cycles;  // of test bit
    std::uint32_t noise;
};

// Held long enough, the test bit fills the noise register with ones: soon on
// the 6581, only after seconds on the 8580.
const RefillCase REFILLS[] = {
    {MOS6581, TIMINGS[MOS6581].noise_refill - 1, 0},
    {MOS6581, TIMINGS[MOS6581].noise_refill, NOISE_RESET},
    {MOS8580, TIMINGS[MOS6581].noise_refill, 0},
    {MOS8580, TIMINGS[MOS8580].noise_refill, NOISE_RESET},
};

TEST(Sid, TestBitRefillsTheNoise) {
    for (const RefillCase& c : REFILLS) {
        Voices voices = new_voices(c.model);
        Registers registers{};
        voices[0].noise = 0;
        put(voices, registers, 4, NOISE | TEST);
        advance(voices, registers, c.cycles);
        EXPECT_EQ(voices[0].noise, c.noise) << c.model << " " << c.cycles;
    }
}

// Noise combined with another waveform is pulled low by it and takes the
// zeros in: the register locks at 0 until the test bit refills it.
TEST(Sid, CombinedNoiseLocksUntilTheTestBit) {
    Voices voices = new_voices();
    Registers registers{};
    registers[1] = 0xFF;
    registers[3] = 0x08;  // pulse width 0x800
    put(voices, registers, 4, NOISE | TRIANGLE);
    advance(voices, registers, 4096 * 30);
    EXPECT_EQ(voices[0].noise & 0x144A25u, 0u);
    put(voices, registers, 4, NOISE);
    advance(voices, registers, 4096 * 30);
    EXPECT_EQ(voices[0].noise_out, 0u);
    put(voices, registers, 4, NOISE | TEST);
    advance(voices, registers, TIMINGS[MOS6581].noise_refill);
    EXPECT_EQ(voices[0].noise, NOISE_RESET);
    EXPECT_EQ(voices[0].accumulator, 0u);
    put(voices, registers, 4, NOISE);
    advance(voices, registers, 4096 * 30);
    EXPECT_NE(voices[0].noise_out, 0u);
}

// With no waveform the output holds its last value, then its bits fade, the
// 8580 holding far longer.
TEST(Sid, NoWaveformHoldsThenFades) {
    for (const Model model : {MOS6581, MOS8580}) {
        const Timing& timing = TIMINGS[model];
        Voices voices = new_voices(model);
        Registers registers{};
        put(voices, registers, 18, SAWTOOTH);
        advance(voices, registers, 1);
        voices[2].accumulator = voices[2].previous = 0xB70000;
        put(voices, registers, 18, 0);
        EXPECT_EQ(waveform(voices, registers, 2), 0xB70u) << model;
        advance(voices, registers, timing.floating_hold - 1);
        EXPECT_EQ(waveform(voices, registers, 2), 0xB70u) << model;
        advance(voices, registers, 1);
        EXPECT_EQ(waveform(voices, registers, 2), 0xB70u & (0xB70u >> 1)) << model;
        advance(voices, registers, timing.floating_fade * 4);
        EXPECT_EQ(waveform(voices, registers, 2), 0u) << model;
    }
}

// A sawtooth combined on the 6581 pulls the accumulator's top bit low with
// its output's; the 8580's stays.
TEST(Sid, CombinedSawtoothPullsTheTopBit) {
    for (const Model model : {MOS6581, MOS8580}) {
        Voices voices = new_voices(model);
        Registers registers{};
        registers[0] = 0x01;  // frequency 1
        put(voices, registers, 4, TRIANGLE | SAWTOOTH);
        voices[0].accumulator = 0x800000;
        advance(voices, registers, 1);
        put(voices, registers, 4, SAWTOOTH);
        EXPECT_EQ(voices[0].accumulator & 0x800000, model == MOS6581 ? 0u : 0x800000u) << model;
    }
}

// The pulse compares the previous cycle's accumulator; the 8580's triangle
// and sawtooth reach oscillator 3 a cycle late as well.
TEST(Sid, OutputPipelines) {
    struct Case {
        Model model;
        std::uint8_t control;
        std::uint32_t now;  // 12-bit output after one cycle from 0x7FF000
    };
    const Case cases[] = {
        {MOS6581, PULSE, 0}, {MOS8580, PULSE, 0}, {MOS6581, SAWTOOTH, 0x800},
        {MOS8580, SAWTOOTH, 0x7FF},
    };
    for (const Case& c : cases) {
        Voices voices = new_voices(c.model);
        Registers registers{};
        registers[1] = 0x10;  // frequency 0x1000
        registers[3] = 0x08;  // pulse width 0x800
        put(voices, registers, 4, c.control);
        voices[0].accumulator = 0x7FF000;
        advance(voices, registers, 1);
        EXPECT_EQ(waveform(voices, registers, 0), c.now) << c.model << " " << int(c.control);
    }
}

struct SyncCase {
    const char* name;
    std::uint8_t control;         // voice 1's, synced to voice 0
    std::uint8_t source_control;  // voice 0's
    std::uint32_t source;         // voice 0's accumulator; frequency below
    std::uint16_t source_frequency;
    std::uint32_t cycles;
    std::uint32_t accumulator;  // voice 1's after the run, from 0x100000 at 0x1000
};

const SyncCase SYNCS[] = {
    {"no sync", SAWTOOTH, 0, 0x7FFF00, 0x100, 10, 0x10A000},
    {"top bit rises on the first cycle", SAWTOOTH | SYNC, 0, 0x7FFF00, 0x100, 10, 0x9000},
    {"top bit rises on the fourth cycle", SAWTOOTH | SYNC, 0, 0x7FF000, 0x400, 10, 0x6000},
    {"top bit falls: no reset", SAWTOOTH | SYNC, 0, 0xFFFF00, 0x100, 10, 0x10A000},
    {"source held by its test bit", SAWTOOTH | SYNC, TEST, 0x7FFF00, 0x100, 10, 0x10A000},
    {"the last of two rises counts", SAWTOOTH | SYNC, 0, 0x7FFF00, 0xFFFF, 300, 43 * 0x1000},
};

TEST(Sid, HardSync) {
    for (const SyncCase& c : SYNCS) {
        Voices voices = new_voices();
        Registers registers{};
        registers[0] = static_cast<std::uint8_t>(c.source_frequency);
        registers[1] = static_cast<std::uint8_t>(c.source_frequency >> 8);
        registers[4] = c.source_control;
        registers[7 + 1] = 0x10;
        registers[7 + 4] = c.control;
        voices[0].accumulator = c.source;
        voices[1].accumulator = 0x100000;
        voices[1].level = 0xFF;
        advance(voices, registers, c.cycles);
        EXPECT_EQ(voices[1].accumulator & 0xFFFFFF, c.accumulator) << c.name;
        EXPECT_EQ(waveform(voices, registers, 1), c.accumulator >> 12) << c.name;
    }
}

TEST(Sid, FrequencyZeroHoldsTheAccumulator) {
    Voices voices = new_voices();
    Registers registers{};
    registers[5] = 0x00;  // attack 0
    registers[6] = 0xF0;  // sustain 15
    voices[0].accumulator = 0x400000;
    put(voices, registers, 4, SAWTOOTH | GATE);
    advance(voices, registers, 3000);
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

// Cycles until `done`, advancing one cycle at a time from a fresh voice 0
// gated on with these envelope registers.
std::uint32_t cycles_until(std::uint8_t attack_decay, std::uint8_t sustain_release,
                           std::uint32_t gate_off_at,
                           const std::function<bool(const Voice&)>& done) {
    Voices voices = new_voices();
    Registers registers{};
    registers[5] = attack_decay;
    registers[6] = sustain_release;
    put(voices, registers, 4, GATE);
    for (std::uint32_t cycle = 1; cycle < 2'000'000; ++cycle) {
        advance(voices, registers, 1);
        if (cycle == gate_off_at) {
            put(voices, registers, 4, 0);
        }
        if (done(voices[0])) {
            return cycle;
        }
    }
    return 0;
}

struct EnvelopeCase {
    const char* name;
    std::uint8_t attack_decay;
    std::uint8_t sustain_release;
    std::uint32_t gate_off_at;  // 0: never
    std::uint8_t level;         // reached ...
    std::uint8_t phase;         // ... in this phase ...
    std::uint32_t cycles;       // ... after this many cycles
};

// Decay and release fall one level per 1, 2, 4, 8, 16, 30 rate periods
// below 0xFF, 0x5D, 0x36, 0x1A, 0x0E, 0x06: from 0xFF to 0 that is
// 162 + 39*2 + 28*4 + 12*8 + 8*16 + 6*30 = 756 periods; from 0xAA, 671.
const EnvelopeCase ENVELOPES[] = {
    {"attack 0: 2 ms", 0x00, 0xF0, 0, 0xFF, DECAY, 255 * 9},
    {"attack 5: 56 ms", 0x50, 0xF0, 0, 0xFF, DECAY, 255 * 220},
    {"attack 9: 250 ms", 0x90, 0xF0, 0, 0xFF, DECAY, 255 * 977},
    {"decay 0 to sustain 0: frozen there", 0x00, 0x00, 0, 0x00, IDLE, 255 * 9 + 756 * 9},
    {"decay 2 to sustain 10", 0x02, 0xA0, 0, 0xAA, SUSTAIN, 255 * 9 + 85 * 63},
    {"decay 2 passes 0x5D", 0x02, 0x00, 0, 0x5C, DECAY, 255 * 9 + 162 * 63 + 2 * 63},
    // The rate counter runs on from the decay: at 4000 it stands at 4000 mod 9.
    {"release 1 from sustain 10", 0x00, 0xA1, 4000, 0x00, IDLE, 4000 + 671 * 32 - 4},
};

TEST(Sid, EnvelopeTimings) {
    for (const EnvelopeCase& c : ENVELOPES) {
        const std::uint32_t cycles = cycles_until(
            c.attack_decay, c.sustain_release, c.gate_off_at,
            [&](const Voice& voice) { return voice.level == c.level && voice.phase == c.phase; });
        EXPECT_EQ(cycles, c.cycles) << c.name;
    }
}

// The level wraps where it was not counted to: a gate raised again at 0xFF
// climbs on to 0x00; one raised and dropped at 0 before the attack's first
// step falls to 0xFF. Counted down to 0 it stays frozen.
TEST(Sid, EnvelopeFlips) {
    struct Case {
        const char* name;
        std::uint8_t level;
        std::uint8_t phase;
        std::uint8_t gates;  // bit 0: raise, bit 1: then drop
        std::uint8_t after;  // the level one rate period on
    };
    const Case cases[] = {
        {"raised at 0xFF", 0xFF, RELEASE, 1, 0x00},
        {"raised and dropped at 0", 0x00, IDLE, 3, 0xFF},
        {"dropped at 0, frozen", 0x00, IDLE, 2, 0x00},
    };
    for (const Case& c : cases) {
        Voices voices = new_voices();
        Registers registers{};
        registers[5] = 0x00;  // attack and decay 9 cycles a step
        registers[6] = 0xF0;  // sustain 15, release 9 cycles a step
        voices[0].level = c.level;
        voices[0].phase = c.phase;
        if (c.gates & 1) {
            put(voices, registers, 4, GATE);
        }
        if (c.gates & 2) {
            put(voices, registers, 4, 0);
        }
        advance(voices, registers, RATE_PERIODS[0]);
        EXPECT_EQ(voices[0].level, c.after) << c.name;
    }
}

// The gate does not reset the rate counter; a period lowered below the count
// waits for the 15-bit counter to wrap.
TEST(Sid, RateCounterRunsFreelyAndWraps) {
    Voices voices = new_voices();
    Registers registers{};
    voices[0].counter = 100;
    put(voices, registers, 4, GATE);
    EXPECT_EQ(voices[0].counter, 100u);
    advance(voices, registers, 0x8000 - 100 + 8);
    EXPECT_EQ(voices[0].level, 0);
    advance(voices, registers, 1);
    EXPECT_EQ(voices[0].level, 1);
    EXPECT_EQ(voices[0].counter, 0u);
}

// The sustain comparison is an equality: a sustain level raised above the
// level lets the decay run on to zero, where the level freezes.
TEST(Sid, RaisedSustainDecaysToZero) {
    Voices voices = new_voices();
    Registers registers{};
    registers[6] = 0x40;
    put(voices, registers, 4, GATE);
    advance(voices, registers, 255 * 9 + 300 * 9);
    EXPECT_EQ(voices[0].level, 0x44);
    EXPECT_EQ(voices[0].phase, SUSTAIN);
    registers[6] = 0x80;
    advance(voices, registers, 100000);
    EXPECT_EQ(voices[0].level, 0);
    EXPECT_EQ(voices[0].phase, IDLE);
}

TEST(Sid, ReleaseAndRegateKeepTheLevel) {
    Voices voices = new_voices();
    Registers registers{};
    registers[7 + 6] = 0x00;  // voice 1: sustain 0, release rate 0 (9 cycles a step)
    voices[1].level = 200;
    voices[1].gate = 1;
    voices[1].phase = SUSTAIN;
    put(voices, registers, 11, 0x00);
    EXPECT_EQ(voices[1].phase, RELEASE);
    advance(voices, registers, 90);
    EXPECT_EQ(voices[1].level, 190);
    put(voices, registers, 11, GATE);
    EXPECT_EQ(voices[1].phase, ATTACK);
    EXPECT_EQ(voices[1].level, 190);
    const std::uint32_t counter = voices[1].counter;
    put(voices, registers, 11, PULSE | GATE);  // same gate bit: nothing changes
    EXPECT_EQ(voices[1].counter, counter);
    EXPECT_EQ(voices[1].phase, ATTACK);
}

// The voices count per cycle: advancing in one call or cycle by cycle ends
// in the same state, with rates, sync, ring, noise and gate changes on the way.
TEST(Sid, VoicesAreTheSameInOneCallOrPerCycle) {
    Registers registers{};
    registers[0] = 0x34;
    registers[1] = 0x12;
    registers[4] = SAWTOOTH | SYNC | GATE;
    registers[5] = 0x53;
    registers[6] = 0x70;
    registers[7] = 0x00;
    registers[8] = 0x31;
    registers[11] = NOISE | GATE;
    registers[12] = 0x21;
    registers[13] = 0x4E;
    registers[14] = 0xFF;
    registers[15] = 0x47;
    registers[18] = TRIANGLE | SYNC | RING;
    Voices bulk = new_voices();
    Voices single = new_voices();
    for (Voices* v : {&bulk, &single}) {
        write(*v, registers, 4, GATE);
        write(*v, registers, 11, GATE);
    }
    const std::uint32_t lengths[] = {1, 7, 13, 500, 3000, 9999, 40000};
    for (std::uint32_t length : lengths) {
        advance(bulk, registers, length);
        for (std::uint32_t i = 0; i < length; ++i) {
            advance(single, registers, 1);
        }
        for (int v = 0; v < 3; ++v) {
            EXPECT_EQ(bulk[v].accumulator, single[v].accumulator) << length;
            EXPECT_EQ(bulk[v].noise, single[v].noise) << length;
            EXPECT_EQ(bulk[v].level, single[v].level) << length;
            EXPECT_EQ(bulk[v].phase, single[v].phase) << length;
            EXPECT_EQ(bulk[v].counter, single[v].counter) << length;
            EXPECT_EQ(bulk[v].exponential, single[v].exponential) << length;
            EXPECT_EQ(bulk[v].previous, single[v].previous) << length;
            EXPECT_EQ(bulk[v].shift_stage, single[v].shift_stage) << length;
            EXPECT_EQ(bulk[v].noise_out, single[v].noise_out) << length;
            EXPECT_EQ(waveform(bulk, registers, v), waveform(single, registers, v)) << length;
        }
        if (length == 3000) {
            for (Voices* v : {&bulk, &single}) {
                write(*v, registers, 4, 0);
            }
        }
    }
    EXPECT_EQ(bulk[0].phase, IDLE);
    EXPECT_EQ(bulk[1].phase, SUSTAIN);
    EXPECT_NE(bulk[1].noise, NOISE_SEED);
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

// Voices at full positive output (pulse width 0) through the routing, the
// filter's mode bits and voice 3 off; the filter settles on a constant input.
struct MixCase {
    const char* name;
    std::uint8_t routing;  // register 0x17
    std::uint8_t mode;     // register 0x18
    float expected;
};

const MixCase MIXES[] = {
    {"volume 0", 0x00, 0x00, 0.0f},
    {"all direct at volume 15", 0x00, 0x0F, 1.0f},
    {"filter mode bits alone change nothing", 0x00, 0x7F, 1.0f},
    {"volume 5, all direct", 0x00, 0x05, 5.0f / 15.0f},
    {"voice 3 off", 0x00, 0x8F, 2.0f / 3.0f},
    {"voice 3 off but filtered, low-pass passes DC", 0x04, 0x9F, 1.0f},
    {"routed with no mode bit is silent", 0x03, 0x0F, 1.0f / 3.0f},
    {"high-pass blocks DC", 0x01, 0x4F, 2.0f / 3.0f},
    {"band-pass blocks DC", 0x02, 0x2F, 2.0f / 3.0f},
    {"external input bit ignored", 0x08, 0x0F, 1.0f},
};

TEST(Sid, MixRoutesFiltersAndScales) {
    for (const MixCase& c : MIXES) {
        Voices voices = new_voices();
        Registers registers{};
        for (unsigned v = 0; v < 3; ++v) {
            registers[7 * v + 4] = PULSE;  // width 0: always high
            voices[v].level = 0xFF;
        }
        registers[CUTOFF_HIGH_REGISTER] = 0x80;
        registers[RESONANCE_REGISTER] = c.routing;
        registers[VOLUME_REGISTER] = c.mode;
        Filter filter;
        float sample = 0.0f;
        for (int i = 0; i < 4800; ++i) {
            sample = mix(voices, filter, registers);
        }
        EXPECT_NEAR(sample, c.expected, 1e-4f) << c.name;
    }
}

// Frequency register value of a tone at this clock.
std::uint16_t frequency_of(double hz) {
    return static_cast<std::uint16_t>(std::lround(hz * (1 << 24) / CLOCK));
}

// Root-mean-square of voice 1's triangle at `hz` as mixed, over half a
// second after half a second of settling.
double tone_rms(double hz, std::uint8_t routing, std::uint8_t mode, unsigned cutoff,
                std::uint8_t resonance) {
    Voices voices = new_voices();
    Registers registers{};
    const std::uint16_t frequency = frequency_of(hz);
    registers[0] = static_cast<std::uint8_t>(frequency);
    registers[1] = static_cast<std::uint8_t>(frequency >> 8);
    registers[6] = 0xF0;
    put(voices, registers, 4, TRIANGLE | GATE);
    advance(voices, registers, 3000);
    registers[CUTOFF_LOW_REGISTER] = static_cast<std::uint8_t>(cutoff & 7);
    registers[CUTOFF_HIGH_REGISTER] = static_cast<std::uint8_t>(cutoff >> 3);
    registers[RESONANCE_REGISTER] = static_cast<std::uint8_t>(resonance << 4 | routing);
    registers[VOLUME_REGISTER] = static_cast<std::uint8_t>(mode | 0x0F);
    Filter filter;
    std::uint64_t clock = 0;
    double sum = 0.0;
    double squares = 0.0;
    const int n = RATE / 2;
    for (int i = 0; i < 2 * n; ++i) {
        const std::uint64_t next = (static_cast<std::uint64_t>(i) + 1) * CLOCK / RATE;
        advance(voices, registers, static_cast<std::uint32_t>(next - clock));
        clock = next;
        const double s = mix(voices, filter, registers);
        if (i >= n) {
            sum += s;
            squares += s * s;
        }
    }
    const double mean = sum / n;
    return std::sqrt(squares / n - mean * mean);
}

struct ResponseCase {
    unsigned cutoff;  // 11-bit register value
    std::uint8_t mode;
    double ratio;  // tone frequency / cutoff frequency
    std::uint8_t resonance;
    double low;  // gain range: filtered over unfiltered
    double high;
};

constexpr std::uint8_t LP = 0x10;
constexpr std::uint8_t BP = 0x20;
constexpr std::uint8_t HP = 0x40;

// Cutoffs 256, 768 and 1152 are about 63 Hz, 284 Hz and 876 Hz (four times
// that is still below the oscillators' top of 3.8 kHz); 2047 is 12 kHz, where
// a triangle's harmonics still pass the high-pass.
const ResponseCase RESPONSES[] = {
    {256, LP, 0.25, 0, 0.9, 1.1},      {256, LP, 4.0, 0, 0.0, 0.15},
    {256, BP, 1.0, 0, 0.6, 0.85},      {256, BP, 0.25, 0, 0.0, 0.35},
    {256, BP, 4.0, 0, 0.0, 0.35},      {256, HP, 4.0, 0, 0.9, 1.1},
    {256, HP, 0.25, 0, 0.0, 0.15},     {768, LP, 0.25, 0, 0.9, 1.1},
    {768, LP, 4.0, 0, 0.0, 0.15},      {768, BP, 1.0, 0, 0.6, 0.85},
    {768, BP, 0.25, 0, 0.0, 0.35},     {768, BP, 4.0, 0, 0.0, 0.35},
    {768, HP, 4.0, 0, 0.9, 1.1},       {768, HP, 0.25, 0, 0.0, 0.15},
    {768, LP, 1.0, 15, 1.4, 2.0},      {1152, LP, 0.25, 0, 0.9, 1.1},
    {1152, LP, 4.0, 0, 0.0, 0.15},     {1152, BP, 1.0, 0, 0.6, 0.85},
    {1152, BP, 0.25, 0, 0.0, 0.35},    {1152, BP, 4.0, 0, 0.0, 0.35},
    {1152, HP, 4.0, 0, 0.9, 1.1},      {1152, HP, 0.25, 0, 0.0, 0.15},
    {1152, LP + HP, 1.0, 0, 0.0, 0.2}, {2047, LP, 0.25, 0, 0.9, 1.1},
    {2047, HP, 0.25, 0, 0.0, 0.45},
};

TEST(Sid, FilterFrequencyResponse) {
    EXPECT_NEAR(cutoff_hz(0), CUTOFF_MIN, 0.01);
    EXPECT_NEAR(cutoff_hz(2047), CUTOFF_MAX, 1.0);
    for (const ResponseCase& c : RESPONSES) {
        const double hz = cutoff_hz(c.cutoff) * c.ratio;
        const double dry = tone_rms(hz, 0x00, 0x00, c.cutoff, c.resonance);
        const double wet = tone_rms(hz, 0x01, c.mode, c.cutoff, c.resonance);
        const double gain = wet / dry;
        EXPECT_GE(gain, c.low) << c.cutoff << " mode " << int{c.mode} << " at " << hz;
        EXPECT_LE(gain, c.high) << c.cutoff << " mode " << int{c.mode} << " at " << hz;
    }
}

// At the highest cutoff and every resonance the integrators stay bounded on
// a full-scale square.
TEST(Sid, FilterStaysStable) {
    for (unsigned resonance = 0; resonance < 16; ++resonance) {
        Voices voices = new_voices();
        Registers registers{};
        registers[1] = 0x50;
        registers[3] = 0x08;
        registers[4] = PULSE;
        voices[0].level = 0xFF;
        registers[CUTOFF_LOW_REGISTER] = 0x07;
        registers[CUTOFF_HIGH_REGISTER] = 0xFF;
        registers[RESONANCE_REGISTER] = static_cast<std::uint8_t>(resonance << 4 | 0x01);
        registers[VOLUME_REGISTER] = 0x7F;
        Filter filter;
        float largest = 0.0f;
        for (int i = 0; i < 48000; ++i) {
            advance(voices, registers, 20);
            mix(voices, filter, registers);
            largest = std::max({largest, std::fabs(filter.low), std::fabs(filter.band)});
        }
        EXPECT_LT(largest, 4.0f) << resonance;
        EXPECT_GT(largest, 0.5f) << resonance;
    }
}

// Reads through the memory map: oscillator 3, envelope 3, the paddles and
// the last byte written for the write-only registers; the SID repeats every
// 32 bytes.
TEST(Sid, RegisterReadback) {
    board::Board map;
    EXPECT_EQ(map.read(0xD400), 0x00);
    map.write(0xD40F, 0x10);  // voice 3: frequency 0x1000, sawtooth
    map.write(0xD412, SAWTOOTH);
    map.write(0xD413, 0x00);  // attack 0, decay 0
    map.write(0xD414, 0xF0);  // sustain 15
    map.write(0xD412, SAWTOOTH | GATE);
    map.sid_cycles = 1024;  // owed: run when the register is read
    // The accumulator comes up at 0x555555, 0x400000 on from there.
    EXPECT_EQ(map.read(0xD41B), 0x95);
    EXPECT_EQ(map.read(0xD43B), 0x95);
    EXPECT_EQ(map.read(0xD41C), 1024 / 9);
    map.sid_cycles = 3000;
    EXPECT_EQ(map.read(0xD41C), 0xFF);
    EXPECT_EQ(map.read(0xD419), 0xFF);
    EXPECT_EQ(map.read(0xD41A), 0xFF);
    map.write(0xD418, 0x5A);
    EXPECT_EQ(map.read(0xD400), 0x5A);
    EXPECT_EQ(map.read(0xD412), 0x5A);
    EXPECT_EQ(map.read(0xD41F), 0x5A);
    // A readable register leaves its value on the bus.
    EXPECT_EQ(map.read(0xD419), 0xFF);
    EXPECT_EQ(map.read(0xD41D), 0xFF);
    const std::uint8_t env3 = map.read(0xD41C);
    EXPECT_EQ(map.read(0xD405), env3);
    map.write(0xD412, PULSE | TEST);  // held at 0, pulse high
    EXPECT_EQ(map.read(0xD41B), 0xFF);
    map.write(0xD412, TRIANGLE);
    EXPECT_EQ(map.read(0xD41B), 0x00);
}

// The machine owes the SID the cycles of its steps until a sample is due or
// a register is touched (silent voices wait for the register or the frame's
// end); what a program reads is as if it had run each step.
TEST(Sid, MachineRunsTheCyclesItOwes) {
    machine::Machine m;
    m.map.write(0xD40E, 0xFF);
    m.map.write(0xD40F, 0xFF);
    m.map.write(0xD412, SAWTOOTH);
    m.map.voices[2].accumulator = 0;
    for (int i = 0; i < 3; ++i) {
        m.retire(5);
    }
    EXPECT_TRUE(m.samples.empty());
    EXPECT_EQ(m.map.read(0xD41B), (15 * 0xFFFF) >> 16);
    m.retire(7);
    EXPECT_EQ(m.samples.size(), 1u);
    EXPECT_EQ(m.map.read(0xD41B), (22 * 0xFFFF) >> 16);
    EXPECT_EQ(m.map.voices[2].accumulator, 22u * 0xFFFF);
    // A voice that sounds is brought up to each sample.
    m.map.write(0xD413, 0x00);  // attack 2 ms
    m.map.write(0xD414, 0xF0);  // sustain 15
    m.map.write(0xD412, SAWTOOTH | 0x01);
    m.retire(40);
    EXPECT_EQ(m.samples.size(), 3u);
    EXPECT_EQ(m.map.voices[2].accumulator, 62u * 0xFFFF);
}

}  // namespace
}  // namespace tovrel::c64::sid

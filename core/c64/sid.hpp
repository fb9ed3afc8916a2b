// The SID (6581 or 8580): three voices, the state-variable filter and the
// mixer.
//
// Each voice is a 24-bit phase accumulator feeding triangle, sawtooth, pulse
// and noise waveforms, shaped by an envelope run as the chip runs it: a
// 15-bit rate counter against the period of the current rate, and in decay
// and release a second, exponential counter whose period grows as the level
// falls; the level wraps round where a quick gate change leaves it uncounted.
// Ring modulation (the triangle folded while the previous voice's top bit is
// low), hard sync (reset when the previous voice's top bit rises) and the
// test bit (oscillator held at 0, pulse high) work as on the chip.
//
// The noise register shifts two cycles after accumulator bit 19 rises.
// Selected waveforms combine as the AND of their bits; on the 6581 a bit of
// two or more of triangle, sawtooth and pulse stays high only with its
// neighbours high, and a low top bit beside the sawtooth pulls the
// accumulator's top bit low; on the 8580 noise with pulse keeps a bit high
// only with the two below it high. Noise in a combination is pulled low by the
// others' zeros, which the register takes in every cycle but the one before
// a shift. The test bit refills the noise register with ones only after a
// while (long on the 8580), and its fall shifts the register once. The pulse
// comparator's result reaches the output a cycle late; on the 8580 so do
// triangle and sawtooth as oscillator 3 reads them. With no waveform
// selected the output holds its last value, whose bits then fade to 0.
//
// Voices routed to the filter (register 0x17 bits 0-2) go through a
// two-integrator state-variable filter (low, band and high outputs summed by
// register 0x18 bits 4-6), run twice per 48 kHz sample; the others bypass it
// (voice 3 only while 0x18 bit 7 is clear); the sum goes out at the master
// volume. The register file lives with the memory map; this module keeps the
// running state.
//
//   Voices voices = sid::new_voices();  Filter filter;
//   registers[4] = 0x21;  sid::write(voices, registers, 4, 0x21);  // sawtooth, gate on
//   sid::advance(voices, registers, cycles);  float s = sid::mix(voices, filter, registers);
//
// Left out: the filter's external input (0x17 bit 3), the paddles (0x19 and
// 0x1A read 0xFF), the 6581's DC offsets (so no volume-register samples), the
// measured combined-waveform tables (the rules above stand in), the fading of
// the bus value and the envelope's pipeline delays of a cycle or two.
#pragma once

#include <array>
#include <cstdint>

#include "core/record.hpp"

namespace tovrel::c64::sid {

// The noise register at power-on: all ones, shifted once as the reset ends
// (bit 0 = bit 22 XOR bit 17 = 0).
inline constexpr std::uint32_t NOISE_SEED = 0x7FFFFE;
// The accumulator at power-on: its even bits come up high.
inline constexpr std::uint32_t ACCUMULATOR_SEED = 0x555555;
// What the test bit leaves in the noise register once held long enough.
inline constexpr std::uint32_t NOISE_RESET = 0x7FFFFF;

// The two chips: the original NMOS 6581 and the later HMOS 8580.
enum Model : std::uint8_t { MOS6581, MOS8580 };

// What differs between the two in the digital part, in cycles.
struct Timing {
    std::uint32_t noise_refill;   // test bit held until the noise register is all ones
    std::uint32_t floating_hold;  // no waveform: the last output holds this long
    std::uint32_t floating_fade;  // then loses its lowest set run's bit this often
    std::uint32_t bus_hold;       // a written byte stays readable this long
};
inline constexpr std::array<Timing, 2> TIMINGS = {{
    {0x8000, 54000, 1400, 0x1D00},
    {0x950000, 800000, 50000, 0xA2000},
}};

// The noise register's bits that reach the output, for output bits 4 to 11.
inline constexpr std::array<std::uint8_t, 8> NOISE_TAPS = {0, 2, 5, 9, 11, 14, 18, 20};

constexpr std::uint16_t noise_bits(std::uint32_t n) {
    std::uint32_t bits = 0;
    for (unsigned i = 0; i < NOISE_TAPS.size(); ++i) {
        bits |= ((n >> NOISE_TAPS[i]) & 1) << (4 + i);
    }
    return static_cast<std::uint16_t>(bits);
}
inline constexpr std::uint8_t CUTOFF_LOW_REGISTER = 0x15;
inline constexpr std::uint8_t CUTOFF_HIGH_REGISTER = 0x16;
inline constexpr std::uint8_t RESONANCE_REGISTER = 0x17;  // high nibble; bits 0-2 routing
inline constexpr std::uint8_t VOLUME_REGISTER = 0x18;     // bits 0-3 volume, 4-6 mode, 7 3OFF
inline constexpr std::uint8_t OSC3_REGISTER = 0x1B;
inline constexpr std::uint8_t ENV3_REGISTER = 0x1C;

// The filter's cutoff range (Hz) over the 11-bit register value.
inline constexpr float CUTOFF_MIN = 30.0f;
inline constexpr float CUTOFF_MAX = 12000.0f;
// Filter runs per output sample.
inline constexpr unsigned FILTER_STEPS = 2;

// Envelope phases. DECAY and SUSTAIN are the chip's one decay state, named
// by whether the level has met the sustain level; IDLE is the level frozen
// at zero until the next gate.
enum Phase : std::uint8_t { IDLE, ATTACK, DECAY, SUSTAIN, RELEASE };

struct Voice {
    std::uint32_t accumulator = ACCUMULATOR_SEED;  // only bits 0-23 shape the waveform
    std::uint32_t noise = NOISE_SEED;
    std::uint32_t counter = 0;  // 15-bit envelope rate counter, runs every cycle
    std::uint8_t level = 0;
    std::uint8_t phase = IDLE;
    std::uint8_t gate = 0;
    std::uint8_t exponential = 0;         // rate steps counted towards the next decay step
    std::uint8_t exponential_period = 1;  // rate steps per decay step, set by the level
    std::uint8_t model = MOS6581;
    std::uint8_t control = 0;      // the control register as the voice last took it
    std::uint8_t shift_stage = 0;  // cycles until the noise register shifts after bit 19 rose
    std::uint16_t output = 0;      // the 12-bit waveform output of the last cycle
    std::uint16_t noise_out = noise_bits(NOISE_SEED);  // the noise bits, pulled low by others
    std::uint16_t floating = 0;       // held output while no waveform is selected
    std::uint32_t previous = ACCUMULATOR_SEED;  // the accumulator one cycle ago
    std::uint32_t floating_left = 0;  // cycles until the held output's next bit fades
    std::uint32_t refill_left = 0;    // cycles of test bit until the noise register is refilled
};

// The fields a saved state keeps, in order.
template <record::Of<Voice> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.accumulator, self.noise, self.counter, self.level, self.phase, self.gate,
          self.exponential, self.exponential_period, self.model, self.control, self.shift_stage,
          self.output, self.noise_out, self.floating, self.previous,
          self.floating_left, self.refill_left);
}

// The filter's two integrators.
struct Filter {
    float low = 0.0f;
    float band = 0.0f;
};

// The fields a saved state keeps, in order.
template <record::Of<Filter> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.low, self.band);
}

using Voices = std::array<Voice, 3>;
using Registers = std::array<std::uint8_t, 32>;

// Envelope rate counter periods, in cycles per level step, by 4-bit rate:
// the data sheet's attack times (2 ms ... 8 s over 256 steps at 1 MHz).
inline constexpr std::array<std::uint32_t, 16> RATE_PERIODS = {
    9, 32, 63, 95, 149, 220, 267, 313, 392, 977, 1954, 3126, 3907, 11720, 19532, 31251};

Voices new_voices(Model model = MOS6581);

// A write of `value` to SID register `reg` (0-31), already stored in
// `registers`: the control registers 4, 11 and 18 move their voice's gate,
// test bit and waveform.
void write(Voices& voices, const Registers& registers, std::uint8_t reg, std::uint8_t value);

// What reading register `reg` gives: oscillator 3 and envelope 3 at 0x1B and
// 0x1C, 0xFF from the paddles, and `bus` (the last byte on the chip's data
// bus) from the write-only registers and the unused ones. A readable
// register's value stays on the bus.
std::uint8_t read(const Voices& voices, const Registers& registers, std::uint8_t& bus,
                  std::uint8_t reg);

// Advance every voice by `cycles` CPU cycles.
void advance(Voices& voices, const Registers& registers, std::uint32_t cycles);

// True while no voice sounds, nor will before a register is written: every
// envelope idle at level 0. Advancing silent voices changes nothing a sample
// hears, and advancing them later in one go gives the same.
inline bool silent(const Voices& voices) {
    return (voices[0].level | voices[1].level | voices[2].level | voices[0].phase |
            voices[1].phase | voices[2].phase) == 0;
}

// True while the filter's integrators are at rest: with no input they stay
// there, and silent voices then mix to 0.
inline bool at_rest(const Filter& filter) {
    return filter.low == 0.0f && filter.band == 0.0f;
}

// Voice v's 12-bit waveform value now.
std::uint32_t waveform(const Voices& voices, const Registers& registers, unsigned v);

// Voice v's current output in -1..1, before the filter and the volume.
float voice_out(const Voices& voices, const Registers& registers, unsigned v);

// One 48 kHz output sample: the filter runs for one sample period on the
// voices as they are now; the result is at the master volume, within -1..1.
float mix(const Voices& voices, Filter& filter, const Registers& registers);

// The cutoff frequency (Hz) of an 11-bit register value.
float cutoff_hz(unsigned value);

}  // namespace tovrel::c64::sid

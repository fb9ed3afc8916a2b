// The SID (6581): three voices, the state-variable filter and the mixer.
//
// Each voice is a 24-bit phase accumulator feeding triangle, sawtooth, pulse
// and noise waveforms, shaped by an envelope run as the chip runs it: a
// 15-bit rate counter against the period of the current rate, and in decay
// and release a second, exponential counter whose period grows as the level
// falls. Ring modulation (the triangle's top bit XORed with the previous
// voice's), hard sync (reset when the previous voice's top bit rises) and the
// test bit (oscillator held at 0, noise register reset, pulse high) work as
// on the chip. The noise register shifts when accumulator bit 19 rises.
// Selected waveforms combine as the AND of their bits; with noise in the
// combination the output is 0 and the zeros are written back into the noise
// register, which then locks at 0 until the test bit resets it.
//
// Voices routed to the filter (register 0x17 bits 0-2) go through a
// two-integrator state-variable filter (low, band and high outputs summed by
// register 0x18 bits 4-6), run twice per 48 kHz sample; the others bypass it
// (voice 3 only while 0x18 bit 7 is clear); the sum goes out at the master
// volume. The register file lives with the memory map; this module keeps the
// running state.
//
//   Voices voices = sid::new_voices();  Filter filter;
//   registers[4] = 0x21;  sid::write(voices, 4, 0x21);  // sawtooth, gate on
//   sid::advance(voices, registers, cycles);  float s = sid::mix(voices, filter, registers);
//
// Left out: the filter's external input (0x17 bit 3), the paddles (0x19 and
// 0x1A read 0xFF), the 6581's DC offsets (so no volume-register samples), the
// measured combined-waveform tables (the AND stands in) and the fading of the
// bus value read from write-only registers.
#pragma once

#include <array>
#include <cstdint>

#include "core/record.hpp"

namespace tovrel::c64::sid {

inline constexpr std::uint32_t NOISE_SEED = 0x7FFFF8;
// What the test bit leaves in the noise register.
inline constexpr std::uint32_t NOISE_RESET = 0x7FFFFF;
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
    std::uint32_t accumulator = 0;  // only bits 0-23 shape the waveform
    std::uint32_t noise = NOISE_SEED;
    std::uint32_t counter = 0;  // 15-bit envelope rate counter, runs every cycle
    std::uint8_t level = 0;
    std::uint8_t phase = IDLE;
    std::uint8_t gate = 0;
    std::uint8_t exponential = 0;         // rate steps counted towards the next decay step
    std::uint8_t exponential_period = 1;  // rate steps per decay step, set by the level
};

// The fields a saved state keeps, in order.
template <record::Of<Voice> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.accumulator, self.noise, self.counter, self.level, self.phase, self.gate,
          self.exponential, self.exponential_period);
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

Voices new_voices();

// A write of `value` to SID register `reg` (0-31): the control registers 4,
// 11 and 18 move their voice's gate and test bit.
void write(Voices& voices, std::uint8_t reg, std::uint8_t value);

// What reading register `reg` gives: oscillator 3 and envelope 3 at 0x1B and
// 0x1C, 0xFF from the paddles, and `bus` (the last byte written to the chip)
// from the write-only registers and the unused ones.
std::uint8_t read(const Voices& voices, const Registers& registers, std::uint8_t bus,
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

// SID voices: three oscillators with ADSR envelopes mixed into one sample.
//
// Each voice is a 24-bit phase accumulator feeding triangle, sawtooth, pulse
// and noise waveforms (selected ones are ANDed), scaled by its envelope; the
// mix is scaled by the master volume. The register file lives with the memory
// map; this module keeps only the voices' running state.
//
//   std::array<Voice, 3> voices = sid::new_voices();
//   sid::gate(voices, 4, 0x21);                        // voice 0: sawtooth, gate on
//   sid::advance(voices, registers, cycles);  float s = sid::mix(voices, registers);
//
// Left out: the filter, ring modulation, oscillator sync, the test bit and the
// oscillator 3 / envelope 3 read-back (those register bits are stored only).
#pragma once

#include <array>
#include <cstdint>

namespace tovrel::c64::sid {

inline constexpr std::uint32_t NOISE_SEED = 0x7FFFF8;
inline constexpr std::uint8_t VOLUME_REGISTER = 0x18;

enum Phase : std::uint8_t { IDLE, ATTACK, DECAY, SUSTAIN, RELEASE };

struct Voice {
    std::uint32_t accumulator = 0;  // only bits 0-23 shape the waveform
    std::uint32_t noise = NOISE_SEED;
    std::uint32_t counter = 0;  // envelope rate counter, in cycles
    std::uint8_t level = 0;
    std::uint8_t phase = IDLE;
    std::uint8_t gate = 0;
};

using Voices = std::array<Voice, 3>;
using Registers = std::array<std::uint8_t, 32>;

// Cycles per envelope level step, by 4-bit rate.
inline constexpr std::array<std::uint32_t, 16> RATE_CYCLES = {1,  2,  4,  6,  9,  13, 19,  26,
                                                              34, 43, 53, 64, 80, 96, 120, 160};

Voices new_voices();

// A write of `value` to SID register `reg` (0-31): control registers 4, 11
// and 18 move their voice's gate; other registers do not concern the voices.
void gate(Voices& voices, std::uint8_t reg, std::uint8_t value);

// Advance every voice by `cycles` CPU cycles.
void advance(Voices& voices, const Registers& registers, std::uint32_t cycles);

// Voice v's current output in -1..1.
float voice_out(const Voices& voices, const Registers& registers, unsigned v);

// The three voices at the master volume; exactly 0 at volume 0.
float mix(const Voices& voices, const Registers& registers);

}  // namespace tovrel::c64::sid

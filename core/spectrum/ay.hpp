// AY-3-8912 sound generator of the 128K Spectrum: three square-wave tones, one
// noise generator, one envelope, a mixer and the logarithmic volume table.
//
// The chip is clocked at half the CPU clock; the port decoding (register latch
// and writes) lives in io::Ports, which calls write_register.
//
//   ay::Ay chip;                       // reset state: silent, envelope holding
//   chip.write_register(8, 15);        // channel A at full volume
//   chip.tick(tstates / 2); float level = chip.sample();  // 0..1
//   chip.run(tstates / 2); chip.level;  // the same, lazily; chip.settle() catches up
//
// Left out: the I/O ports behind R14/R15 (stored only), stereo placement and
// the analogue output stage; the output is unipolar mono.
#pragma once

#include <array>
#include <cstdint>

#include "core/record.hpp"

namespace tovrel::spectrum::ay {

// Amplitude of each level 0-15.
inline constexpr std::array<float, 16> VOLUME_TABLE = {
    0.0f,        0.0137483785f, 0.020462349f, 0.029053178f, 0.042343784f, 0.061844815f,
    0.08471809f, 0.13690394f,   0.169131f,    0.26466775f,  0.3527123f,   0.44994277f,
    0.57038224f, 0.6872816f,    0.8481727f,   1.0f,
};

struct Ay {
    std::array<std::uint8_t, 16> regs{};
    std::array<std::uint32_t, 3> tone_counter{};
    std::uint32_t noise_counter = 0;
    std::uint32_t noise_shift = 1;  // 17-bit shift register, bit 0 is the output
    std::uint32_t envelope_counter = 0;
    std::uint8_t latch = 0;
    std::uint8_t envelope_step = 0;
    std::array<bool, 3> tone_out{};
    bool envelope_holding = true;
    bool envelope_rising = false;
    bool shape_attack = false;
    bool shape_continue = false;
    bool shape_alternate = false;
    bool shape_hold = false;

    // Lazy driving for the frame loop: ticks gather in `pending` while nothing
    // audible can change and reach the generators in one call when something
    // can; `level` is the output meanwhile, exactly what sample() would give.
    std::uint32_t pending = 0;
    std::uint32_t quiet = 0;  // pending stays below this while the output holds
    float level = 0.0f;

    // Stores a register as the chip keeps it (unused high bits dropped); a
    // write to R13, even of the same value, restarts the envelope.
    void write_register(std::uint8_t reg, std::uint8_t value);

    // Advances tone, noise and envelope by that many AY clock ticks.
    void tick(std::uint32_t ticks);

    // The same, deferred until the output could change; `level` is the output.
    void run(std::uint32_t ticks) {
        if (pending < quiet && ticks < quiet - pending) {
            pending += ticks;
            return;
        }
        tick(pending);
        pending = ticks;
        settle();
    }
    // Hands the pending ticks to the generators and works out `level` and
    // `quiet` afresh (also after fields were set from outside).
    void settle();

    // The mixed output now, 0..1.
    float sample() const;

    // The envelope's current level 0-15.
    std::uint8_t envelope_level() const;
};

// The fields a saved state keeps, in order.
template <record::Of<Ay> Self, class Visit>
void fields(Self& self, Visit&& visit) {
    visit(self.regs, self.tone_counter, self.noise_counter, self.noise_shift, self.envelope_counter,
          self.latch, self.envelope_step, self.tone_out, self.envelope_holding,
          self.envelope_rising, self.shape_attack, self.shape_continue, self.shape_alternate,
          self.shape_hold, self.pending, self.quiet, self.level);
}

}  // namespace tovrel::spectrum::ay

#include "core/spectrum/ay.hpp"

#include <algorithm>

namespace tovrel::spectrum::ay {
namespace {

// Bits a register keeps; R14 and R15 are plain storage.
constexpr std::array<std::uint8_t, 16> REGISTER_MASK = {
    0xFF, 0x0F, 0xFF, 0x0F, 0xFF, 0x0F, 0x1F, 0xFF, 0x1F, 0x1F, 0x1F, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF,
};

// Adds ticks to a counter and returns the number of whole periods passed,
// keeping the remainder. 64-bit so a large tick count cannot wrap the sum.
std::uint64_t periods(std::uint32_t& counter, std::uint32_t ticks, std::uint32_t period) {
    const std::uint64_t total = std::uint64_t{counter} + ticks;
    counter = static_cast<std::uint32_t>(total % period);
    return total / period;
}

// Ticks a generator's counter can take before its next period ends. A counter
// already past a (shortened) period moves on the next tick call, even of 0.
std::uint32_t ticks_to_period(std::uint32_t counter, std::uint32_t period) {
    return counter >= period ? 0 : period - counter;
}

// The noise's 17-bit shift register after `shifts` shifts, each putting bit 0
// XOR bit 3 in at the top. Fourteen at a time while only those 17 bits are
// set: the bits they put in come from bits none of them has shifted out yet.
std::uint32_t shifted(std::uint32_t reg, std::uint64_t shifts) {
    for (; shifts >= 14 && reg < (1u << 17); shifts -= 14) {
        const std::uint32_t fresh = (reg ^ (reg >> 3)) & 0x3FFFu;
        reg = (reg >> 14) | (fresh << 3);
    }
    for (; shifts > 0; --shifts) {
        reg = (reg >> 1) | (((reg ^ (reg >> 3)) & 1u) << 16);
    }
    return reg;
}

// Ticks per half-wave of tone channel c, per noise shift and per envelope step.
std::uint32_t tone_period(const std::array<std::uint8_t, 16>& regs, unsigned c) {
    const std::uint32_t period = (regs[2 * c + 1] & 0x0Fu) * 256u + regs[2 * c];
    return (period < 2 ? 1 : period) * 8;
}

std::uint32_t noise_period(const std::array<std::uint8_t, 16>& regs) {
    return ((regs[6] & 0x1Eu) == 0 ? 1 : (regs[6] & 0x1Fu)) * 16;
}

std::uint32_t envelope_period(const std::array<std::uint8_t, 16>& regs) {
    const std::uint32_t period = regs[11] + 256u * regs[12];
    return (period < 2 ? 1 : period) * 16;
}

}  // namespace

void Ay::write_register(std::uint8_t reg, std::uint8_t value) {
    if (pending != 0) {
        tick(pending);  // the old settings rule up to the write
        pending = 0;
    }
    reg &= 0x0F;
    regs[reg] = value & REGISTER_MASK[reg];
    if (reg == 13) {
        envelope_counter = 0;
        envelope_step = 0;
        envelope_holding = false;
        shape_attack = (value & 0x04) != 0;
        shape_continue = (value & 0x08) != 0;
        shape_alternate = (value & 0x02) != 0;
        shape_hold = (value & 0x01) != 0;
        envelope_rising = shape_attack;
    }
    settle();
}

void Ay::tick(std::uint32_t ticks) {
    for (unsigned c = 0; c < 3; ++c) {
        if (periods(tone_counter[c], ticks, tone_period(regs, c)) % 2 == 1) {
            tone_out[c] = !tone_out[c];
        }
    }

    noise_shift = shifted(noise_shift, periods(noise_counter, ticks, noise_period(regs)));

    std::uint64_t steps = periods(envelope_counter, ticks, envelope_period(regs));
    const bool one_shot = shape_hold || !shape_continue;
    for (; steps > 0 && !envelope_holding; --steps) {
        if (envelope_step < 255) {
            ++envelope_step;
        }
        if (envelope_step != 16) {
            continue;
        }
        envelope_step = 0;
        if (one_shot) {
            envelope_holding = true;
        } else if (shape_alternate) {
            envelope_rising = !envelope_rising;
        }
    }
}

void Ay::settle() {
    if (pending != 0) {
        tick(pending);
        pending = 0;
    }
    level = sample();
    // Only what reaches the output counts: a channel at volume 0 is silent
    // whatever its tone does, the noise only where a sounding channel takes
    // it, the envelope only while it moves and some channel follows it.
    std::uint32_t until = 0xFFFFFFFFu;
    bool noise_heard = false;
    bool envelope_heard = false;
    for (unsigned c = 0; c < 3; ++c) {
        const std::uint8_t volume = regs[8 + c];
        if (volume == 0) {
            continue;
        }
        envelope_heard = envelope_heard || (volume & 0x10) != 0;
        if ((regs[7] >> c & 1u) == 0) {
            until = std::min(until, ticks_to_period(tone_counter[c], tone_period(regs, c)));
        }
        noise_heard = noise_heard || (regs[7] >> (3 + c) & 1u) == 0;
    }
    if (noise_heard) {
        until = std::min(until, ticks_to_period(noise_counter, noise_period(regs)));
    }
    if (envelope_heard && !envelope_holding) {
        until = std::min(until, ticks_to_period(envelope_counter, envelope_period(regs)));
    }
    quiet = until;
}

std::uint8_t Ay::envelope_level() const {
    if (envelope_holding) {
        return shape_continue && shape_attack != shape_alternate ? 15 : 0;
    }
    // A step above 15 only arises from a hand-set field; clamp it.
    const std::uint8_t step = envelope_step > 15 ? 15 : envelope_step;
    return envelope_rising ? step : static_cast<std::uint8_t>(15 - step);
}

float Ay::sample() const {
    const std::uint8_t mixer = regs[7];
    const bool noise = (noise_shift & 1u) != 0;
    float sum = 0.0f;
    for (unsigned c = 0; c < 3; ++c) {
        const std::uint8_t volume = regs[8 + c];
        const unsigned level = (volume & 0x10) != 0 ? envelope_level() : (volume & 0x0Fu);
        const bool tone_gate = (mixer >> c & 1u) != 0 || tone_out[c];
        const bool noise_gate = (mixer >> (3 + c) & 1u) != 0 || noise;
        if (level != 0 && tone_gate && noise_gate) {
            sum += VOLUME_TABLE[level];
        }
    }
    return sum / 3.0f;
}

}  // namespace tovrel::spectrum::ay

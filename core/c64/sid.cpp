#include "core/c64/sid.hpp"

#include <algorithm>

namespace tovrel::c64::sid {
namespace {

constexpr std::uint8_t CONTROL = 4;
constexpr std::uint8_t GATE = 0x01;
constexpr std::uint8_t TRIANGLE = 0x10;
constexpr std::uint8_t SAWTOOTH = 0x20;
constexpr std::uint8_t PULSE = 0x40;
constexpr std::uint8_t NOISE = 0x80;
constexpr std::uint32_t MAX_NOISE_SHIFTS = 256;

unsigned base(unsigned v) {
    return 7 * v;
}

void shift_noise(Voice& voice, std::uint32_t cycles) {
    const std::uint32_t shifts = std::min(cycles, MAX_NOISE_SHIFTS);
    std::uint32_t noise = voice.noise;
    for (std::uint32_t i = 0; i < shifts; ++i) {
        const std::uint32_t feedback = ((noise >> 22) ^ (noise >> 17)) & 1;
        noise = ((noise & 0x3FFFFF) << 1) | feedback;
    }
    voice.noise = noise;
}

// One level step at the end of a rate period.
void step_envelope(Voice& voice, std::uint8_t sustain) {
    switch (voice.phase) {
    case ATTACK:
        if (voice.level == 0xFF) {
            voice.phase = DECAY;
        } else {
            ++voice.level;
        }
        break;
    case DECAY: {
        const auto target = static_cast<std::uint8_t>(sustain * 17);
        if (voice.level <= target) {
            voice.phase = SUSTAIN;
            voice.level = target;
        } else {
            --voice.level;
        }
        break;
    }
    case RELEASE:
        if (voice.level == 0) {
            voice.phase = IDLE;
        } else {
            --voice.level;
        }
        break;
    default: break;
    }
}

// The per-cycle counter, taken a whole rate period at a time: from counter k
// the next step comes after max(1, period - k) cycles.
void run_envelope(Voice& voice, const Registers& registers, unsigned v, std::uint32_t cycles) {
    const std::uint8_t attack_decay = registers[base(v) + 5];
    const std::uint8_t sustain_release = registers[base(v) + 6];
    while (cycles > 0) {
        std::uint32_t period = 0;
        switch (voice.phase) {
        case ATTACK: period = RATE_CYCLES[attack_decay >> 4]; break;
        case DECAY: period = RATE_CYCLES[attack_decay & 0x0F]; break;
        case RELEASE: period = RATE_CYCLES[sustain_release & 0x0F]; break;
        default: return;
        }
        const std::uint32_t until_step = voice.counter + 1 < period ? period - voice.counter : 1;
        if (cycles < until_step) {
            voice.counter += cycles;
            return;
        }
        cycles -= until_step;
        voice.counter = 0;
        step_envelope(voice, static_cast<std::uint8_t>(sustain_release >> 4));
    }
}

// Register bits 22, 20, 16, 13, 11, 7, 4, 2 become output bits 11 to 4.
std::uint32_t noise_wave(std::uint32_t n) {
    return ((n >> 11) & 0x800) | ((n >> 10) & 0x400) | ((n >> 7) & 0x200) | ((n >> 5) & 0x100) |
           ((n >> 4) & 0x080) | ((n >> 1) & 0x040) | ((n << 1) & 0x020) | ((n << 2) & 0x010);
}

}  // namespace

Voices new_voices() {
    return Voices{};
}

void gate(Voices& voices, std::uint8_t reg, std::uint8_t value) {
    if (reg % 7 != CONTROL || reg > 18) {
        return;
    }
    Voice& voice = voices[reg / 7];
    const std::uint8_t bit = value & GATE;
    if (bit == voice.gate) {
        return;
    }
    voice.gate = bit;
    voice.phase = bit ? ATTACK : RELEASE;
    voice.counter = 0;
}

void advance(Voices& voices, const Registers& registers, std::uint32_t cycles) {
    for (unsigned v = 0; v < voices.size(); ++v) {
        Voice& voice = voices[v];
        const std::uint32_t frequency = registers[base(v)] | (registers[base(v) + 1] << 8);
        voice.accumulator += cycles * frequency;
        if (cycles > 0 && (registers[base(v) + CONTROL] & NOISE)) {
            shift_noise(voice, cycles);
        }
        run_envelope(voice, registers, v, cycles);
    }
}

float voice_out(const Voices& voices, const Registers& registers, unsigned v) {
    const Voice& voice = voices[v];
    const std::uint8_t control = registers[base(v) + CONTROL];
    if ((control & (TRIANGLE | SAWTOOTH | PULSE | NOISE)) == 0) {
        return 0.0f;
    }
    const std::uint32_t acc = voice.accumulator;
    const std::uint32_t saw = (acc >> 12) & 0xFFF;
    std::uint32_t wave = 0xFFF;
    if (control & TRIANGLE) {
        std::uint32_t triangle = (acc >> 11) & 0xFFF;
        if (acc & 0x800000) {
            triangle ^= 0xFFF;
        }
        wave &= triangle;
    }
    if (control & SAWTOOTH) {
        wave &= saw;
    }
    if (control & PULSE) {
        const std::uint32_t width = registers[base(v) + 2] | ((registers[base(v) + 3] & 0x0F) << 8);
        wave &= saw >= width ? 0xFFF : 0;
    }
    if (control & NOISE) {
        wave &= noise_wave(voice.noise);
    }
    return (static_cast<float>(wave) / 4095.0f * 2.0f - 1.0f) * static_cast<float>(voice.level) /
           255.0f;
}

float mix(const Voices& voices, const Registers& registers) {
    const unsigned volume = registers[VOLUME_REGISTER] & 0x0F;
    if (volume == 0) {
        return 0.0f;
    }
    const float sum = voice_out(voices, registers, 0) + voice_out(voices, registers, 1) +
                      voice_out(voices, registers, 2);
    return static_cast<float>(volume) / 15.0f * sum / 3.0f;
}

}  // namespace tovrel::c64::sid

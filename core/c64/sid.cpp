#include "core/c64/sid.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/samples.hpp"

namespace tovrel::c64::sid {
namespace {

constexpr std::uint8_t CONTROL = 4;
constexpr std::uint8_t GATE = 0x01;
constexpr std::uint8_t SYNC = 0x02;
constexpr std::uint8_t RING = 0x04;
constexpr std::uint8_t TEST = 0x08;
constexpr std::uint8_t TRIANGLE = 0x10;
constexpr std::uint8_t SAWTOOTH = 0x20;
constexpr std::uint8_t PULSE = 0x40;
constexpr std::uint8_t NOISE = 0x80;
constexpr std::uint8_t WAVES = TRIANGLE | SAWTOOTH | PULSE | NOISE;
constexpr std::uint8_t VOICE3_OFF = 0x80;
constexpr std::uint8_t LOW_PASS = 0x10;
constexpr std::uint8_t BAND_PASS = 0x20;
constexpr std::uint8_t HIGH_PASS = 0x40;

constexpr std::uint32_t PHASE_MASK = 0xFFFFFF;
constexpr std::uint32_t MSB = 0x800000;
constexpr std::uint32_t NOISE_CLOCK = 1u << 19;
constexpr std::uint32_t RATE_COUNTER_SPAN = 0x8000;  // the rate counter is 15 bits
constexpr unsigned CUTOFF_VALUES = 2048;
// Below this an integrator is taken as settled: it keeps denormals out of the loop.
constexpr float SETTLED = 1e-12f;

unsigned base(unsigned v) {
    return 7 * v;
}

// The voice whose oscillator syncs and ring-modulates voice v.
unsigned source(unsigned v) {
    return v == 0 ? 2 : v - 1;
}

std::uint8_t control_of(const Registers& registers, unsigned v) {
    return registers[base(v) + CONTROL];
}

std::uint32_t frequency_of(const Registers& registers, unsigned v) {
    return registers[base(v)] | (registers[base(v) + 1] << 8);
}

// The filter coefficient 2 sin(pi fc / rate) for each cutoff value, the
// filter running FILTER_STEPS times per output sample. The 6581's cutoff
// curve differs from chip to chip: an S-shape from a couple of hundred Hz to
// beyond 12 kHz, flat at the bottom and steep in the middle. An exponential
// from CUTOFF_MIN to CUTOFF_MAX follows it in range and keeps a sweep of the
// register even to the ear.
std::array<float, CUTOFF_VALUES> cutoff_coefficients() {
    std::array<float, CUTOFF_VALUES> table{};
    const double rate = static_cast<double>(samples::SAMPLE_RATE) * FILTER_STEPS;
    for (unsigned i = 0; i < CUTOFF_VALUES; ++i) {
        table[i] = static_cast<float>(2.0 * std::sin(std::numbers::pi * cutoff_hz(i) / rate));
    }
    return table;
}

const std::array<float, CUTOFF_VALUES> CUTOFF_COEFFICIENTS = cutoff_coefficients();

// Damping 1/Q by resonance nibble: Q from 0.707 (no peak) to 1.707.
std::array<float, 16> damping() {
    std::array<float, 16> table{};
    for (unsigned r = 0; r < 16; ++r) {
        table[r] = 1.0f / (0.707f + static_cast<float>(r) / 15.0f);
    }
    return table;
}

const std::array<float, 16> DAMPING = damping();

std::uint32_t pulse_width_of(const Registers& registers, unsigned v) {
    return registers[base(v) + 2] | ((registers[base(v) + 3] & 0x0F) << 8);
}

// The triangle (with the ring source's top bit `ring`) and sawtooth of an
// accumulator, ANDed as `waves` selects them; 0xFFF with neither.
std::uint32_t tri_saw(std::uint32_t acc, std::uint32_t ring, std::uint8_t waves) {
    acc &= PHASE_MASK;
    std::uint32_t wave = 0xFFF;
    if (waves & TRIANGLE) {
        const std::uint32_t triangle = (acc >> 11) & 0xFFF;
        wave &= ((acc ^ ring) & MSB) ? triangle ^ 0xFFF : triangle;
    }
    if (waves & SAWTOOTH) {
        wave &= acc >> 12;
    }
    return wave;
}

// The pulse as the output sees it: the comparison of the previous cycle's
// accumulator; the test bit holds it high.
std::uint32_t pulse_level(const Voice& voice, std::uint32_t width, std::uint8_t control) {
    return (control & TEST) || ((voice.previous & PHASE_MASK) >> 12) >= width ? 0xFFF : 0;
}

// Two or more of triangle, sawtooth and pulse on the 6581 drive each other's
// output bits: a bit stays high only with its neighbours high, so the top
// bit never does. The 8580's combinations stay close to the AND.
std::uint32_t combined(std::uint32_t wave, std::uint8_t control, std::uint8_t model) {
    const unsigned shapes = ((control >> 4) & 1) + ((control >> 5) & 1) + ((control >> 6) & 1);
    if (model != MOS6581 || shapes < 2) {
        return wave;
    }
    return wave & (wave >> 1) & ((wave << 1) | 1);
}

// The 8580's noise with pulse alone: each noise bit is dragged low by the
// two below it, so the lowest two never read high.
std::uint32_t with_noise(std::uint32_t wave, std::uint16_t noise, std::uint8_t control,
                         std::uint8_t model) {
    wave &= noise;
    if (model == MOS8580 && (control & WAVES) == (NOISE | PULSE)) {
        wave &= (wave << 1) & (wave << 2);
    }
    return wave;
}

// On the 6581 a sawtooth in a combination whose top output bit is low pulls
// the accumulator's top bit low with it.
bool pulls_top_bit(std::uint8_t control, std::uint8_t model) {
    return model == MOS6581 && (control & SAWTOOTH) && (control & (TRIANGLE | PULSE | NOISE));
}

// Whether the test bit's fall takes the output's zeros into the noise
// register before it shifts, going from waveform `before` to `after` (the
// control's top nibbles): only from noise in a combination, from noise with
// pulse alone only on the 8580 going to triangle, and on the 6581 not
// between triangle and sawtooth.
bool writes_back(std::uint8_t before, std::uint8_t after, std::uint8_t model) {
    if (before <= 0x8) {
        return false;
    }
    if (before == 0xC) {
        return model == MOS8580 && (after == 0x9 || after == 0xE);
    }
    const std::uint8_t from = before & 3;
    const std::uint8_t to = after & 3;
    return model != MOS6581 || !((from == 1 && to == 2) || (from == 2 && to == 1));
}

// The combined output's zero bits cleared in the register bits it taps.
std::uint32_t written_back(std::uint32_t noise, std::uint32_t output) {
    for (unsigned i = 0; i < NOISE_TAPS.size(); ++i) {
        if ((output & (0x10u << i)) == 0) {
            noise &= ~(1u << NOISE_TAPS[i]);
        }
    }
    return noise;
}

// One shift: the register moves up one, bit 0 from bits 22 and 17 (the
// test bit forces bit 22's side to 1).
void shift_noise(Voice& voice, bool test) {
    const std::uint32_t bit0 = (((voice.noise >> 22) | (test ? 1u : 0u)) ^ (voice.noise >> 17)) & 1;
    voice.noise = ((voice.noise << 1) | bit0) & 0x7FFFFF;
    voice.noise_out = noise_bits(voice.noise);
}

// One cycle of a running oscillator: the accumulator steps, a rise of bit 19
// shifts the noise register two cycles later, and the output is formed. Noise
// combined with other waveforms is pulled low by them, and the zeros go into
// the register (but for the cycle between the rise and the shift).
void step_cycle(Voice& voice, std::uint32_t frequency, std::uint32_t width,
                std::uint8_t control) {
    const std::uint32_t old = voice.accumulator;
    voice.accumulator += frequency;
    if (~old & voice.accumulator & NOISE_CLOCK) {
        voice.shift_stage = 2;
    } else if (voice.shift_stage != 0 && --voice.shift_stage == 0) {
        shift_noise(voice, false);
    }
    const std::uint32_t pulse = pulse_level(voice, width, control);
    voice.previous = old;
    if ((control & WAVES) == 0) {
        return;
    }
    std::uint32_t output = tri_saw(voice.accumulator, 0, control);
    if (control & PULSE) {
        output &= pulse;
    }
    output = combined(output, control, voice.model);
    if (control & NOISE) {
        output = with_noise(output, voice.noise_out, control, voice.model);
        if (voice.shift_stage != 1) {
            voice.noise = written_back(voice.noise, output);
            voice.noise_out = static_cast<std::uint16_t>(voice.noise_out & output);
        }
    }
    if ((output & 0x800) == 0 && pulls_top_bit(control, voice.model)) {
        voice.accumulator &= ~MSB;
    }
    voice.output = static_cast<std::uint16_t>(output);
}

// Cycles until accumulator bit 19 next rises, if within `cycles` (0: not).
std::uint32_t cycles_to_noise_clock(std::uint32_t acc, std::uint32_t frequency,
                                    std::uint32_t cycles) {
    const std::uint32_t low = acc & 0xFFFFF;
    const std::uint32_t target = low < NOISE_CLOCK ? NOISE_CLOCK : NOISE_CLOCK + 0x100000;
    const std::uint64_t distance = target - low;
    if (static_cast<std::uint64_t>(cycles) * frequency < distance) {
        return 0;
    }
    return static_cast<std::uint32_t>((distance + frequency - 1) / frequency);
}

// With no waveform selected the held output fades, a bit at a time.
void fade_floating(Voice& voice, std::uint32_t cycles) {
    const Timing& timing = TIMINGS[voice.model];
    while (voice.floating_left != 0) {
        if (cycles < voice.floating_left) {
            voice.floating_left -= cycles;
            return;
        }
        cycles -= voice.floating_left;
        voice.floating = static_cast<std::uint16_t>(voice.floating & (voice.floating >> 1));
        voice.floating_left = voice.floating != 0 ? timing.floating_fade : 0;
    }
}

// The oscillator for `cycles` cycles. The test bit holds it at 0 while the
// noise register fills with ones. Running, it jumps from one rise of bit 19
// to the next and steps the shift's two cycles one by one; noise combined
// with other waveforms is stepped every cycle, its output pulling bits low.
void clock_oscillator(Voice& voice, std::uint32_t frequency, std::uint32_t width,
                      std::uint8_t control, std::uint32_t cycles) {
    if ((control & WAVES) == 0) {
        fade_floating(voice, cycles);
    }
    if (control & TEST) {
        voice.accumulator = 0;
        voice.previous = 0;
        if (voice.refill_left != 0) {
            if (cycles < voice.refill_left) {
                voice.refill_left -= cycles;
            } else {
                voice.refill_left = 0;
                voice.noise = NOISE_RESET;
                voice.noise_out = noise_bits(NOISE_RESET);
            }
        }
        if (control & WAVES) {
            const std::uint32_t held = tri_saw(0, 0, control);
            voice.output = static_cast<std::uint16_t>(
                (control & NOISE) ? with_noise(held, voice.noise_out, control, voice.model)
                                  : held);
        }
        return;
    }
    if (((control & NOISE) && (control & WAVES) != NOISE) || pulls_top_bit(control, voice.model)) {
        for (; cycles > 0; --cycles) {
            step_cycle(voice, frequency, width, control);
        }
        return;
    }
    // Without noise in a combination nothing is written back, and the
    // output is left for waveform() to form when it is read.
    std::uint32_t acc = voice.accumulator;
    while (cycles > 0) {
        if (voice.shift_stage != 0) {
            if (--voice.shift_stage == 0) {
                shift_noise(voice, false);
            }
        } else {
            const std::uint32_t rise = cycles_to_noise_clock(acc, frequency, cycles);
            if (rise == 0) {
                acc += cycles * frequency;
                break;
            }
            acc += (rise - 1) * frequency;
            cycles -= rise - 1;
            voice.shift_stage = 2;
        }
        acc += frequency;
        --cycles;
    }
    voice.accumulator = acc;
    voice.previous = acc - frequency;
}

// Voice v's output now; `late` takes triangle and sawtooth from the
// previous cycle, as the 8580's oscillator 3 reads them.
std::uint32_t formed(const Voices& voices, const Registers& registers, unsigned v, bool late) {
    const Voice& voice = voices[v];
    const std::uint8_t control = control_of(registers, v);
    if ((control & WAVES) == 0) {
        return voice.floating;
    }
    const Voice& ring_source = voices[source(v)];
    // Ring modulation folds the triangle while the source's top bit is low.
    const std::uint32_t ring = (control & RING) && !(control & SAWTOOTH)
                                   ? ~(late ? ring_source.previous : ring_source.accumulator)
                                   : 0;
    std::uint32_t wave = tri_saw(late ? voice.previous : voice.accumulator, ring, control);
    if (control & PULSE) {
        wave &= pulse_level(voice, pulse_width_of(registers, v), control);
    }
    wave = combined(wave, control, voice.model);
    if (control & NOISE) {
        wave = with_noise(wave, voice.noise_out, control, voice.model);
    }
    return wave;
}

// Cycles until the accumulator's top bit next goes from 0 to 1 (0: never).
std::uint32_t cycles_to_rise(const Voice& voice, std::uint32_t frequency, std::uint8_t control) {
    if (frequency == 0 || (control & TEST)) {
        return 0;
    }
    const std::uint32_t phase = voice.accumulator & PHASE_MASK;
    const std::uint32_t target = phase < MSB ? MSB : MSB + PHASE_MASK + 1;
    return (target - phase + frequency - 1) / frequency;
}

// After a level change the exponential period follows the level's range.
void follow_level(Voice& voice) {
    switch (voice.level) {
    case 0xFF: voice.exponential_period = 1; break;
    case 0x5D: voice.exponential_period = 2; break;
    case 0x36: voice.exponential_period = 4; break;
    case 0x1A: voice.exponential_period = 8; break;
    case 0x0E: voice.exponential_period = 16; break;
    case 0x06: voice.exponential_period = 30; break;
    case 0x00: voice.exponential_period = 1; break;
    default: break;
    }
}

// The rate counter met its period. Attack climbs one level a period; decay
// and release fall one level every exponential_period periods. Decay falls
// until the level equals the sustain level (an equality test: a sustain
// raised above the level lets it fall on to zero); zero freezes the level.
void rate_step(Voice& voice, std::uint8_t sustain_level) {
    if (voice.phase == ATTACK) {
        voice.exponential = 0;
        // A gate raised again at the top wraps the level round to 0.
        ++voice.level;
        if (voice.level == 0xFF) {
            voice.phase = DECAY;
        }
        follow_level(voice);
        return;
    }
    if (voice.phase == IDLE) {
        return;
    }
    if (++voice.exponential < voice.exponential_period) {
        return;
    }
    voice.exponential = 0;
    if (voice.phase != RELEASE && voice.level == sustain_level) {
        voice.phase = SUSTAIN;
        return;
    }
    // A level of 0 not reached by counting down (a gate raised and dropped
    // before the attack's first step) wraps round to 0xFF.
    --voice.level;
    follow_level(voice);
    if (voice.phase != RELEASE) {
        voice.phase = voice.level == sustain_level ? SUSTAIN : DECAY;
    }
    if (voice.level == 0) {
        voice.phase = IDLE;
    }
}

// The rate counter runs every cycle, whatever the phase, against the period
// of the phase's rate; it is never reset but by a match, so a period lowered
// below the count waits for the 15-bit counter to wrap.
void run_envelope(Voice& voice, const Registers& registers, unsigned v, std::uint32_t cycles) {
    const std::uint8_t attack_decay = registers[base(v) + 5];
    const std::uint8_t sustain_release = registers[base(v) + 6];
    const auto sustain_level = static_cast<std::uint8_t>((sustain_release >> 4) * 0x11);
    for (;;) {
        unsigned rate = sustain_release & 0x0F;
        if (voice.phase == ATTACK) {
            rate = attack_decay >> 4;
        } else if (voice.phase == DECAY || voice.phase == SUSTAIN) {
            rate = attack_decay & 0x0F;
        }
        const std::uint32_t period = RATE_PERIODS[rate];
        const std::uint32_t until_step = voice.counter < period
                                             ? period - voice.counter
                                             : RATE_COUNTER_SPAN - voice.counter + period;
        if (cycles < until_step) {
            voice.counter = (voice.counter + cycles) & (RATE_COUNTER_SPAN - 1);
            return;
        }
        cycles -= until_step;
        if (voice.phase == IDLE) {
            // Its steps change nothing: the counter only goes round its period.
            voice.counter = cycles % period;
            return;
        }
        voice.counter = 0;
        rate_step(voice, sustain_level);
    }
}

// All three oscillators, in spans that end where a sync source's top bit
// rises, so that the synced voice restarts from 0 on that very cycle.
void run_oscillators(Voices& voices, const Registers& registers, std::uint32_t cycles) {
    std::array<std::uint32_t, 3> frequency{};
    std::array<std::uint32_t, 3> width{};
    std::array<std::uint8_t, 3> control{};
    bool syncing = false;
    for (unsigned v = 0; v < 3; ++v) {
        frequency[v] = frequency_of(registers, v);
        width[v] = pulse_width_of(registers, v);
        control[v] = control_of(registers, v);
        syncing = syncing || (control[v] & SYNC) != 0;
    }
    while (cycles > 0) {
        std::uint32_t span = cycles;
        std::array<std::uint32_t, 3> rise{};
        if (syncing) {
            for (unsigned v = 0; v < 3; ++v) {
                if (control[v] & SYNC) {
                    const unsigned s = source(v);
                    rise[v] = cycles_to_rise(voices[s], frequency[s], control[s]);
                    if (rise[v] != 0) {
                        span = std::min(span, rise[v]);
                    }
                }
            }
        }
        for (unsigned v = 0; v < 3; ++v) {
            clock_oscillator(voices[v], frequency[v], width[v], control[v], span);
        }
        for (unsigned v = 0; v < 3; ++v) {
            if (rise[v] == span) {
                voices[v].accumulator = 0;
            }
        }
        cycles -= span;
    }
}

float settled(float value) {
    return std::fabs(value) < SETTLED ? 0.0f : value;
}

}  // namespace

float cutoff_hz(unsigned value) {
    const double x = static_cast<double>(value & (CUTOFF_VALUES - 1)) / (CUTOFF_VALUES - 1);
    return static_cast<float>(CUTOFF_MIN *
                              std::pow(static_cast<double>(CUTOFF_MAX) / CUTOFF_MIN, x));
}

Voices new_voices(Model model) {
    Voices voices{};
    for (Voice& voice : voices) {
        voice.model = model;
    }
    return voices;
}

void write(Voices& voices, const Registers& registers, std::uint8_t reg, std::uint8_t value) {
    if (reg % 7 != CONTROL || reg > 18) {
        return;
    }
    const unsigned v = reg / 7;
    Voice& voice = voices[v];
    const std::uint8_t before = voice.control;
    voice.control = value;
    // The output of the cycle before the write: what a shift or the test
    // bit's fall writes back, and what a deselected waveform leaves held.
    Registers held = registers;
    held[reg] = before;
    voice.output = static_cast<std::uint16_t>(formed(voices, held, v, false));
    if ((value & WAVES) == 0 && (before & WAVES) != 0) {
        voice.floating = static_cast<std::uint16_t>(waveform(voices, held, v));
        voice.floating_left = TIMINGS[voice.model].floating_hold;
    }
    if ((value & TEST) && !(before & TEST)) {
        voice.accumulator = 0;
        voice.shift_stage = 0;
        voice.refill_left = TIMINGS[voice.model].noise_refill;
    } else if (!(value & TEST) && (before & TEST)) {
        if (writes_back(before >> 4, value >> 4, voice.model)) {
            voice.noise = written_back(voice.noise, voice.output);
        }
        shift_noise(voice, true);
    }
    const std::uint8_t bit = value & GATE;
    if (bit == voice.gate) {
        return;
    }
    voice.gate = bit;
    // Counted down to 0 the level stays frozen until the next attack.
    if (bit || voice.phase != IDLE) {
        voice.phase = bit ? ATTACK : RELEASE;
    }
}

std::uint8_t read(const Voices& voices, const Registers& registers, std::uint8_t& bus,
                  std::uint8_t reg) {
    switch (reg) {
    case 0x19:
    case 0x1A: bus = 0xFF; break;
    case OSC3_REGISTER: bus = static_cast<std::uint8_t>(waveform(voices, registers, 2) >> 4); break;
    case ENV3_REGISTER: bus = voices[2].level; break;
    default: break;
    }
    return bus;
}

void advance(Voices& voices, const Registers& registers, std::uint32_t cycles) {
    if (cycles == 0) {
        return;
    }
    run_oscillators(voices, registers, cycles);
    for (unsigned v = 0; v < 3; ++v) {
        run_envelope(voices[v], registers, v, cycles);
    }
}

std::uint32_t waveform(const Voices& voices, const Registers& registers, unsigned v) {
    return formed(voices, registers, v, voices[v].model == MOS8580);
}

float voice_out(const Voices& voices, const Registers& registers, unsigned v) {
    if ((control_of(registers, v) & WAVES) == 0 || voices[v].level == 0) {
        return 0.0f;
    }
    const std::uint32_t wave = waveform(voices, registers, v);
    return (static_cast<float>(wave) / 4095.0f * 2.0f - 1.0f) *
           static_cast<float>(voices[v].level) / 255.0f;
}

float mix(const Voices& voices, Filter& filter, const Registers& registers) {
    const std::uint8_t routing = registers[RESONANCE_REGISTER] & 0x07;
    const std::uint8_t mode = registers[VOLUME_REGISTER];
    float direct = 0.0f;
    float input = 0.0f;
    for (unsigned v = 0; v < 3; ++v) {
        const float out = voice_out(voices, registers, v);
        if (routing & (1u << v)) {
            input += out;
        } else if (v != 2 || (mode & VOICE3_OFF) == 0) {
            direct += out;
        }
    }
    // Two integrators (Chamberlin): low and band carry over, high is derived.
    const unsigned cutoff =
        (registers[CUTOFF_LOW_REGISTER] & 0x07) | (registers[CUTOFF_HIGH_REGISTER] << 3);
    const float f = CUTOFF_COEFFICIENTS[cutoff];
    const float d = DAMPING[registers[RESONANCE_REGISTER] >> 4];
    float low = filter.low;
    float band = filter.band;
    float high = 0.0f;
    // A filter at rest with no input stays at rest.
    const bool resting = input == 0.0f && at_rest(filter);
    for (unsigned i = 0; i < FILTER_STEPS && !resting; ++i) {
        low += f * band;
        high = input - low - d * band;
        band += f * high;
    }
    filter.low = settled(low);
    filter.band = settled(band);
    const unsigned volume = mode & 0x0F;
    if (volume == 0) {
        return 0.0f;
    }
    float filtered = 0.0f;
    if (mode & LOW_PASS) {
        filtered += low;
    }
    if (mode & BAND_PASS) {
        filtered += band;
    }
    if (mode & HIGH_PASS) {
        filtered += high;
    }
    const float m = static_cast<float>(volume) / 15.0f * (direct + filtered) / 3.0f;
    return std::clamp(m, -1.0f, 1.0f);
}

}  // namespace tovrel::c64::sid

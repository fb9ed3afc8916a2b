// Samples: how many 48 kHz audio samples a stretch of machine clock yields.
//
// Both machines turn each instruction's clock units into samples with a
// carried remainder, so a frame yields exactly its share (960 at 50 frames).
//
//   const std::size_t count = samples::due(sample_phase, tstates, CLOCK);
//   samples.insert(samples.end(), count, value);
//
// No resampling or filtering: the caller repeats one value `count` times.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace tovrel::samples {

inline constexpr std::uint32_t SAMPLE_RATE = 48000;

// Samples due after `units` more clock units at `clock` units a second;
// `phase` carries the remainder (0 … clock − 1) from call to call.
inline std::size_t due(std::uint32_t& phase, std::uint32_t units, std::uint32_t clock) {
    // An instruction's few units make at most a few samples: no division then.
    if (units < 64 && clock >= 16 * SAMPLE_RATE && phase < clock) {
        std::uint64_t n = std::uint64_t{phase} + units * SAMPLE_RATE;  // below 5 x clock
        std::size_t count = 0;
        while (n >= clock) {
            n -= clock;
            ++count;
        }
        phase = static_cast<std::uint32_t>(n);
        return count;
    }
    // Counters compare before they divide: the product saturates instead of wrapping.
    const std::uint64_t scaled = std::min<std::uint64_t>(std::uint64_t{units} * SAMPLE_RATE,
                                                         std::numeric_limits<std::uint32_t>::max());
    const std::uint64_t n = phase + scaled;
    phase = static_cast<std::uint32_t>(n % clock);
    return static_cast<std::size_t>(n / clock);
}

}  // namespace tovrel::samples

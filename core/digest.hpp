// Digest: xxHash's XXH3, 64 bits, over bytes, numbers, planes and samples.
//
// Fast, order-sensitive and platform-independent: media loaders stamp their
// file with it so state records can tell the same tape or disk from another,
// and runs are compared frame by frame through it. Whole spans go to the hash
// in one call.
//
//   digest::Xxh3 d;
//   d.plane(frame.index);  d.samples(machine.samples);
//   if (d.value() != expected) ...
//
// Left out: any cryptographic strength; equal digests of different inputs are
// possible, only unlikely.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <span>

#define XXH_STATIC_LINKING_ONLY  // the state's layout, so that it lives in place
#include <xxhash.h>

namespace tovrel::digest {

struct Xxh3 {
    XXH3_state_t state;

    Xxh3() { XXH3_64bits_reset(&state); }

    void bytes(std::span<const std::uint8_t> data) {
        XXH3_64bits_update(&state, data.data(), data.size());
    }
    void byte(std::uint8_t b) { bytes({&b, 1}); }
    // Eight bytes, least significant first.
    void number(std::uint64_t n) {
        std::array<std::uint8_t, 8> little{};
        for (std::size_t i = 0; i < little.size(); ++i) {
            little[i] = static_cast<std::uint8_t>(n >> (8 * i));
        }
        bytes(little);
    }
    // The length, then the bytes: planes of different sizes never collide by shifting.
    void plane(std::span<const std::uint8_t> data) {
        number(data.size());
        bytes(data);
    }
    // The count, then each sample's bit pattern, least significant byte first.
    void samples(std::span<const float> data) {
        number(data.size());
        if constexpr (std::endian::native == std::endian::little) {
            XXH3_64bits_update(&state, data.data(), data.size_bytes());
        } else {
            for (const float s : data) {
                const std::uint32_t bits = std::bit_cast<std::uint32_t>(s);
                bytes(std::array<std::uint8_t, 4>{
                    static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                    static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)});
            }
        }
    }
    std::uint64_t value() const { return XXH3_64bits_digest(&state); }
};

// The digest of a whole byte string.
inline std::uint64_t of(std::span<const std::uint8_t> data) {
    return XXH3_64bits(data.data(), data.size());
}

}  // namespace tovrel::digest

// Digest: FNV-1a, 64 bits, over bytes, numbers, planes and samples.
//
// Cheap, order-sensitive and platform-independent: media loaders stamp their
// file with it so state records can tell the same tape or disk from another,
// and runs are compared frame by frame through it.
//
//   digest::Fnv1a d;
//   d.plane(frame.index);  d.samples(machine.samples);
//   if (d.value != expected) ...
//
// Left out: any cryptographic strength; equal digests of different inputs are
// possible, only unlikely.
#pragma once

#include <bit>
#include <cstdint>
#include <span>

namespace tovrel::digest {

struct Fnv1a {
    std::uint64_t value = 0xCBF29CE484222325ull;

    void byte(std::uint8_t b) {
        value ^= b;
        value *= 0x100000001B3ull;
    }
    void bytes(std::span<const std::uint8_t> data) {
        for (const std::uint8_t b : data) {
            byte(b);
        }
    }
    // Eight bytes, least significant first.
    void number(std::uint64_t n) {
        for (int i = 0; i < 8; ++i) {
            byte(static_cast<std::uint8_t>(n >> (8 * i)));
        }
    }
    // The length, then the bytes: planes of different sizes never collide by shifting.
    void plane(std::span<const std::uint8_t> data) {
        number(data.size());
        bytes(data);
    }
    // The count, then each sample's bit pattern.
    void samples(std::span<const float> data) {
        number(data.size());
        for (const float s : data) {
            number(std::bit_cast<std::uint32_t>(s));
        }
    }
};

// The digest of a whole byte string.
inline std::uint64_t of(std::span<const std::uint8_t> data) {
    Fnv1a d;
    d.bytes(data);
    return d.value;
}

}  // namespace tovrel::digest

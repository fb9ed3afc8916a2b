// Compressed Square Wave: pulse lengths counted in samples, as CSW files and
// the TZX CSW block (0x18) hold them, turned into tape edges.
//
// A pulse is one stretch at one level; the next has the other. RLE keeps a
// pulse in one byte (1-255 samples) or as 0 followed by a 32-bit count; Z-RLE
// is that byte stream deflated with zlib. Samples become T-states at the
// machine's clock with the division's remainder carried from pulse to pulse,
// so a long recording keeps its time exactly.
//
//   auto file = csw::read_file(bytes);              // CSW v1 or v2 header checked
//   csw::Timing timing{clock, file->rate};
//   csw::append(builder, file->data, file->compression, timing);
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "core/error.hpp"
#include "core/spectrum/tape.hpp"

namespace tovrel::spectrum::csw {

inline constexpr std::string_view SIGNATURE = "Compressed Square Wave\x1A";
inline constexpr std::uint8_t COMPRESSION_RLE = 1;
inline constexpr std::uint8_t COMPRESSION_Z_RLE = 2;

// Samples to T-states: clock / rate per sample, the remainder carried.
struct Timing {
    std::uint64_t clock = 0;  // T-states a second
    std::uint32_t rate = 0;   // samples a second (not 0)
    std::uint64_t remainder = 0;

    // The T-states a pulse of `samples` lasts, starting where the last ended.
    std::uint64_t tstates(std::uint32_t samples);
};

// A CSW file's header, read.
struct File {
    std::uint32_t rate = 0;
    std::uint8_t compression = COMPRESSION_RLE;
    std::uint8_t level = 0;  // of the first pulse
    std::span<const std::uint8_t> data;
};

// The "tape" length error for a short header, a rate of 0; the "csw"
// unsupported error with the major version or the compression type.
std::expected<File, CoreError> read_file(std::span<const std::uint8_t> bytes);

// Appends the pulses of RLE or Z-RLE `data` to the builder, each at its
// running level, a pulse too short for one T-state only turning the level
// over. Fails with the "csw" unsupported error for another compression, a
// damaged one for data cut inside a 32-bit count or a broken zlib stream, and
// the "tape" length error past MAX_EDGES pulses.
std::expected<void, CoreError> append(tape::Builder& builder, std::span<const std::uint8_t> data,
                                      std::uint8_t compression, Timing& timing,
                                      std::size_t whole_size);

}  // namespace tovrel::spectrum::csw

// Output: the runner's files, encoded by hand — a PNG of the last frame and a
// WAV of the audio.
//
// The PNG is 8-bit RGB at the frame's own size, one pixel per frame pixel,
// coloured as the Sharp look colours it (the covering sprite's colour, else
// the base index, both through the frame's palette). Its zlib stream holds
// stored (uncompressed) deflate blocks only. The WAV is 48 kHz mono 32-bit float.
//
//   auto png = output::png(frame);                 // the file's bytes
//   auto wav = output::wav(samples);
//   if (auto written = output::write_file("shot.png", png); !written) fail(written.error());
//
// Left out: the Soft edge and Temporal color looks, compression, other sample formats.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/frame.hpp"

namespace tovrel::output {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t WAV_RATE = 48000;

// CRC-32 as PNG and zip use it (reflected, polynomial 0xEDB88320).
std::uint32_t crc32(std::span<const std::uint8_t> data);
std::uint32_t adler32(std::span<const std::uint8_t> data);

// Width × height RGB triples, top row first, in the Sharp look.
Bytes sharp_rgb(const frame::Frame& frame);
Bytes png(const frame::Frame& frame);
Bytes wav(std::span<const float> samples);

// Writes the whole file; the error is "<path>: <system error text>".
std::expected<void, std::string> write_file(const std::string& path,
                                            std::span<const std::uint8_t> bytes);

}  // namespace tovrel::output

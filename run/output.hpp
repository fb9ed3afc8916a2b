// Output: the runner's files — a WAV of the audio, encoded by hand, and the
// writing of any file's bytes (the screenshot's PNG comes from app/screenshot).
//
// The WAV is 48 kHz mono 32-bit float.
//
//   auto wav = output::wav(samples);
//   if (auto written = output::write_file("run.wav", wav); !written) fail(written.error());
//
// Left out: other sample formats.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tovrel::output {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t WAV_RATE = 48000;

Bytes wav(std::span<const float> samples);

// Writes the whole file; the error is "<path>: <system error text>".
std::expected<void, std::string> write_file(const std::string& path,
                                            std::span<const std::uint8_t> bytes);

}  // namespace tovrel::output

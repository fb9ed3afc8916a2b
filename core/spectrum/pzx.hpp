// PZX tape files: read into tape edges, and written from saved blocks.
//
// A PZX file is a row of blocks, each a four-letter tag, a 32-bit length and
// its body, the first one "PZXT" (the version and the tape's information).
// Durations are T-states. "PULS" holds pulses (starting low), "DATA" bits as
// pulse sequences after a given level, "PAUS" a stretch at a given level;
// "BRWS" names a point for the tape browser, "STOP" stops the tape (always,
// or only in 48K mode). Blocks of other tags are skipped, as the format asks.
//
//   auto read = pzx::read(bytes, is_128, builder);   // or a CoreError
//   auto file = pzx::write(recorder.blocks);        // ROM-timed blocks as PZX
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/spectrum/tape.hpp"

namespace tovrel::spectrum::pzx {

inline constexpr std::string_view SIGNATURE = "PZXT";
inline constexpr std::uint8_t MAJOR_VERSION = 1;

// The "tape" length error for a block cut short or a tape past MAX_EDGES,
// the "pzx" unsupported error with the major version of another one.
std::expected<void, CoreError> read(std::span<const std::uint8_t> data, bool is_128,
                                    tape::Builder& builder);

// The blocks (flag, data, checksum) with the ROM's timings and a second's
// pause after each: what a TZX of standard blocks plays, edge for edge.
std::vector<std::uint8_t> write(const std::vector<std::vector<std::uint8_t>>& blocks);

}  // namespace tovrel::spectrum::pzx

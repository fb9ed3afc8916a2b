// The tape recorder: MIC levels measured as the program saves, each block of
// the ROM's format turned back into its bytes (flag, data, checksum), and the
// recording as a TAP, TZX or PZX file.
//
//   recorder.advance(t, mic);   // after every slot, with the MIC level from before it
//   if (recorder.finished) { auto tap = recorder.tap_bytes(); }
//
// Left out: recording of anything but ROM-timed blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tovrel::spectrum::tape {

inline constexpr std::uint32_t BLOCK_END_SILENCE = 350000;  // 0.1 s without an edge
inline constexpr std::uint32_t PILOT_MIN = 1400;
inline constexpr std::uint32_t PILOT_MAX = 2999;
inline constexpr std::size_t PILOT_RUN = 256;  // pilot pulses in a row that start a block
inline constexpr std::uint32_t SYNC_MAX = 1199;
inline constexpr std::uint32_t BIT_ONE_MIN = 1200;
inline constexpr std::uint32_t DATA_PULSE_MAX = 3000;

// Why a recording cannot be saved as TAP.
inline constexpr std::string_view TAP_BLOCK_TOO_LONG =
    "a recorded block is longer than a TAP file holds (65535 bytes): save the recording as TZX";

// Measures MIC levels and keeps the blocks the ROM saved (flag, data, checksum).
struct Recorder {
    std::vector<std::uint32_t> pulses;  // levels completed in the current block
    std::vector<std::vector<std::uint8_t>> blocks;
    std::uint32_t run = 0;  // T-states at the current level; 0 = idle
    std::uint8_t level = 0;
    bool finished = false;  // a block was added since the recording was last taken

    // After every slot, with the MIC level from before it; or once for a
    // stretch of slots with one MIC level that stays short of the closing
    // silence (BLOCK_END_SILENCE) before its last slot.
    void advance(std::uint32_t tstates, std::uint8_t mic);
    // Every block recorded so far as a TAP or TZX file; absent when none, and
    // as TAP also when a block is longer than its 16-bit lengths hold
    // (fits_tap; the TZX holds it in a block with a 24-bit length).
    std::optional<std::vector<std::uint8_t>> tap_bytes() const;
    std::optional<std::vector<std::uint8_t>> tzx_bytes() const;
    // The same as PZX, which plays edge for edge as the TZX does.
    std::optional<std::vector<std::uint8_t>> pzx_bytes() const;
    bool fits_tap() const;
};

}  // namespace tovrel::spectrum::tape

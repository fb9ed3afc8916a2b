// Display: the Spectrum's screen memory and border lines as a composed Frame.
//
// Gathers the bitmap (in screen order, bit 7 leftmost), one attribute per
// bitmap byte and the 224 border colours, and hands them to frame::compose
// for a 288 × 224 frame with a 16-pixel border.
//
//   auto frame = display::frame_with_border(machine.memory, machine.border_lines);
//   auto still = display::frame_from(memory, 1);   // one colour on every line
//
// `flash_phase` 1 shows flashing cells with ink and paper swapped (the
// clocked machine turns it every 16 frames).
//
// Left out: the screen is read once, after the frame (no mid-frame effects
// except the border's per-line colour).
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "core/error.hpp"
#include "core/frame.hpp"
#include "core/spectrum/memory.hpp"

namespace tovrel::spectrum::display {

inline constexpr std::uint16_t SCREEN_WIDTH = 256;
inline constexpr std::uint16_t SCREEN_HEIGHT = 192;
inline constexpr std::uint16_t BORDER_SIZE = 16;
inline constexpr std::size_t BORDER_LINES = SCREEN_HEIGHT + 2 * BORDER_SIZE;

std::expected<frame::Frame, CoreError> frame_with_border(const memory::Memory& memory,
                                                         std::span<const std::uint8_t> border,
                                                         std::uint8_t flash_phase = 0);
std::expected<frame::Frame, CoreError> frame_from(const memory::Memory& memory,
                                                  std::uint8_t border);

// Both into a frame whose planes keep their storage from frame to frame.
std::expected<void, CoreError> frame_with_border_into(frame::Frame& frame,
                                                      const memory::Memory& memory,
                                                      std::span<const std::uint8_t> border,
                                                      std::uint8_t flash_phase = 0);
std::expected<void, CoreError> frame_from_into(frame::Frame& frame, const memory::Memory& memory,
                                               std::uint8_t border);

}  // namespace tovrel::spectrum::display

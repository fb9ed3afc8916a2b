// Display: the Spectrum's picture as a Frame, drawn by the beam or still.
//
// frame_from_beam_into hands on the picture the beam drew (beam.hpp) in step
// with the CPU, with every mid-frame change to the screen, the border and the
// 128K's screen bank where the beam met it. The still frames read the screen
// memory once: the bitmap (in screen order, bit 7 leftmost), one attribute per
// bitmap byte and the 224 border colours go to frame::compose for a 288 × 224
// frame with a 16-pixel border; they serve the start program and a machine
// whose beam has not drawn a whole frame yet.
//
//   display::frame_from_beam_into(frame, machine.beam);
//   auto still = display::frame_from(memory, 1);   // one colour on every line
//
// `flash_phase` 1 shows flashing cells with ink and paper swapped (the
// clocked machine turns it every 16 frames).
//
// Left out: nothing of the picture beyond its 16-pixel border.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "core/error.hpp"
#include "core/frame.hpp"
#include "core/spectrum/beam.hpp"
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
                                               std::uint8_t border, std::uint8_t flash_phase = 0);

// The beam's picture: each cell's 8 pixels in its ink (bitmap bit set, luma
// 1) or paper, on the Spectrum palette. A beam without its cells is refused
// (BitmapLength).
std::expected<void, CoreError> frame_from_beam_into(frame::Frame& frame,
                                                    const beam::Picture& picture);

}  // namespace tovrel::spectrum::display

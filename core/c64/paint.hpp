// VIC-II picture: the C64 screen painted once per frame from memory.
//
// Paints the 320 x 200 display window from RAM, colour RAM, the character
// ROM and the VIC registers as they stand (text, hires bitmap or multicolour
// bitmap), lays the frame's captured sprites over it and surrounds it with a
// 32-pixel border of one colour, as a 384 x 264 Frame on the C64 palette.
//
//   if (auto ok = c64.run_frame(); !ok) return ok.error();
//   auto frame = c64::paint::frame(c64);       // Frame or CoreError
//   if (frame) show(*frame);
//
// Left out: mid-frame changes other than sprite positions (raster colour
// splits, smooth scrolling, blanking), multicolour and extended-colour text,
// sprite priority and per-line border colours.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/c64/machine.hpp"
#include "core/c64/mem.hpp"
#include "core/error.hpp"
#include "core/frame.hpp"

namespace tovrel::c64::paint {

inline constexpr std::uint16_t PICTURE_WIDTH = 320;
inline constexpr std::uint16_t PICTURE_HEIGHT = 200;
inline constexpr std::uint16_t BORDER_SIZE = 32;
inline constexpr std::uint8_t C64_PALETTE_ID = 1;

// The display window as 320 x 200 palette indexes, sprites included.
std::vector<std::uint8_t> picture(const mem::Map& map);

// The whole frame: the picture inside its border.
std::expected<tovrel::frame::Frame, CoreError> frame(const machine::Machine& machine);
// The same into a frame whose planes keep their storage from frame to frame.
std::expected<void, CoreError> frame_into(tovrel::frame::Frame& frame,
                                          const machine::Machine& machine);

}  // namespace tovrel::c64::paint

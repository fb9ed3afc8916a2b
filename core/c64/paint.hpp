// The C64 picture: the view the VIC-II's beam drew, as a Frame.
//
// The beam draws while the machine runs (c64/vic/chip.hpp); frame_into hands the
// last whole frame on as a 384 x 264 Frame on the C64 palette: the 320 x 200
// display window in the middle of a 32-pixel border, and whatever a program
// shows in the borders it opens. A machine whose beam has not drawn a whole
// frame yet (a new one) is drawn still: one frame of the VIC on
// a copy, from the registers and memory as they stand.
//
//   if (auto ok = c64.run_frame(); !ok) return ok.error();
//   auto frame = c64::paint::frame(c64);       // Frame or CoreError
//   if (frame) show(*frame);
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "core/c64/board.hpp"
#include "core/c64/machine.hpp"
#include "core/error.hpp"
#include "core/frame.hpp"

namespace tovrel::c64::paint {

inline constexpr std::uint16_t PICTURE_WIDTH = 320;
inline constexpr std::uint16_t PICTURE_HEIGHT = 200;
inline constexpr std::uint16_t BORDER_SIZE = 32;
inline constexpr std::uint8_t C64_PALETTE_ID = 1;

// The display window (320 x 200 palette indexes, sprites included) of a
// still frame.
std::vector<std::uint8_t> picture(const board::Board& board);

// The whole frame.
std::expected<tovrel::frame::Frame, CoreError> frame(const machine::Machine& machine);
// The same into a frame whose planes keep their storage from frame to frame.
std::expected<void, CoreError> frame_into(tovrel::frame::Frame& frame,
                                          const machine::Machine& machine);

}  // namespace tovrel::c64::paint

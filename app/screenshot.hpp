// Screenshot: a frame as a PNG file's bytes, coloured as the Sharp look
// colours it — shared by the window and the headless runner, so it needs no
// window system.
//
// The PNG is 8-bit RGB at the frame's own size, one pixel per frame pixel:
// the covering sprite's colour, else the base index, both through the frame's
// palette. libpng encodes it.
//
//   auto png = screenshot::png(frame);          // the file's bytes, or a message text
//   if (png) write(path, *png);
//
// Left out: the Soft edge and Temporal color looks, scaling, writing the file.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "core/frame.hpp"

namespace tovrel::screenshot {

using Bytes = std::vector<std::uint8_t>;

// Width × height RGB triples, top row first, in the Sharp look.
Bytes sharp_rgb(const frame::Frame& frame);
// The error is "PNG: <libpng's message>".
std::expected<Bytes, std::string> png(const frame::Frame& frame);

}  // namespace tovrel::screenshot

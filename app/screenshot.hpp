// Screenshot: a frame as a PNG file's bytes, coloured as the Sharp look
// colours it — shared by the window and the headless runner, so it needs no
// window system.
//
// The PNG is 8-bit RGB at the frame's own size, one pixel per frame pixel:
// the covering sprite's colour, else the base index, both through the frame's
// palette.
//
//   auto png = screenshot::png(frame);          // the file's bytes
//   write(path, png);
//
// Left out: the Soft edge and Temporal color looks, scaling, writing the file.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/frame.hpp"

namespace tovrel::screenshot {

using Bytes = std::vector<std::uint8_t>;

// CRC-32 as PNG and zip use it (reflected, polynomial 0xEDB88320).
std::uint32_t crc32(std::span<const std::uint8_t> data);
std::uint32_t adler32(std::span<const std::uint8_t> data);

// Width × height RGB triples, top row first, in the Sharp look.
Bytes sharp_rgb(const frame::Frame& frame);
Bytes png(const frame::Frame& frame);

}  // namespace tovrel::screenshot

// Frame: one emulated frame's picture as palette indexes with side planes.
//
// Both machines hand their picture on as a Frame: seven byte planes of
// width × height bytes (row-major, top row first) plus the size and which
// 16-colour palette the indexes use. The Spectrum screen builds one with
// compose (1-bit bitmap + attributes), the C64 painter with frame_from_indexes
// (a ready index picture); both surround the picture with per-line border colours.
//
//   frame::Content content{bitmap, attributes, border_lines, {}, 256, 192, 16, 0, 0};
//   auto frame = frame::compose(content);   // 288 × 224, or a CoreError
//   if (frame) draw(frame->index, frame->width, frame->height);
//
// Left out: no colours are computed here (the GPU turns indexes into colours),
// and the temporal planes `blend`/`previous` are only filled by the history.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace tovrel::frame {

using Bytes = std::vector<std::uint8_t>;

// Each bit of a byte as one byte (0 or 1), the most significant bit first.
inline constexpr std::array<std::array<std::uint8_t, 8>, 256> BIT_BYTES = [] {
    std::array<std::array<std::uint8_t, 8>, 256> table{};
    for (unsigned v = 0; v < 256; ++v) {
        for (unsigned k = 0; k < 8; ++k) {
            table[v][k] = static_cast<std::uint8_t>((v >> (7 - k)) & 1u);
        }
    }
    return table;
}();

// Marks "no sprite here" in `Frame::sprite` and a transparent `Sprite` pixel.
inline constexpr std::uint8_t NO_SPRITE = 255;

struct Frame {
    Bytes index;        // palette index 0..15 of the base picture
    Bytes luma;         // 1 where the base pixel is lit; border pixels are 0
    Bytes sprite;       // palette index of the covering sprite pixel, NO_SPRITE if none
    Bytes sprite_on;    // 1 where a sprite pixel covers the pixel
    Bytes sprite_luma;  // luma of the covering sprite pixel
    Bytes blend;        // temporal mode: 0 none, 1 previous frame, 2 right neighbour
    Bytes previous;     // palette index of the same pixel in the previous frame
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::uint8_t palette_id = 0;  // lowest bit: 0 Spectrum, 1 C64

    friend bool operator==(const Frame&, const Frame&) = default;
};

// Colour of one 8 × 1 cell of a 1-bit bitmap.
struct Attribute {
    std::uint8_t bright = 0;  // 0 or 1, becomes bit 3 of the index
    std::uint8_t flash = 0;   // bit 0: ink and paper swap while the flash phase is on
    std::uint8_t ink = 0;     // colour of set bits (bits 0..2)
    std::uint8_t paper = 0;   // colour of clear bits (bits 0..2)
};

// One decoded bitmap pixel.
struct Pixel {
    std::uint8_t index = 0;
    std::uint8_t luma = 0;  // the bitmap bit, before any flash exchange
};

struct Sprite {
    Bytes pixels;        // width × height palette indexes, NO_SPRITE = transparent
    Bytes luma;          // width × height luma values
    std::int16_t x = 0;  // relative to the picture area, not the border
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

struct Content {
    Bytes bitmap;                       // width / 8 bytes per row, bit 7 leftmost
    std::vector<Attribute> attributes;  // one per bitmap byte
    Bytes border_lines;                 // one index per output row: height + 2 × border_size
    std::vector<Sprite> sprites;        // drawn in order, the last one on top
    std::uint16_t width = 0;            // picture width, a multiple of 8
    std::uint16_t height = 0;
    std::uint16_t border_size = 0;  // on each of the four sides
    std::uint8_t flash_phase = 0;   // bit 0: flashing cells show ink and paper swapped
    std::uint8_t palette_id = 0;
};

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

using Palette = std::array<Rgb, 16>;

// Black, blue, red, magenta, green, cyan, yellow, white at 215, then at 255.
inline constexpr Palette SPECTRUM_PALETTE{{
    {0, 0, 0},
    {0, 0, 215},
    {215, 0, 0},
    {215, 0, 215},
    {0, 215, 0},
    {0, 215, 215},
    {215, 215, 0},
    {215, 215, 215},
    {0, 0, 0},
    {0, 0, 255},
    {255, 0, 0},
    {255, 0, 255},
    {0, 255, 0},
    {0, 255, 255},
    {255, 255, 0},
    {255, 255, 255},
}};

// Black, white, red, cyan, purple, green, blue, yellow, orange, brown,
// light red, dark grey, grey, light green, light blue, light grey.
inline constexpr Palette C64_PALETTE{{
    {0, 0, 0},
    {255, 255, 255},
    {150, 40, 46},
    {91, 214, 206},
    {159, 45, 173},
    {65, 185, 54},
    {39, 36, 196},
    {239, 243, 71},
    {159, 72, 21},
    {94, 53, 0},
    {218, 95, 102},
    {71, 71, 71},
    {120, 120, 120},
    {145, 255, 132},
    {104, 100, 255},
    {174, 174, 174},
}};

// The palette a frame's indexes refer to; only the lowest bit of the id counts.
constexpr const Palette& palette_for(std::uint8_t palette_id) {
    return (palette_id & 1) != 0 ? C64_PALETTE : SPECTRUM_PALETTE;
}

// The palette index pixel `i` shows in the Sharp look: the covering sprite's,
// else the base picture's (0 past a plane's end).
constexpr std::uint8_t sharp_index(const Frame& frame, std::size_t i) {
    const bool covered =
        i < frame.sprite_on.size() && frame.sprite_on[i] != 0 && i < frame.sprite.size();
    const std::uint8_t index = covered                  ? frame.sprite[i]
                               : i < frame.index.size() ? frame.index[i]
                                                        : 0;
    return index & 15u;
}

// A frame whose `sprite` plane is all NO_SPRITE and every other plane all 0.
Frame empty_frame(std::uint16_t width, std::uint16_t height, std::uint8_t palette_id);
// The same in place: the planes keep their storage from frame to frame.
void reset_frame(Frame& frame, std::uint16_t width, std::uint16_t height, std::uint8_t palette_id);
// As reset_frame, but `index`, `luma` and `previous` are only sized, for a
// painter that writes every byte of them.
void size_frame(Frame& frame, std::uint16_t width, std::uint16_t height, std::uint8_t palette_id);

// The frame without `margin` pixels on each of its four sides, every plane
// alike (an empty plane stays empty); the frame itself when the margin is 0
// or leaves nothing.
Frame cropped(const Frame& frame, std::uint16_t margin);

// A (width + 2 × border) × (height + 2 × border) frame from a byte-per-pixel
// index picture; `luma` is 1 where the index is not 0.
std::expected<Frame, CoreError> frame_from_indexes(std::uint16_t width, std::uint16_t height,
                                                   std::uint16_t border_size,
                                                   std::span<const std::uint8_t> border_lines,
                                                   std::span<const std::uint8_t> indexes,
                                                   std::uint8_t palette_id);

// A frame from a 1-bit bitmap with attributes, border lines and sprites.
std::expected<Frame, CoreError> compose(const Content& content);

// A fresh frame from one of the builders below that fill a given frame:
//   return frame::built([&](Frame& f) { return compose_into(f, content); });
template <class Into>
std::expected<Frame, CoreError> built(Into&& into) {
    Frame frame;
    if (auto ok = std::forward<Into>(into)(frame); !ok) {
        return std::unexpected(ok.error());
    }
    return frame;
}

// Both again, built into `frame`, whose planes keep their storage; a refusal
// leaves `frame` as it was.
std::expected<void, CoreError> frame_from_indexes_into(Frame& frame, std::uint16_t width,
                                                       std::uint16_t height,
                                                       std::uint16_t border_size,
                                                       std::span<const std::uint8_t> border_lines,
                                                       std::span<const std::uint8_t> indexes,
                                                       std::uint8_t palette_id);
std::expected<void, CoreError> compose_into(Frame& frame, const Content& content);

}  // namespace tovrel::frame

// Sprites: the VIC-II's eight 24 x 21 sprites, captured per raster line.
//
// Programs move and re-point sprites while the beam runs. The raster code
// captures a SpriteDraw for each enabled sprite when the beam reaches its Y
// line, and the painter draws those records (earliest on top) instead of the
// final registers; a frame without records draws the registers as they stand.
//
//   sprites::latch_line(map);                 // on every new raster line
//   std::vector<std::uint8_t> picture(64000, background);
//   sprites::paint(map, picture);             // 320 x 200 palette indexes
//
// Left out: sprite priority against the background, collisions, and the
// VIC's real per-line sprite DMA (a record is the sprite as seen on its Y line).
#pragma once

#include <cstdint>
#include <span>

namespace tovrel::c64::mem {
struct Map;
}

namespace tovrel::c64::sprites {

inline constexpr int PICTURE_WIDTH = 320;
inline constexpr int PICTURE_HEIGHT = 200;
// The display window's first column and line in sprite coordinates.
inline constexpr int WINDOW_X = 24;
inline constexpr int WINDOW_Y = 50;
inline constexpr int SPRITE_BYTES = 63;
inline constexpr int SPRITE_ROWS = 21;

struct SpriteDraw {
    std::uint16_t x_pos = 0;
    std::uint16_t data_address = 0;
    std::uint8_t y_pos = 0;
    std::uint8_t colour = 0;
    std::uint8_t multicolour_0 = 0;
    std::uint8_t multicolour_1 = 0;
    bool multicolour = false;
    bool expand_x = false;
    bool expand_y = false;
};

// Sprite n (0-7) as the registers and its pointer byte describe it now.
SpriteDraw capture(const mem::Map& map, unsigned n);

// Appends a record for every enabled sprite with a non-zero pointer whose Y
// register equals the current raster line.
void latch_line(mem::Map& map);

// Draws the frame's records, or the enabled sprites from the registers when
// none was captured, over `picture` (320 x 200 palette indexes).
void paint(const mem::Map& map, std::span<std::uint8_t> picture);

// One record over the picture, clipped to 320 x 200.
void blit_draw(const mem::Map& map, const SpriteDraw& draw, std::span<std::uint8_t> picture);

// One sprite row of three bytes at picture row y.
void emit_row(const SpriteDraw& draw, const std::uint8_t* row_bytes, int x0, int y,
              std::span<std::uint8_t> picture);

// Eight hires pixels of `bits`, bit 7 first, starting at column x.
void put_bits(std::uint8_t bits, std::uint8_t colour, int x, int y, bool expand_x,
              std::span<std::uint8_t> picture);

// Four multicolour pairs of `bits`, bits 7-6 first, starting at column x.
void put_pairs(const SpriteDraw& draw, std::uint8_t bits, int x, int y,
               std::span<std::uint8_t> picture);

}  // namespace tovrel::c64::sprites
